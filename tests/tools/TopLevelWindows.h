// Test helper: finds a top-level window of the X display in $DISPLAY by its title, as a user would
// see it (xwininfo reads the title in whatever encoding the window set it).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

// The id ("0x...") of the top-level window with exactly this title, or an empty string.
// xwininfo writes to a file, not a pipe: SDL shows its X11 message box from a forked child, which
// would inherit a pipe's write end if it forked meanwhile, and the read would then never end.
inline std::string FindTopLevelWindow(const std::string& title) {
  std::string id;
  char path[] = "/tmp/tds-windows.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return id;
  close(fd);
  std::system(("xwininfo -root -children >" + std::string(path) + " 2>/dev/null").c_str());
  std::ifstream tree(path);
  const std::string quoted = "\"" + title + "\"";
  for (std::string text; std::getline(tree, text);) {
    const size_t start = text.find("0x");
    if (text.find(quoted) == std::string::npos || start == std::string::npos) continue;
    id = text.substr(start, text.find(' ', start) - start);
  }
  std::remove(path);
  return id;
}
