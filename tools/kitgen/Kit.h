// The sound kit: the five files the drum pad loads, made into one folder.
#pragma once

#include <string>

namespace kitgen {

// Creates the folder if needed and writes the kit's files (KitFiles.h) into it. False, with the
// failing path in failedPath, when a file could not be written.
bool WriteKit(const std::string& folder, std::string& failedPath);

}  // namespace kitgen
