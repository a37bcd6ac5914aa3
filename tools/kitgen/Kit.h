// The sound kit: the five files the drum pad loads, made into one folder.
#pragma once

#include <string>

namespace kitgen {

// Creates the folder if needed and writes bgm.wav, closehihat.wav, openhihat.wav, snare.wav and
// bass.wav into it. False, with the failing path in failedPath, when a file could not be written.
bool WriteKit(const std::string& folder, std::string& failedPath);

}  // namespace kitgen
