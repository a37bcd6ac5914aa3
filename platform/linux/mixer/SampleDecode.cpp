// Reads frames of every source format, integer or float, and folds their channels into the
// working channels.
#include "SampleDecode.h"

#include <algorithm>
#include <cstring>

#include "HotLoop.h"
#include "PcmFormat.h"

namespace mixer {
namespace {

// Samples read in place: the caller's bytes need no particular alignment.
typedef std::int16_t Int16InPlace __attribute__((aligned(1), may_alias));
// may_alias exempts these reads from the strict aliasing rule, which reading a byte buffer through
// an integer or float pointer would otherwise break.
typedef std::int32_t Int32InPlace __attribute__((aligned(1), may_alias));
typedef float FloatInPlace __attribute__((aligned(1), may_alias));

// How a source's samples are stored, as the loops below are built for each.
enum class Stored { kU8, kS16, kS24, kS32, kF32 };

// The last arm serves both kS32 and kF32, which take four bytes each.
template <Stored S>
constexpr int kBytes = S == Stored::kU8    ? 1
                       : S == Stored::kS16 ? 2
                       : S == Stored::kS24 ? 3
                                           : 4;

// The encoding is tested before the width because floats and 32-bit integers both have 4 bytes per
// sample, so the width alone cannot tell them apart.
Stored StoredOf(const SourceView& s) {
  if (s.encoding == SampleEncoding::kFloat) return Stored::kF32;
  switch (s.bytesPerSample) {
    case 1:
      return Stored::kU8;
    case 2:
      return Stored::kS16;
    case 3:
      return Stored::kS24;
    default:
      return Stored::kS32;
  }
}

// Sample values in 16-bit units: 16-bit samples and 8-bit ones scaled up stay exact integers. A
// float's full scale, 1.0, is 32768 units, as a 32-bit integer's is; a louder float is cut to
// full scale, which no integer sample passes, and one that is not a number is silence.
template <Stored S>
[[gnu::always_inline]] inline float ReadSample(const std::uint8_t* p) {
  if constexpr (S == Stored::kU8) {
    // Unsigned bytes rest at 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    return (static_cast<float>(p[0]) - 128.0f) * 256.0f;
  } else if constexpr (S == Stored::kS16) {
    return static_cast<float>(*reinterpret_cast<const Int16InPlace*>(p));
  } else if constexpr (S == Stored::kS24) {
    // The three little-endian bytes go into the top of the word so that their sign bit lands in
    // bit 31; the shift back down by 8 then extends the sign. Bytes FF FF FF give 0xFFFFFF00, then
    // -1, which is -1/256 of a unit. 24 bits fit a float's significand, so nothing is rounded.
    const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                     static_cast<std::uint32_t>(p[1]) << 16 |
                                                     static_cast<std::uint32_t>(p[2]) << 24);
    return static_cast<float>(v >> 8) * (1.0f / 256.0f);
  } else if constexpr (S == Stored::kS32) {
    // The conversion to float rounds samples that need more than 24 significant bits; FixedSample
    // reads the integer itself and avoids this.
    return static_cast<float>(*reinterpret_cast<const Int32InPlace*>(p)) * (1.0f / 65536.0f);
  } else {
    const float v = *reinterpret_cast<const FloatInPlace*>(p);
    // Only a NaN differs from itself, so the test has to come before the value is used. Infinities
    // are cut to full scale like any other loud value.
    return v == v ? std::min(std::max(v, -1.0f), 1.0f) * 32768.0f : 0.0f;
  }
}

// One frame of more than two channels folded into left and right.
template <Stored S>
[[gnu::always_inline]] inline void FoldFrame(const SourceView& s, const std::uint8_t* p,
                                             float& left, float& right) {
  // The sums start from zero here, so callers may pass uninitialised floats.
  left = 0.0f;
  right = 0.0f;
  for (int c = 0; c < s.channels; ++c) {
    const float v = ReadSample<S>(p + c * kBytes<S>);
    left += s.fold[0][c] * v;
    right += s.fold[1][c] * v;
  }
}

// A sample in fixed point: integer samples of every width are whole numbers of fixed-point units
// and exact; a float's value is cut toward zero as any contribution computed in floats is.
template <Stored S>
[[gnu::always_inline]] inline Fixed FixedSample(const std::uint8_t* p) {
  if constexpr (S == Stored::kU8) {
    return static_cast<Fixed>(static_cast<std::int32_t>(p[0]) - 128) * (kFixedUnit * 256);
  } else if constexpr (S == Stored::kS16) {
    return static_cast<Fixed>(*reinterpret_cast<const Int16InPlace*>(p)) * kFixedUnit;
  } else if constexpr (S == Stored::kS24) {
    const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                     static_cast<std::uint32_t>(p[1]) << 16 |
                                                     static_cast<std::uint32_t>(p[2]) << 24);
    // The fraction of a unit is kept by scaling with a smaller factor. This is exact only while
    // kFixedUnit is a multiple of 256, and the 32-bit case below needs a multiple of 65536.
    return static_cast<Fixed>(v >> 8) * (kFixedUnit / 256);
  } else if constexpr (S == Stored::kS32) {
    return static_cast<Fixed>(*reinterpret_cast<const Int32InPlace*>(p)) * (kFixedUnit >> 16);
  } else {
    // ReadSample has already cut the value to full scale and turned NaN into 0, so ToFixed gets
    // nothing outside -32768 to 32768.
    return ToFixed(ReadSample<S>(p));
  }
}

