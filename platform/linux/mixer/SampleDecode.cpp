// Reads PCM frames of every source format and folds their channels into the working channels.
#include "SampleDecode.h"

#include <algorithm>
#include <cstring>

#include "HotLoop.h"
#include "PcmFormat.h"

namespace mixer {
namespace {

// Samples read in place: the caller's bytes need no particular alignment.
typedef std::int16_t Int16InPlace __attribute__((aligned(1), may_alias));
typedef std::int32_t Int32InPlace __attribute__((aligned(1), may_alias));

// Sample values in 16-bit units: 16-bit samples and 8-bit ones scaled up stay exact integers.
template <int Bytes>
[[gnu::always_inline]] inline float ReadSample(const std::uint8_t* p) {
  if constexpr (Bytes == 1) {
    return (static_cast<float>(p[0]) - 128.0f) * 256.0f;
  } else if constexpr (Bytes == 2) {
    return static_cast<float>(*reinterpret_cast<const Int16InPlace*>(p));
  } else if constexpr (Bytes == 3) {
    const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                     static_cast<std::uint32_t>(p[1]) << 16 |
                                                     static_cast<std::uint32_t>(p[2]) << 24);
    return static_cast<float>(v >> 8) * (1.0f / 256.0f);
  } else {
    return static_cast<float>(*reinterpret_cast<const Int32InPlace*>(p)) * (1.0f / 65536.0f);
  }
}

// One frame of more than two channels folded into left and right.
template <int Bytes>
[[gnu::always_inline]] inline void FoldFrame(const SourceView& s, const std::uint8_t* p,
                                             float& left, float& right) {
  left = 0.0f;
  right = 0.0f;
  for (int c = 0; c < s.channels; ++c) {
    const float v = ReadSample<Bytes>(p + c * Bytes);
    left += s.fold[0][c] * v;
    right += s.fold[1][c] * v;
  }
}

// A sample in fixed point, exactly: samples of every width are whole numbers of fixed-point units.
template <int Bytes>
[[gnu::always_inline]] inline Fixed FixedSample(const std::uint8_t* p) {
  if constexpr (Bytes == 1) {
    return static_cast<Fixed>(static_cast<std::int32_t>(p[0]) - 128) * (kFixedUnit * 256);
  } else if constexpr (Bytes == 2) {
    return static_cast<Fixed>(*reinterpret_cast<const Int16InPlace*>(p)) * kFixedUnit;
  } else if constexpr (Bytes == 3) {
    const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                     static_cast<std::uint32_t>(p[1]) << 16 |
                                                     static_cast<std::uint32_t>(p[2]) << 24);
    return static_cast<Fixed>(v >> 8) * (kFixedUnit / 256);
  } else {
    return static_cast<Fixed>(*reinterpret_cast<const Int32InPlace*>(p)) * (kFixedUnit >> 16);
  }
}

// An 8- or 16-bit sample in whole 16-bit units.
template <int Bytes>
[[gnu::always_inline]] inline std::int32_t UnitSample(const std::uint8_t* p) {
  static_assert(Bytes <= 2);
  if constexpr (Bytes == 1) {
    return (static_cast<std::int32_t>(p[0]) - 128) * 256;
  } else {
    return *reinterpret_cast<const Int16InPlace*>(p);
  }
}

// Mono or stereo of 8 or 16 bits into the same channels, or mono into both: whole units.
template <int Bytes>
[[gnu::always_inline]] inline void DecodeAddUnitsT(const SourceView& s, std::uint32_t first,
                                                  std::uint32_t count,
                                                  std::int32_t* __restrict acc, int outChannels) {
  const std::uint8_t* __restrict p =
      s.samples + static_cast<std::size_t>(first) * Bytes * s.channels;
  if (s.channels == outChannels) {
    for (std::size_t i = 0; i < count * std::size_t{s.channels}; ++i)
      acc[i] += UnitSample<Bytes>(p + i * Bytes);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const std::int32_t v = UnitSample<Bytes>(p + i * Bytes);
      acc[2 * i] += v;
      acc[2 * i + 1] += v;
    }
  }
}

