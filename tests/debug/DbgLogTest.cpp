// The debug log as its file shows it: record layout, line ends, time stamps, open and clear, and an
// old log that the user may not delete.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "debug/DbgCritialSection.h"
#include "debug/DbgLog.h"
#include "tests/tools/HostileFolder.h"

// Drives the debug log through its public calls and compares the bytes that end up on disk. The
// plain tests open, clear and print in the working directory, then read DEBUG.TXT back; the stamp
// is checked by shape alone, since its time differs from run to run. The old-log tests build a
// folder with awkward permissions, run the same sequence there as another user and compare the
// result with an expected outcome. The open flag g_bDbgOpen is shared by the whole process, so it
// has to be cleared before each run. The lock stands outside the unnamed namespace so that other
// translation units can link to it.
CDbgCritialSection g_DbgCS;

namespace {

// Binary mode keeps CR LF as stored; text mode on Windows would fold the pair into one newline and
// hide a wrong line end. A file that cannot be opened reads as an empty string.
std::string ReadLog(const std::string& path = "DEBUG.TXT") {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool LogExists() { return std::ifstream("DEBUG.TXT").good(); }

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next call. An existing file is replaced.
void WriteLog(const std::string& bytes, const std::string& path = "DEBUG.TXT") {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool IsDigits(const std::string& s, size_t from, size_t count) {
  // An index past the end counts as a non-digit, so a string that is too short gives false.
  for (size_t i = from; i < from + count; ++i)
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "[YYYY/MM/DD hh:mm:ss.mmm] " at the given offset.
void ExpectStampAt(const std::string& log, size_t at) {
  // This guards the indexing below, but a failed ASSERT returns from this helper alone: the
  // calling test goes on.
  ASSERT_GE(log.size(), at + 26) << log;
  // With at = 0 the year takes 1 to 4, the month 6 and 7, the day 9 and 10, the time 12 to 19, the
  // milliseconds 21 to 23, and the closing bracket and space 24 and 25: 26 characters.
  EXPECT_EQ(log[at], '[');
  EXPECT_TRUE(IsDigits(log, at + 1, 4));
  EXPECT_EQ(log.substr(at + 5, 1), "/");
  EXPECT_TRUE(IsDigits(log, at + 6, 2));
  EXPECT_EQ(log.substr(at + 8, 1), "/");
  EXPECT_TRUE(IsDigits(log, at + 9, 2));
  EXPECT_EQ(log.substr(at + 11, 1), " ");
  EXPECT_TRUE(IsDigits(log, at + 12, 2));
  EXPECT_EQ(log.substr(at + 14, 1), ":");
  EXPECT_TRUE(IsDigits(log, at + 15, 2));
  EXPECT_EQ(log.substr(at + 17, 1), ":");
  EXPECT_TRUE(IsDigits(log, at + 18, 2));
  EXPECT_EQ(log.substr(at + 20, 1), ".");
  EXPECT_TRUE(IsDigits(log, at + 21, 3));
  EXPECT_EQ(log.substr(at + 24, 2), "] ");
}

constexpr size_t kStampLength = 26;  // "[" + 23 characters + "] "

// The log's state is process-wide; each test starts from a closed log and no file.
class DbgLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // DbgLogOpen leaves the file alone while this flag is set, so a flag left over from an earlier
    // test would keep the old log from being deleted.
    g_bDbgOpen = 0;
    std::remove("DEBUG.TXT");
  }
  void TearDown() override { std::remove("DEBUG.TXT"); }
};

TEST_F(DbgLogTest, RecordsHaveStampMessageAndCrLf) {
  DbgLogOpen();
  DbgLogClear();
  DbgPrint("WM_QUIT\n");
  // The log is read while still open, so this passes only if each record has reached the file by
  // the time its call returns.
  const std::string log = ReadLog();

  // The clear text is 15 characters plus CR LF, 17 in all, and WM_QUIT is 7 plus CR LF, so the
  // file holds 26 + 17 + 26 + 9 = 78 bytes.
  ASSERT_EQ(log.size(), kStampLength + 17 + kStampLength + 9) << log;
  ExpectStampAt(log, 0);
  EXPECT_EQ(log.substr(kStampLength, 17), "<< Log Clear >>\r\n");
  ExpectStampAt(log, kStampLength + 17);
  EXPECT_EQ(log.substr(2 * kStampLength + 17), "WM_QUIT\r\n");
}

TEST_F(DbgLogTest, StampPadsEveryField) {
  struct Case {
    SYSTEMTIME time;
    const char* text;
  };
  // SYSTEMTIME puts the day of the week between month and day: in the first row 0 is the weekday
  // and 2 the day.
  const Case cases[] = {
      {{2026, 1, 0, 2, 9, 5, 3, 4}, "2026/01/02 09:05:03.004"},
      {{2026, 12, 1, 31, 23, 59, 59, 999}, "2026/12/31 23:59:59.999"},
      {{999, 10, 0, 10, 0, 0, 0, 0}, "0999/10/10 00:00:00.000"},
  };
  for (const Case& c : cases) {
    char text[260];
    DbgFormatTime(c.time, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(DbgLogTest, TimeStampIsTwentyThreeCharactersOfNow) {
  const char* stamp = DbgTimeStamp();
  // The result is the global buffer itself, not a copy, so a caller that wants to keep the text
  // must copy it.
  EXPECT_EQ(stamp, g_szDbgTime);
  EXPECT_EQ(std::string(stamp).size(), 23u);
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The clock is read a second time here, so the finer fields may have moved on; the year alone is
  // compared.
  EXPECT_EQ(std::stoi(std::string(stamp, 4)), now.wYear);
}

TEST_F(DbgLogTest, NothingIsWrittenBeforeOpen) {
  DbgLogClear();
  DbgPrint("early\n");
  EXPECT_FALSE(LogExists());
}

TEST_F(DbgLogTest, OpenDeletesTheOldLogOnce) {
  WriteLog("previous run\r\n");
  DbgLogOpen();
  // Opening deletes but creates nothing; the file appears with the first record.
  EXPECT_FALSE(LogExists());
  EXPECT_STREQ(g_szDbgPath, "DEBUG.TXT");

  DbgLogClear();
  const std::string afterClear = ReadLog();
  // The second open must find the flag set and keep the record just written. The flag stays 1 and
  // does not count the opens.
  DbgLogOpen();
  EXPECT_EQ(ReadLog(), afterClear);
  EXPECT_EQ(g_bDbgOpen, 1);
}

TEST_F(DbgLogTest, LongMessageIsWrittenWhole) {
  DbgLogOpen();
  // A message this long would show a cut at a fixed buffer size; the part after it shows that
  // formatting went on to the end.
  const std::string message(5000, 'x');
  DbgPrint("%s|%d\n", message.c_str(), 42);
  const std::string log = ReadLog();
  ExpectStampAt(log, 0);
  EXPECT_EQ(log.substr(kStampLength), message + "|42\r\n");
}

TEST_F(DbgLogTest, MessageWithoutLineEndLeavesNextRecordOnTheSameLine) {
  DbgLogOpen();
  DbgPrint("no end");
  DbgPrint("next\n");
  const std::string log = ReadLog();
  // Both texts take 6 bytes, the second with its CR LF, so the second stamp starts at 26 + 6 = 32
  // and the file is 64 bytes long.
  ASSERT_EQ(log.size(), kStampLength + 6 + kStampLength + 6);
  EXPECT_EQ(log.substr(kStampLength, 6), "no end");
  ExpectStampAt(log, kStampLength + 6);
  EXPECT_EQ(log.substr(2 * kStampLength + 6), "next\r\n");
}

TEST_F(DbgLogTest, ShiftJisBytesAreWrittenUnchanged) {
  // "window error" in Japanese, as the program logs it.
  const char message[] = "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x83\x47\x83\x89\x81\x5b\n";
  DbgLogOpen();
  DbgPrint("%s", message);
  // The array ends in a newline and a zero byte; taking 2 off its size of 18 leaves the 16 text
  // bytes.
  EXPECT_EQ(ReadLog().substr(kStampLength), std::string(message, sizeof message - 2) + "\r\n");
}

TEST_F(DbgLogTest, RecordsAppendToAFileThatCouldNotBeDeleted) {
  DbgLogOpen();
  // Writing the file after the open gives the state of a log that survived deletion: the flag is
  // set and old bytes are there.
  WriteLog("kept\r\n");
  DbgPrint("more\n");
  EXPECT_EQ(ReadLog().substr(0, 6), "kept\r\n");
  EXPECT_EQ(ReadLog().substr(6 + kStampLength), "more\r\n");
}

// An old log that can be neither deleted nor appended to (here a folder) does not close the log:
// its records are dropped while it is there, and the first one after it is gone makes a new file.
TEST_F(DbgLogTest, LogStaysOpenPastAnOldLogThatCannotBeDeleted) {
  std::filesystem::create_directory("DEBUG.TXT");
  DbgLogOpen();
  DbgPrint("dropped\n");
  EXPECT_TRUE(std::filesystem::is_empty("DEBUG.TXT"));
  std::filesystem::remove("DEBUG.TXT");
  DbgPrint("later\n");
  const std::string log = ReadLog();
  ASSERT_NO_FATAL_FAILURE(ExpectStampAt(log, 0));
  EXPECT_EQ(log.substr(kStampLength), "later\r\n");
}

// The start of a run in a folder with an old log that the user may not delete: the log stays, and
// this run is appended to it, or, where it cannot be appended to, each record is dropped. A log
// the folder lets the user delete is replaced by this run's (kFresh).
enum class Outcome { kAppended, kUntouched, kNoLog, kFresh };

struct OldLogCase {
  const char* name;
  // Makes the folder as the user finds it; what it returns is held until the run is checked.
  std::function<std::shared_ptr<void>(const HostileFolder&)> prepare;
  Outcome outcome;
};

// The old log starts with a well-formed clear record, so finding such a record proves nothing; the
// checks compare exact sizes and bytes.
const char kOldLog[] = "[2001/01/01 00:00:00.000] << Log Clear >>\r\nold run\r\n";

int StartRun() {
  // SetUp runs once per test while the table loop starts several runs, so each run clears the flag
  // itself.
  g_bDbgOpen = 0;
  DbgLogOpen();
  DbgLogClear();
  DbgPrint("this run\n");
  return 0;
}

void ExpectOutcome(const HostileFolder& folder, Outcome outcome) {
  const std::string path = folder.Path("DEBUG.TXT");
  switch (outcome) {
    case Outcome::kAppended: {
      const std::string log = ReadLog(path);
      const size_t run = sizeof kOldLog - 1;
      ASSERT_EQ(log.size(), run + kStampLength + 17 + kStampLength + 10) << log;
      EXPECT_EQ(log.substr(0, run), kOldLog);
      ExpectStampAt(log, run);
      EXPECT_EQ(log.substr(run + kStampLength, 17), "<< Log Clear >>\r\n");
      ExpectStampAt(log, run + kStampLength + 17);
      EXPECT_EQ(log.substr(run + 2 * kStampLength + 17), "this run\r\n");
      break;
    }
    case Outcome::kUntouched:
      if (std::filesystem::is_directory(path))
        EXPECT_EQ(ReadLog(folder.Path("DEBUG.TXT/old.txt")), kOldLog);
      else
        EXPECT_EQ(ReadLog(path), kOldLog);
      break;
    case Outcome::kNoLog:
      EXPECT_FALSE(std::filesystem::exists(path));
      break;
    case Outcome::kFresh: {
      const std::string log = ReadLog(path);
      ASSERT_EQ(log.size(), kStampLength + 17 + kStampLength + 10) << log;
      ExpectStampAt(log, 0);
      EXPECT_EQ(log.substr(kStampLength, 17), "<< Log Clear >>\r\n");
      ExpectStampAt(log, kStampLength + 17);
      EXPECT_EQ(log.substr(2 * kStampLength + 17), "this run\r\n");
      break;
    }
  }
}

std::shared_ptr<void> LogIsAFolder(const HostileFolder& folder) {
  std::filesystem::create_directory(folder.Path("DEBUG.TXT"));
  WriteLog(kOldLog, folder.Path("DEBUG.TXT/old.txt"));
  folder.SetMode("", 0777);
  return nullptr;
}

#ifdef _WIN32
// Another program has the log open and lets others do only what share allows.
std::shared_ptr<void> LogHeldOpen(const HostileFolder& folder, DWORD share) {
  WriteLog(kOldLog, folder.Path("DEBUG.TXT"));
  HANDLE held = CreateFileA(folder.Path("DEBUG.TXT").c_str(), GENERIC_READ, share, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(held, INVALID_HANDLE_VALUE);
  return std::shared_ptr<void>(held, [](HANDLE h) { CloseHandle(h); });
}

std::shared_ptr<void> ReadOnlyLog(const HostileFolder& folder) {
  WriteLog(kOldLog, folder.Path("DEBUG.TXT"));
  // The attribute comes after the text, since a read-only file could refuse the write.
  EXPECT_TRUE(SetFileAttributesA(folder.Path("DEBUG.TXT").c_str(), FILE_ATTRIBUTE_READONLY));
  return nullptr;
}

// Windows refuses to open a read-only file for writing; Wine run as root does not (root ignores
// file modes), so there a read-only log cannot be deleted but can be appended to.
bool ReadOnlyFileOpensForWriting() {
  HostileFolder folder;
  ReadOnlyLog(folder);
  // Mode r+ asks for write access without creating or emptying the file.
  FILE* file = fopen(folder.Path("DEBUG.TXT").c_str(), "r+");
  if (file != nullptr) fclose(file);
  return file != nullptr;
}

std::vector<OldLogCase> OldLogCases() {
  return {
      {"log held open by another program, writable but not deletable",
       [](const HostileFolder& f) { return LogHeldOpen(f, FILE_SHARE_READ | FILE_SHARE_WRITE); },
       Outcome::kAppended},
      {"log held open by another program, neither writable nor deletable",
       [](const HostileFolder& f) { return LogHeldOpen(f, FILE_SHARE_READ); }, Outcome::kUntouched},
      {"read-only log", ReadOnlyLog,
       ReadOnlyFileOpensForWriting() ? Outcome::kAppended : Outcome::kUntouched},
      {"log is a folder", LogIsAFolder, Outcome::kUntouched},
  };
}
#else
std::shared_ptr<void> OldLog(const HostileFolder& folder, unsigned logMode, unsigned folderMode) {
  WriteLog(kOldLog, folder.Path("DEBUG.TXT"));
  folder.SetMode("DEBUG.TXT", logMode);
  folder.SetMode("", folderMode);
  return nullptr;
}

std::vector<OldLogCase> OldLogCases() {
  return {
      {"writable log in a folder the user may not write",
       [](const HostileFolder& f) { return OldLog(f, 0666, 0555); }, Outcome::kAppended},
      {"read-only log in a folder the user may not write",
       [](const HostileFolder& f) { return OldLog(f, 0444, 0555); }, Outcome::kUntouched},
      {"read-only log in a folder the user may write (refused as Windows refuses it)",
       [](const HostileFolder& f) { return OldLog(f, 0444, 0777); }, Outcome::kUntouched},
      {"another user's log in a folder the user may write (deleted as Windows deletes it)",
       [](const HostileFolder& f) { return OldLog(f, 0644, 0777); }, Outcome::kFresh},
      {"log is a folder", LogIsAFolder, Outcome::kUntouched},
      {"no log in a folder the user may not write",
       [](const HostileFolder& f) {
         f.SetMode("", 0555);
         return std::shared_ptr<void>();
       },
       Outcome::kNoLog},
  };
}
#endif

TEST_F(DbgLogTest, OldLogThatCannotBeDeletedGetsThisRunAppendedWhereItCan) {
  for (const OldLogCase& c : OldLogCases()) {
    SCOPED_TRACE(c.name);
    HostileFolder folder;
    const std::shared_ptr<void> held = c.prepare(folder);
    ASSERT_EQ(folder.RunAsUser(StartRun), 0);
    ExpectOutcome(folder, c.outcome);
  }
}

#ifndef _WIN32
// Sets or clears the append-only flag (chattr +a); FALSE when the file system or user cannot.
bool SetAppendOnly(const std::string& path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

// An append-only log cannot be deleted, even by its owner, but can be appended to.
TEST_F(DbgLogTest, AppendOnlyLogGetsThisRunAppended) {
  HostileFolder folder;
  OldLog(folder, 0666, 0777);
  if (!SetAppendOnly(folder.Path("DEBUG.TXT"), true))
    GTEST_SKIP() << "this file system or user cannot make a file append-only";
  const int result = folder.RunAsUser(StartRun);
  SetAppendOnly(folder.Path("DEBUG.TXT"), false);
  EXPECT_EQ(result, 0);
  ExpectOutcome(folder, Outcome::kAppended);
}
#endif

// A lock that is not re-entrant would hang its owner's second entry: the entries are made on a
// thread of their own, so that such a lock fails the test within a second instead of hanging the
// whole binary (the stuck thread is then left behind, with the lock it shares).
TEST(DbgCritialSectionTest, OwnerMayEnterAgain) {
  auto lock = std::make_shared<CDbgCritialSection>();
  std::promise<void> enteredTwice;
  std::future<void> entered = enteredTwice.get_future();
  std::thread owner([lock, enteredTwice = std::move(enteredTwice)]() mutable {
    lock->Enter();
    lock->Enter();
    enteredTwice.set_value();
    lock->Leave();
    lock->Leave();
  });
  if (entered.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
    owner.detach();
    FAIL() << "the owner's second Enter did not return within a second";
  }
  owner.join();
}

}  // namespace
