// kitgen: writes the drum pad's five sound files into the folder named on its command line.
#include <cstdio>
#include <string>

#include "tools/kitgen/Kit.h"
#include "tools/kitgen/KitFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kitgen <folder>\n");
    return 2;
  }
  std::string failedPath;
  if (!kitgen::WriteKit(argv[1], failedPath)) {
    std::fprintf(stderr, "kitgen: could not write %s\n", failedPath.c_str());
    return 1;
  }
  std::string written;
  for (const char* file : kitgen::kKitFiles) {
    if (!written.empty()) written += ", ";
    written += file;
  }
  std::printf("kitgen: wrote %s into %s\n", written.c_str(), argv[1]);
  return 0;
}
