// Writes small WAV files for the sound tests: a canonical RIFF header, fmt chunk and data chunk.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testwav {

inline void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

inline void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
}

// True when the whole file was written. formatTag: 1 (PCM), 3 (IEEE float), or another encoding.
inline bool Write(const std::string& path, std::uint16_t channels, std::uint32_t rate,
                  std::uint16_t bits, const std::vector<std::uint8_t>& samples,
                  std::uint16_t formatTag = 1) {
  const std::uint32_t blockAlign = channels * bits / 8u;
  std::vector<std::uint8_t> file;
  PutTag(file, "RIFF");
  Put32(file, static_cast<std::uint32_t>(36 + samples.size()));
  PutTag(file, "WAVE");
  PutTag(file, "fmt ");
  Put32(file, 16);
  Put16(file, formatTag);
  Put16(file, channels);
  Put32(file, rate);
  Put32(file, rate * blockAlign);
  Put16(file, blockAlign);
  Put16(file, bits);
  PutTag(file, "data");
  Put32(file, static_cast<std::uint32_t>(samples.size()));
  file.insert(file.end(), samples.begin(), samples.end());
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
  stream.close();
  return static_cast<bool>(stream);
}

// A recognisable byte pattern of the given length.
inline std::vector<std::uint8_t> Pattern(std::size_t bytes) {
  std::vector<std::uint8_t> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1 + i / 251);
  return out;
}

}  // namespace testwav
