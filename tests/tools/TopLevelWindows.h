// Test helper: finds a top-level window of the X display in $DISPLAY by its title, as a user would
// see it (xwininfo reads the title in whatever encoding the window set it).
#pragma once

#include <cstdio>
#include <string>

// The id ("0x...") of the top-level window with exactly this title, or an empty string.
inline std::string FindTopLevelWindow(const std::string& title) {
  std::string id;
  FILE* tree = popen("xwininfo -root -children 2>/dev/null", "r");
  if (!tree) return id;
  char line[512];
  const std::string quoted = "\"" + title + "\"";
  while (std::fgets(line, sizeof(line), tree)) {
    const std::string text = line;
    const size_t start = text.find("0x");
    if (text.find(quoted) == std::string::npos || start == std::string::npos) continue;
    id = text.substr(start, text.find(' ', start) - start);
  }
  pclose(tree);
  return id;
}
