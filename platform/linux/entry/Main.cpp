// The process entry of the Linux program: calls WinMain as the Windows start-up code does, with the
// program's instance handle and the command line after the program's name, and exits with its result.
#include <string>

#include "linux/Win32.h"

namespace {

// Its address is the program's instance handle: unique and never null.
const char g_moduleToken = 0;

}  // namespace

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(const_cast<char*>(&g_moduleToken));
  return WinMain(instance, nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
