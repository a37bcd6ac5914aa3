// PCM formats as the mixer takes them, and the limits of what it plays and writes: the one place
// that says which formats our DirectSound accepts.
#pragma once

#include <cstdint>
#include <optional>

namespace mixer {

// How samples are stored: integers, or IEEE floats with full scale at 1.0.
enum class SampleEncoding : std::uint8_t { kInteger, kFloat };

struct PcmFormat {
  std::uint32_t samplesPerSec;
  std::uint16_t channels;
  std::uint16_t bitsPerSample;  // integers: 8 (unsigned), 16, 24 or 32 (signed); floats: 32
  SampleEncoding encoding = SampleEncoding::kInteger;

  std::uint32_t FrameBytes() const { return std::uint32_t{channels} * (bitsPerSample / 8u); }

  bool operator==(const PcmFormat& other) const {
    return samplesPerSec == other.samplesPerSec && channels == other.channels &&
           bitsPerSample == other.bitsPerSample && encoding == other.encoding;
  }
  bool operator!=(const PcmFormat& other) const { return !(*this == other); }
};

// Rates of sources and of the output.
constexpr std::uint32_t kMinSampleRate = 100;
constexpr std::uint32_t kMaxSampleRate = 200000;

inline bool IsSampleRate(std::uint32_t samplesPerSec) {
  return samplesPerSec >= kMinSampleRate && samplesPerSec <= kMaxSampleRate;
}

// Samples and channels of a source: integers of 8, 16, 24 or 32 bits or 32-bit floats, 1 to 8
// channels (more than two are folded into stereo).
inline bool IsSourceLayout(const PcmFormat& format) {
  const std::uint16_t bits = format.bitsPerSample;
  const bool samples = format.encoding == SampleEncoding::kFloat
                           ? bits == 32
                           : bits == 8 || bits == 16 || bits == 24 || bits == 32;
  return samples && format.channels >= 1 && format.channels <= 8;
}

// The samples the mixer writes to the output: 8-bit unsigned, or 16-bit signed in the machine's
// byte order. Each sound output maps them to its server's sample format in one function.
enum class OutputEncoding { kUnsigned8, kSigned16 };

// The encoding of an output format's samples; none for samples the mixer does not write.
inline std::optional<OutputEncoding> OutputEncodingOf(const PcmFormat& format) {
  if (format.encoding != SampleEncoding::kInteger) return std::nullopt;
  switch (format.bitsPerSample) {
    case 8:
      return OutputEncoding::kUnsigned8;
    case 16:
      return OutputEncoding::kSigned16;
    default:
      return std::nullopt;
  }
}

// Sample widths and channels of the output: what the mixer writes, mono or stereo.
inline bool IsOutputLayout(const PcmFormat& format) {
  return OutputEncodingOf(format).has_value() && format.channels >= 1 && format.channels <= 2;
}

}  // namespace mixer
