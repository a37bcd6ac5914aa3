// Tests of CWindow's display-depth check on private X servers of 8, 15, 16 and 24 bits per pixel:
// below 16 the message box in Japanese appears, blocks until dismissed, and Create fails.
// Each depth runs this program again on its own server (SDL's video lives once per process).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "../tools/TopLevelWindows.h"
#include "window/Window.h"

CWindow g_Window;

namespace {

const char kResultVariable[] = "TDS_DEPTH_TEST_RESULT";

// Run by the parent on each server: Create with a user who dismisses any box with Enter.
TEST(DepthChild, CreateOnThisDisplay) {
  const char* resultPath = std::getenv(kResultVariable);
  if (!resultPath) GTEST_SKIP() << "runs only on a server started by the depth test";
  UserAtTheKeyboard user("起動できません", "Return");
  static const char module = 0;
  const BOOL created = CWindow::Create(reinterpret_cast<HINSTANCE>(const_cast<char*>(&module)));
  user.Stop();
  std::ofstream(resultPath) << created << ' ' << user.SawTheWindow() << '\n';
  if (created) CWindow::Destroy();
}

std::string ThisProgram() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return std::string(path, length > 0 ? static_cast<size_t>(length) : 0);
}

struct DepthCase {
  int bitsPerPixel;
  bool created;
};

TEST(WindowDepth, BelowSixteenBitsTheBoxShowsAndCreateFails) {
  const DepthCase cases[] = {{8, false}, {15, false}, {16, true}, {24, true}};
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.bitsPerPixel);
    const std::string resultPath = "depth-" + std::to_string(c.bitsPerPixel) + ".txt";
    std::remove(resultPath.c_str());
    const std::string command = std::string(kResultVariable) + "=" + resultPath +
                                " " WITH_XVFB_SCRIPT " --depth " + std::to_string(c.bitsPerPixel) +
                                " " + ThisProgram() +
                                " --gtest_filter=DepthChild.* >/dev/null 2>&1";
    EXPECT_NE(std::system(command.c_str()), -1) << "no shell to start the child in";
    int created = -1;
    int boxSeen = -1;
    std::ifstream(resultPath) >> created >> boxSeen;
    EXPECT_EQ(created, c.created ? 1 : 0);
    EXPECT_EQ(boxSeen, c.created ? 0 : 1);
  }
}

}  // namespace
