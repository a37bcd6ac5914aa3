// The terminal line, in the program's name as the user started it.
#include "linux/TerminalLine.h"

#include <errno.h>
#include <unistd.h>

void PrintTerminalLine(const std::string& text) {
  const std::string line = std::string(program_invocation_short_name) + ": " + text + "\n";
  // One write, so that the line arrives whole even beside another process's output.
  if (write(STDERR_FILENO, line.data(), line.size()) < 0) return;
}
