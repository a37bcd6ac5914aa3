// The process entry of the Linux program: calls WinMain as the Windows start-up code does, with the
// program's instance handle and the command line after the program's name, and exits with its
// result.
#include <string>

#include "linux/UniqueHandle.h"
#include "linux/Win32Internal.h"

namespace {

// The program's instance handle.
const UniqueHandle g_module;

}  // namespace

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return WinMain(g_module.As<HINSTANCE>(), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
