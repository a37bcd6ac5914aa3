// PCM formats as the mixer takes them, and the limits of what it plays and writes: the one place
// that says which formats our DirectSound accepts.
#pragma once

#include <cstdint>

namespace mixer {

struct PcmFormat {
  std::uint32_t samplesPerSec;
  std::uint16_t channels;
  std::uint16_t bitsPerSample;  // 8 (unsigned), 16, 24 or 32 (signed)

  std::uint32_t FrameBytes() const { return std::uint32_t{channels} * (bitsPerSample / 8u); }

  bool operator==(const PcmFormat& other) const {
    return samplesPerSec == other.samplesPerSec && channels == other.channels &&
           bitsPerSample == other.bitsPerSample;
  }
  bool operator!=(const PcmFormat& other) const { return !(*this == other); }
};

// Rates of sources and of the output.
constexpr std::uint32_t kMinSampleRate = 100;
constexpr std::uint32_t kMaxSampleRate = 200000;

inline bool IsSampleRate(std::uint32_t samplesPerSec) {
  return samplesPerSec >= kMinSampleRate && samplesPerSec <= kMaxSampleRate;
}

// Sample widths and channels of a source: 8, 16, 24 or 32 bits, 1 to 8 channels (more than two
// are folded into stereo).
inline bool IsSourceLayout(const PcmFormat& format) {
  const std::uint16_t bits = format.bitsPerSample;
  return (bits == 8 || bits == 16 || bits == 24 || bits == 32) && format.channels >= 1 && format.channels <= 8;
}

// Sample widths and channels of the output: 8 or 16 bits, mono or stereo.
inline bool IsOutputLayout(const PcmFormat& format) {
  return (format.bitsPerSample == 8 || format.bitsPerSample == 16) && format.channels >= 1 && format.channels <= 2;
}

}  // namespace mixer
