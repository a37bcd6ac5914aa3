// The debug log as its file shows it: record layout, line ends, time stamps, open and clear.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "debug/DbgCritialSection.h"
#include "debug/DbgLog.h"

CDbgCritialSection g_DbgCS;

namespace {

std::string ReadLog() {
  std::ifstream in("DEBUG.TXT", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool LogExists() { return std::ifstream("DEBUG.TXT").good(); }

void WriteLog(const std::string& bytes) { std::ofstream("DEBUG.TXT", std::ios::binary) << bytes; }

bool IsDigits(const std::string& s, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i)
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "[YYYY/MM/DD hh:mm:ss.mmm] " at the given offset.
void ExpectStampAt(const std::string& log, size_t at) {
  ASSERT_GE(log.size(), at + 26) << log;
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
    g_bDbgOpen = 0;
    std::remove("DEBUG.TXT");
  }
  void TearDown() override { std::remove("DEBUG.TXT"); }
};

TEST_F(DbgLogTest, RecordsHaveStampMessageAndCrLf) {
  DbgLogOpen();
  DbgLogClear();
  DbgPrint("WM_QUIT\n");
  const std::string log = ReadLog();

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
  EXPECT_EQ(stamp, g_szDbgTime);
  EXPECT_EQ(std::string(stamp).size(), 23u);
  SYSTEMTIME now;
  GetLocalTime(&now);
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
  EXPECT_FALSE(LogExists());
  EXPECT_STREQ(g_szDbgPath, "DEBUG.TXT");

  DbgLogClear();
  const std::string afterClear = ReadLog();
  DbgLogOpen();
  EXPECT_EQ(ReadLog(), afterClear);
  EXPECT_EQ(g_bDbgOpen, 1);
}

TEST_F(DbgLogTest, LongMessageIsWrittenWhole) {
  DbgLogOpen();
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
  EXPECT_EQ(ReadLog().substr(kStampLength), std::string(message, sizeof message - 2) + "\r\n");
}

TEST_F(DbgLogTest, RecordsAppendToAFileThatCouldNotBeDeleted) {
  DbgLogOpen();
  WriteLog("kept\r\n");
  DbgPrint("more\n");
  EXPECT_EQ(ReadLog().substr(0, 6), "kept\r\n");
  EXPECT_EQ(ReadLog().substr(6 + kStampLength), "more\r\n");
}

TEST(DbgCritialSectionTest, OwnerMayEnterAgain) {
  CDbgCritialSection lock;
  lock.Enter();
  lock.Enter();
  lock.Leave();
  lock.Leave();
  SUCCEED();
}

}  // namespace
