// The benchmark's one-second sound and its WAV file, little-endian on every host.
#include "bench/slots/SlotSound.h"

#include <cmath>
#include <cstdio>

namespace slots {
namespace {

// Shifts the low byte out first, so the host's own byte order never matters: 44100 in four bytes
// becomes 44 AC 00 00. Bits above the requested bytes are dropped.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::int16_t> MakeSlotSound(std::uint32_t rate) {
  constexpr double kTwoPi = 6.283185307179586;
  // 220 Hz and 1375 Hz, each at -24 dBFS: whole cycles in one second, well inside 11025 Hz.
  constexpr double kLevel = 0.063 * 32767.0;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(rate) * 2);
  for (std::uint32_t i = 0; i < rate; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double left = kLevel * (std::sin(kTwoPi * 220.0 * t) + std::sin(kTwoPi * 1375.0 * t));
    // Subtracting the upper tone puts it out of phase between the channels. Neither channel can
    // pass 2 * 0.063 * 32767, about 4129, so the narrowing casts below cannot overflow.
    const double right = kLevel * (std::sin(kTwoPi * 220.0 * t) - std::sin(kTwoPi * 1375.0 * t));
    samples[2 * i] = static_cast<std::int16_t>(std::lrint(left));
    samples[2 * i + 1] = static_cast<std::int16_t>(std::lrint(right));
  }
  return samples;
}

bool WriteSlotWav(const char* path, std::uint32_t rate, const std::vector<std::int16_t>& samples) {
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> file;
  file.reserve(44 + dataBytes);
  file.insert(file.end(), {'R', 'I', 'F', 'F'});
  // This size leaves out the eight bytes before its end: 44 + dataBytes - 8.
  PutLe(file, 36 + dataBytes, 4);
  file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(file, 16, 4);
  PutLe(file, 1, 2);  // PCM
  PutLe(file, 2, 2);  // stereo
  PutLe(file, rate, 4);
  // Bytes per second at four bytes a frame: 176400 at 44100 Hz.
  PutLe(file, rate * 4, 4);
  PutLe(file, 4, 2);
  PutLe(file, 16, 2);
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  PutLe(file, dataBytes, 4);
  for (std::int16_t s : samples) PutLe(file, static_cast<std::uint16_t>(s), 2);

  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // fclose comes first so that the file is closed even after a short write; its result counts
  // because buffered bytes may fail only here.
  return std::fclose(f) == 0 && written;
}

}  // namespace slots