template <int Bytes>
[[gnu::always_inline]] inline void DecodeAddT(const SourceView& s, std::uint32_t first,
                                              std::uint32_t count, Fixed* __restrict acc,
                                              int outChannels) {
  const int frameBytes = Bytes * s.channels;
  const std::uint8_t* __restrict p = s.samples + static_cast<std::size_t>(first) * frameBytes;
  if (s.channels == 1 && outChannels == 1) {
    for (std::size_t i = 0; i < count; ++i) acc[i] += FixedSample<Bytes>(p + i * Bytes);
  } else if (s.channels == 1) {
    for (std::size_t i = 0; i < count; ++i) {
      const Fixed v = FixedSample<Bytes>(p + i * Bytes);
      acc[2 * i] += v;
      acc[2 * i + 1] += v;
    }
  } else if (s.channels == 2 && outChannels == 2) {
    for (std::size_t i = 0; i < 2 * std::size_t{count}; ++i)
      acc[i] += FixedSample<Bytes>(p + i * Bytes);
  } else if (s.channels == 2) {
    for (std::size_t i = 0; i < count; ++i) {
      acc[i] += ToFixed(0.5f * (ReadSample<Bytes>(p + 2 * i * Bytes) +
                                ReadSample<Bytes>(p + (2 * i + 1) * Bytes)));
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      float left, right;
      FoldFrame<Bytes>(s, p + i * frameBytes, left, right);
      if (outChannels == 2) {
        acc[2 * i] += ToFixed(left);
        acc[2 * i + 1] += ToFixed(right);
      } else {
        acc[i] += ToFixed(0.5f * (left + right));
      }
    }
  }
}

template <int Bytes>
[[gnu::always_inline]] inline void DecodePlanarT(const SourceView& s, std::uint32_t first,
                                                 std::uint32_t count, int workChannels,
                                                 float* __restrict left, float* __restrict right) {
  const int frameBytes = Bytes * s.channels;
  const std::uint8_t* __restrict p = s.samples + static_cast<std::size_t>(first) * frameBytes;
  if (s.channels == 1) {
    for (std::size_t i = 0; i < count; ++i) left[i] = ReadSample<Bytes>(p + i * Bytes);
  } else if (s.channels == 2 && workChannels == 2) {
    for (std::size_t i = 0; i < count; ++i) {
      left[i] = ReadSample<Bytes>(p + 2 * i * Bytes);
      right[i] = ReadSample<Bytes>(p + (2 * i + 1) * Bytes);
    }
  } else if (s.channels == 2) {
    for (std::size_t i = 0; i < count; ++i) {
      left[i] = 0.5f *
                (ReadSample<Bytes>(p + 2 * i * Bytes) + ReadSample<Bytes>(p + (2 * i + 1) * Bytes));
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      float l, r;
      FoldFrame<Bytes>(s, p + i * frameBytes, l, r);
      if (workChannels == 2) {
        left[i] = l;
        right[i] = r;
      } else {
        left[i] = 0.5f * (l + r);
      }
    }
  }
}

// Left and right gains of each channel in the usual order of WAVE files of 3 to 8 channels;
// centre and surrounds at -3 dB, a back centre at -3 dB into each side, the LFE channel dropped.
constexpr float kHalfPower = 0.70710678f;
struct FoldRow {
  float left, right;
};
constexpr FoldRow kFront[2] = {{1, 0}, {0, 1}};
constexpr FoldRow kCentre = {kHalfPower, kHalfPower};
constexpr FoldRow kLfe = {0, 0};
constexpr FoldRow kSurroundL = {kHalfPower, 0};
constexpr FoldRow kSurroundR = {0, kHalfPower};
constexpr FoldRow kBackCentre = {0.5f, 0.5f};
constexpr FoldRow kLayouts[6][8] = {
    {kFront[0], kFront[1], kCentre},                                             // 3: L R C
    {kFront[0], kFront[1], kSurroundL, kSurroundR},                              // 4: L R BL BR
    {kFront[0], kFront[1], kCentre, kSurroundL, kSurroundR},                     // 5: L R C BL BR
    {kFront[0], kFront[1], kCentre, kLfe, kSurroundL, kSurroundR},               // 5.1
    {kFront[0], kFront[1], kCentre, kLfe, kBackCentre, kSurroundL, kSurroundR},  // 6.1
    {kFront[0], kFront[1], kCentre, kLfe, kSurroundL, kSurroundR, kSurroundL, kSurroundR},  // 7.1
};

