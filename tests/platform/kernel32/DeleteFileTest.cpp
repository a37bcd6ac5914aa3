// DeleteFileA on Linux: it deletes what Windows deletes and refuses what Windows refuses: a
// read-only file, and whatever the folder's rights refuse. Whether the user may write the file
// itself does not count.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/Platform.h"
#include "tests/tools/HostileFolder.h"

namespace {

struct DeleteCase {
  const char* name;
  std::function<void(const HostileFolder&)> prepare;  // makes "victim" (or not)
  BOOL deleted;
};

void File(const HostileFolder& folder, const std::string& name, unsigned mode) {
  std::ofstream(folder.Path(name)) << "kept";
  folder.SetMode(name, mode);
}

// Each case runs as a user who owns nothing in the folder.
TEST(DeleteFile, RefusesReadOnlyFilesAndWhatTheFolderRefuses) {
  const DeleteCase cases[] = {
      {"writable file", [](const HostileFolder& f) { File(f, "victim", 0666); }, TRUE},
      // A log left by a run as another user: the folder allows its deletion, as on Windows.
      {"another user's file the user may not write",
       [](const HostileFolder& f) { File(f, "victim", 0644); }, TRUE},
      {"read-only file", [](const HostileFolder& f) { File(f, "victim", 0444); }, FALSE},
      {"another user's file in a sticky folder",
       [](const HostileFolder& f) {
         File(f, "victim", 0666);
         f.SetMode("", 01777);
       },
       FALSE},
      {"writable file in a folder the user may not write",
       [](const HostileFolder& f) {
         File(f, "victim", 0666);
         f.SetMode("", 0555);
       },
       FALSE},
      {"no file", [](const HostileFolder&) {}, FALSE},
      {"folder",
       [](const HostileFolder& f) { std::filesystem::create_directory(f.Path("victim")); }, FALSE},
      {"symbolic link to a read-only file (the link is deleted)",
       [](const HostileFolder& f) {
         File(f, "target", 0444);
         std::filesystem::create_symlink("target", f.Path("victim"));
       },
       TRUE},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostileFolder folder;
    folder.SetMode("", 0777);
    c.prepare(folder);
    const bool existed = std::filesystem::symlink_status(folder.Path("victim")).type() !=
                         std::filesystem::file_type::not_found;
    ASSERT_EQ(folder.RunAsUser([] { return DeleteFileA("victim") == TRUE ? 1 : 0; }), c.deleted);
    EXPECT_EQ(std::filesystem::symlink_status(folder.Path("victim")).type() ==
                  std::filesystem::file_type::not_found,
              c.deleted || !existed);
    if (std::filesystem::exists(folder.Path("target"))) {
      EXPECT_EQ(std::filesystem::file_size(folder.Path("target")), 4u);
    }
  }
}

// Windows refuses a read-only file even to an administrator; root here is refused alike.
TEST(DeleteFile, RootIsRefusedAReadOnlyFileToo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, whom write permission does not bind";
  HostileFolder folder;
  File(folder, "victim", 0444);
  EXPECT_EQ(DeleteFileA(folder.Path("victim").c_str()), FALSE);
  EXPECT_TRUE(std::filesystem::exists(folder.Path("victim")));
  File(folder, "writable", 0600);
  EXPECT_EQ(DeleteFileA(folder.Path("writable").c_str()), TRUE);
}

}  // namespace