// An 8- or 16-bit sample in whole 16-bit units.
template <Stored S>
[[gnu::always_inline]] inline std::int32_t UnitSample(const std::uint8_t* p) {
  // Wider integers and floats can hold fractions of a unit, which a whole-unit result would lose.
  static_assert(S == Stored::kU8 || S == Stored::kS16);
  if constexpr (S == Stored::kU8) {
    return (static_cast<std::int32_t>(p[0]) - 128) * 256;
  } else {
    return *reinterpret_cast<const Int16InPlace*>(p);
  }
}

// Mono or stereo of 8 or 16 bits into the same channels, or mono into both: whole units.
template <Stored S>
[[gnu::always_inline]] inline void DecodeAddUnitsT(const SourceView& s, std::uint32_t first,
                                                   std::uint32_t count,
                                                   std::int32_t* __restrict acc, int outChannels) {
  // The frame number is widened before it is multiplied, since a byte offset can pass 32 bits
  // where a frame number does not.
  const std::uint8_t* __restrict p =
      s.samples + static_cast<std::size_t>(first) * kBytes<S> * s.channels;
  // With equal channel counts, source and output samples lie in the same order, so one flat loop
  // over count times channels samples does for mono and stereo alike.
  if (s.channels == outChannels) {
    for (std::size_t i = 0; i < count * std::size_t{s.channels}; ++i)
      acc[i] += UnitSample<S>(p + i * kBytes<S>);
  } else {
    // This branch takes the source as mono and the output as stereo, the one other pairing InUnits
    // lets through. Both sides get the sample at full gain: 1000 adds 1000 to each.
    for (std::size_t i = 0; i < count; ++i) {
      const std::int32_t v = UnitSample<S>(p + i * kBytes<S>);
      acc[2 * i] += v;
      acc[2 * i + 1] += v;
    }
  }
}

// Adds to fixed-point sums. Layouts that need no mixing go through FixedSample, which keeps
// integers exact; those that combine channels are computed in floats and converted once per output
// sample.
template <Stored S>
[[gnu::always_inline]] inline void DecodeAddT(const SourceView& s, std::uint32_t first,
                                              std::uint32_t count, Fixed* __restrict acc,
                                              int outChannels) {
  const int frameBytes = kBytes<S> * s.channels;
  const std::uint8_t* __restrict p = s.samples + static_cast<std::size_t>(first) * frameBytes;
  if (s.channels == 1 && outChannels == 1) {
    for (std::size_t i = 0; i < count; ++i) acc[i] += FixedSample<S>(p + i * kBytes<S>);
  } else if (s.channels == 1) {
    for (std::size_t i = 0; i < count; ++i) {
      const Fixed v = FixedSample<S>(p + i * kBytes<S>);
      acc[2 * i] += v;
      acc[2 * i + 1] += v;
    }
  } else if (s.channels == 2 && outChannels == 2) {
    for (std::size_t i = 0; i < 2 * std::size_t{count}; ++i)
      acc[i] += FixedSample<S>(p + i * kBytes<S>);
  } else if (s.channels == 2) {
    // Stereo into mono is the average, so two full-scale channels stay at full scale. 16-bit
    // samples 1 and 2 give 1.5, which is why even narrow sources come here and not to the
    // whole-unit loop.
    for (std::size_t i = 0; i < count; ++i) {
      acc[i] += ToFixed(0.5f * (ReadSample<S>(p + 2 * i * kBytes<S>) +
                                ReadSample<S>(p + (2 * i + 1) * kBytes<S>)));
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      float left, right;
      FoldFrame<S>(s, p + i * frameBytes, left, right);
      if (outChannels == 2) {
        acc[2 * i] += ToFixed(left);
        acc[2 * i + 1] += ToFixed(right);
      } else {
        // SetFold's scaling keeps each side within full scale, and halving the sum keeps the mono
        // result there too.
        acc[i] += ToFixed(0.5f * (left + right));
      }
    }
  }
}