void SetFold(SourceView& view) {
  std::memset(view.fold, 0, sizeof view.fold);
  if (view.channels <= 2) return;
  const FoldRow* layout = kLayouts[view.channels - 3];
  float sumLeft = 0, sumRight = 0;
  for (int c = 0; c < view.channels; ++c) {
    sumLeft += layout[c].left;
    sumRight += layout[c].right;
  }
  // Scaled so that no sum of full-scale channels can pass full scale.
  const float scale = 1.0f / (sumLeft > sumRight ? sumLeft : sumRight);
  for (int c = 0; c < view.channels; ++c) {
    view.fold[0][c] = layout[c].left * scale;
    view.fold[1][c] = layout[c].right * scale;
  }
}

}  // namespace

bool MakeSourceView(const PcmFormat& format, const std::uint8_t* samples, std::uint32_t bytes,
                    SourceView& view) {
  if (!IsSourceLayout(format) || !IsSampleRate(format.samplesPerSec)) return false;
  view.samples = samples;
  view.channels = format.channels;
  view.bytesPerSample = static_cast<std::uint16_t>(format.bitsPerSample / 8);
  view.frames = samples ? bytes / format.FrameBytes() : 0;
  SetFold(view);
  return true;
}

void PrefetchFrames(const SourceView& source, std::int64_t first, std::uint32_t count,
                    bool looping) {
  const std::int64_t end = source.frames;
  const std::size_t frameBytes = std::size_t{source.bytesPerSample} * source.channels;
  if (looping) {
    first %= end;
    if (first < 0) first += end;
  } else if (first < 0) {
    if (-first >= count) return;
    count -= static_cast<std::uint32_t>(-first);
    first = 0;
  }
  // The run to the end, and for a looping voice the one from its start.
  for (int part = 0; part < 2 && count != 0 && first < end; ++part) {
    const auto run = static_cast<std::uint32_t>(std::min<std::int64_t>(count, end - first));
    const std::uint8_t* p = source.samples + static_cast<std::size_t>(first) * frameBytes;
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(p + run * frameBytes - 1);
    for (std::uintptr_t line = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{63};
         line <= last; line += 64)
      __builtin_prefetch(reinterpret_cast<const void*>(line), 0, 3);
    count -= run;
    if (!looping) return;
    first = 0;
  }
}

bool InUnits(const SourceView& source, int outChannels) {
  return source.bytesPerSample <= 2 && (source.channels == outChannels || source.channels == 1);
}

MIXER_HOT_LOOP
void DecodeAddUnits(const SourceView& source, std::uint32_t first, std::uint32_t count,
                    std::int32_t* acc, int outChannels) {
  if (source.bytesPerSample == 1) return DecodeAddUnitsT<1>(source, first, count, acc, outChannels);
  return DecodeAddUnitsT<2>(source, first, count, acc, outChannels);
}

MIXER_HOT_LOOP
void DecodeAdd(const SourceView& source, std::uint32_t first, std::uint32_t count, Fixed* fixed,
               std::int32_t* units, int outChannels) {
  const bool inUnits = InUnits(source, outChannels);
  switch (source.bytesPerSample) {
    case 1:
      if (inUnits) return DecodeAddUnitsT<1>(source, first, count, units, outChannels);
      return DecodeAddT<1>(source, first, count, fixed, outChannels);
    case 2:
      if (inUnits) return DecodeAddUnitsT<2>(source, first, count, units, outChannels);
      return DecodeAddT<2>(source, first, count, fixed, outChannels);
    case 3:
      return DecodeAddT<3>(source, first, count, fixed, outChannels);
    default:
      return DecodeAddT<4>(source, first, count, fixed, outChannels);
  }
}

MIXER_HOT_LOOP
void DecodePlanar(const SourceView& source, std::uint32_t first, std::uint32_t count,
                  int workChannels, float* left, float* right) {
  switch (source.bytesPerSample) {
    case 1:
      return DecodePlanarT<1>(source, first, count, workChannels, left, right);
    case 2:
      return DecodePlanarT<2>(source, first, count, workChannels, left, right);
    case 3:
      return DecodePlanarT<3>(source, first, count, workChannels, left, right);
    default:
      return DecodePlanarT<4>(source, first, count, workChannels, left, right);
  }
}

}  // namespace mixer
