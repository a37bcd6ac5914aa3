// Writes a stereo signal as a canonical 44-byte-header PCM WAV: RIFF, fmt (16 bytes), data;
// 44100 Hz, 16-bit, little-endian on every host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kitgen/Audio.h"

namespace kitgen {

// The whole file as bytes. Samples are clamped to [-1, 1] and rounded to 16 bits.
std::vector<std::uint8_t> EncodeWav(const Stereo& sound);

// False when the file could not be written completely.
bool WriteWav(const std::string& path, const Stereo& sound);

}  // namespace kitgen