// The float counterpart of DecodeAddT: it overwrites the planes instead of adding to them, and
// nothing is converted to fixed point.
template <Stored S>
[[gnu::always_inline]] inline void DecodePlanarT(const SourceView& s, std::uint32_t first,
                                                 std::uint32_t count, int workChannels,
                                                 float* __restrict left, float* __restrict right) {
  const int frameBytes = kBytes<S> * s.channels;
  const std::uint8_t* __restrict p = s.samples + static_cast<std::size_t>(first) * frameBytes;
  // A mono source fills only the left plane, whatever workChannels is; the right one is not
  // touched.
  if (s.channels == 1) {
    for (std::size_t i = 0; i < count; ++i) left[i] = ReadSample<S>(p + i * kBytes<S>);
  } else if (s.channels == 2 && workChannels == 2) {
    for (std::size_t i = 0; i < count; ++i) {
      left[i] = ReadSample<S>(p + 2 * i * kBytes<S>);
      right[i] = ReadSample<S>(p + (2 * i + 1) * kBytes<S>);
    }
  } else if (s.channels == 2) {
    for (std::size_t i = 0; i < count; ++i) {
      left[i] = 0.5f *
                (ReadSample<S>(p + 2 * i * kBytes<S>) + ReadSample<S>(p + (2 * i + 1) * kBytes<S>));
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      float l, r;
      FoldFrame<S>(s, p + i * frameBytes, l, r);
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
// What one source channel contributes to each side.
struct FoldRow {
  float left, right;
};
constexpr FoldRow kFront[2] = {{1, 0}, {0, 1}};
constexpr FoldRow kCentre = {kHalfPower, kHalfPower};
// The row of zeros still holds the channel's place, so that the channels after it line up with
// their own gains.
constexpr FoldRow kLfe = {0, 0};
constexpr FoldRow kSurroundL = {kHalfPower, 0};
constexpr FoldRow kSurroundR = {0, kHalfPower};
// 0.5 is kHalfPower squared: -3 dB as for a surround, and another -3 dB for going into both sides.
constexpr FoldRow kBackCentre = {0.5f, 0.5f};
// The row is the channel count less 3. Entries past a layout's last channel are zero and are not
// read.
constexpr FoldRow kLayouts[6][8] = {
    {kFront[0], kFront[1], kCentre},                                             // 3: L R C
    {kFront[0], kFront[1], kSurroundL, kSurroundR},                              // 4: L R BL BR
    {kFront[0], kFront[1], kCentre, kSurroundL, kSurroundR},                     // 5: L R C BL BR
    {kFront[0], kFront[1], kCentre, kLfe, kSurroundL, kSurroundR},               // 5.1
    {kFront[0], kFront[1], kCentre, kLfe, kBackCentre, kSurroundL, kSurroundR},  // 6.1
    {kFront[0], kFront[1], kCentre, kLfe, kSurroundL, kSurroundR, kSurroundL, kSurroundR},  // 7.1
};

// Must run after view.channels is set. Mono and stereo leave with all gains zero, since their
// decoding loops do not use them.
void SetFold(SourceView& view) {
  std::memset(view.fold, 0, sizeof view.fold);
  if (view.channels <= 2) return;
  // There are rows for 3 to 8 channels only, so a larger count would read past the table.
  const FoldRow* layout = kLayouts[view.channels - 3];
  // For 5.1 each side sums to 1 + 0.7071 + 0 + 0.7071 = 2.4142, so the scale is 0.4142: the fronts
  // get 0.4142, the centre and surrounds 0.2929. One scale serves both sides, which keeps their
  // balance.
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

// On failure the view is left as it was. On success it points at the caller's bytes without
// copying them, so they must outlive it.
bool MakeSourceView(const PcmFormat& format, const std::uint8_t* samples, std::uint32_t bytes,
                    SourceView& view) {
  if (!IsSourceLayout(format) || !IsSampleRate(format.samplesPerSec)) return false;
  view.samples = samples;
  view.channels = format.channels;
  view.bytesPerSample = static_cast<std::uint16_t>(format.bitsPerSample / 8);
  view.encoding = format.encoding;
  // A partial frame at the end is dropped: 10 bytes of 4-byte frames make 2 frames. Null samples
  // make an empty view.
  view.frames = samples ? bytes / format.FrameBytes() : 0;
  SetFold(view);
  return true;
}

void PrefetchFrames(const SourceView& source, std::int64_t first, std::uint32_t count,
                    bool looping) {
  const std::int64_t end = source.frames;
  const std::size_t frameBytes = std::size_t{source.bytesPerSample} * source.channels;
  if (looping) {
    // The source must have at least one frame here, or the remainder divides by zero. C++ keeps
    // the dividend's sign, so with 10 frames, frame -3 gives -3 and the next line makes it 7.
    first %= end;
    if (first < 0) first += end;
  } else if (first < 0) {
    // Silent frames before the start need no memory: 256 frames from -100 become 156 from 0, and a
    // range that ends before frame 0 asks for nothing.
    if (-first >= count) return;
    count -= static_cast<std::uint32_t>(-first);
    first = 0;
  }
  // The run to the end, and for a looping voice the one from its start.
  for (int part = 0; part < 2 && count != 0 && first < end; ++part) {
    const auto run = static_cast<std::uint32_t>(std::min<std::int64_t>(count, end - first));
    const std::uint8_t* p = source.samples + static_cast<std::size_t>(first) * frameBytes;
    // The address of the run's last byte; the loop condition ensures that the run has at least one
    // frame.
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(p + run * frameBytes - 1);
    // Starts at the line holding the first byte. Stepping from the byte itself could miss the last
    // line: from address 100 to 130 the steps would be 100 and 164, passing over the line at 128.
    for (std::uintptr_t line = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{63};
         line <= last; line += 64)
      __builtin_prefetch(reinterpret_cast<const void*>(line), 0, 3);
    count -= run;
    if (!looping) return;
    // The second part starts at frame 0. Two parts are enough however large the count is, as
    // together they then cover the whole source.
    first = 0;
  }
}

// Callers use this to know which buffer DecodeAdd writes. Stereo into mono is excluded because an
// average may end in half a unit.
bool InUnits(const SourceView& source, int outChannels) {
  return source.encoding == SampleEncoding::kInteger && source.bytesPerSample <= 2 &&
         (source.channels == outChannels || source.channels == 1);
}

// Call this only for a source that InUnits accepts for the same outChannels: widths other than 1
// are read as 16-bit, and the channel layout is not checked.
MIXER_HOT_LOOP
void DecodeAddUnits(const SourceView& source, std::uint32_t first, std::uint32_t count,
                    std::int32_t* acc, int outChannels) {
  if (source.bytesPerSample == 1)
    return DecodeAddUnitsT<Stored::kU8>(source, first, count, acc, outChannels);
  return DecodeAddUnitsT<Stored::kS16>(source, first, count, acc, outChannels);
}

// Each call adds to just one of the two buffers and leaves the other alone. The format is chosen
// once per call, outside the sample loops. The frame range is not checked against the source, so
// it must lie within it.
MIXER_HOT_LOOP
void DecodeAdd(const SourceView& source, std::uint32_t first, std::uint32_t count, Fixed* fixed,
               std::int32_t* units, int outChannels) {
  const bool inUnits = InUnits(source, outChannels);
  switch (StoredOf(source)) {
    case Stored::kU8:
      if (inUnits) return DecodeAddUnitsT<Stored::kU8>(source, first, count, units, outChannels);
      return DecodeAddT<Stored::kU8>(source, first, count, fixed, outChannels);
    case Stored::kS16:
      if (inUnits) return DecodeAddUnitsT<Stored::kS16>(source, first, count, units, outChannels);
      return DecodeAddT<Stored::kS16>(source, first, count, fixed, outChannels);
    // InUnits is false for every format from here down, so there is no whole-unit path to choose.
    case Stored::kS24:
      return DecodeAddT<Stored::kS24>(source, first, count, fixed, outChannels);
    case Stored::kS32:
      return DecodeAddT<Stored::kS32>(source, first, count, fixed, outChannels);
    case Stored::kF32:
      return DecodeAddT<Stored::kF32>(source, first, count, fixed, outChannels);
  }
}

// The range must lie within the source, as the frame runs that ForEachRun passes on do.
MIXER_HOT_LOOP
void DecodePlanar(const SourceView& source, std::uint32_t first, std::uint32_t count,
                  int workChannels, float* left, float* right) {
  switch (StoredOf(source)) {
    case Stored::kU8:
      return DecodePlanarT<Stored::kU8>(source, first, count, workChannels, left, right);
    case Stored::kS16:
      return DecodePlanarT<Stored::kS16>(source, first, count, workChannels, left, right);
    case Stored::kS24:
      return DecodePlanarT<Stored::kS24>(source, first, count, workChannels, left, right);
    case Stored::kS32:
      return DecodePlanarT<Stored::kS32>(source, first, count, workChannels, left, right);
    case Stored::kF32:
      return DecodePlanarT<Stored::kF32>(source, first, count, workChannels, left, right);
  }
}

}  // namespace mixer
