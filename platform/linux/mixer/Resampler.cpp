// Polyphase FIR resampling with exact rational phase steps. Eight dot products run side by side
// (4 frames of 2 channels, or 8 frames of 1) in 8-wide vectors, then one transposing reduction.
#include "Resampler.h"

#include <algorithm>
#include <cstring>

#include "HotLoop.h"

namespace mixer {
namespace {

typedef float Floats8 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Floats8 Load8(const float* p) {
  Floats8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Sums of adjacent pairs of a and b, within each half: {a0+a1, a2+a3, b0+b1, b2+b3, a4+a5, ...}.
[[gnu::always_inline]] inline Floats8 PairSums(Floats8 a, Floats8 b) {
  return __builtin_shufflevector(a, b, 0, 2, 8, 10, 4, 6, 12, 14) +
         __builtin_shufflevector(a, b, 1, 3, 9, 11, 5, 7, 13, 15);
}

// {sum of v[0], sum of v[1], ..., sum of v[7]}.
[[gnu::always_inline]] inline Floats8 Sums(const Floats8 (&v)[8]) {
  const Floats8 low = PairSums(PairSums(v[0], v[1]), PairSums(v[2], v[3]));
  const Floats8 high = PairSums(PairSums(v[4], v[5]), PairSums(v[6], v[7]));
  return __builtin_shufflevector(low, high, 0, 1, 2, 3, 8, 9, 10, 11) +
         __builtin_shufflevector(low, high, 4, 5, 6, 7, 12, 13, 14, 15);
}

// Where each output frame of a batch, those one vector computes, reads: its first source frame and
// its filter row(s).
template <int Frames>
struct FrameBatch {
  std::size_t at[Frames];
  const float* row[Frames];
  const float* next[Frames];  // the row after, for a table between whose rows the phase lies
  float blend[Frames];
};

// The dot products of the batch's frames with the filter, {frame 0 channel 0, frame 0 channel 1,
// frame 1 channel 0, ...}.
template <int Channels, bool Interpolated>
[[gnu::always_inline]] inline Floats8 DotProducts(const FrameBatch<8 / Channels>& g, int taps,
                                                  const float* left, const float* right) {
  constexpr int kFrames = 8 / Channels;
  Floats8 acc[8] = {};
  for (int k = 0; k < taps; k += 8) {
#pragma GCC unroll 8
    for (int j = 0; j < kFrames; ++j) {
      Floats8 h = Load8(g.row[j] + k);
      if constexpr (Interpolated) h += (Load8(g.next[j] + k) - h) * g.blend[j];
      acc[Channels * j] += h * Load8(left + g.at[j] + k);
      if constexpr (Channels == 2) acc[2 * j + 1] += h * Load8(right + g.at[j] + k);
    }
  }
  return Sums(acc);
}

// Adds the sums of `frames` frames to the interleaved output.
template <int Channels>
[[gnu::always_inline]] inline void AddSums(Floats8 sums, int frames, std::int32_t* __restrict out,
                                           int outChannels) {
  typedef std::int32_t Ints8 __attribute__((vector_size(32)));
  const Ints8 fixed = __builtin_convertvector(sums * kPartOne, Ints8);  // as ToPart does
  if ((Channels == 2 || outChannels == 1) && frames * Channels == 8) {
    Ints8 o;
    std::memcpy(&o, out, sizeof o);
    o += fixed;
    std::memcpy(out, &o, sizeof o);
  } else if (Channels == 2 || outChannels == 1) {
    for (int s = 0; s < frames * Channels; ++s) out[s] += fixed[s];
  } else {  // mono into both sides
    for (int s = 0; s < frames; ++s) {
      out[2 * s] += fixed[s];
      out[2 * s + 1] += fixed[s];
    }
  }
}

// Any ratio: batches of frames of any phases.
template <int Channels, bool Interpolated>
[[gnu::always_inline]] inline void ResampleAddT(const PolyphaseFilter& f, std::uint32_t phase,
                                                const float* left, const float* right,
                                                std::uint32_t count, std::int32_t* __restrict acc,
                                                int outChannels) {
  constexpr int kFrames = 8 / Channels;
  const std::uint32_t stepFrames = f.down / f.up;
  const std::uint32_t stepPhase = f.down % f.up;
  std::size_t at = 0;
  std::uint32_t i = 0;
  while (i < count) {
    std::int32_t* out = acc + static_cast<std::size_t>(i) * outChannels;
    const int frames = static_cast<int>(std::min<std::uint32_t>(kFrames, count - i));
    // Frames past `frames` repeat the last one; their sums are not used.
    FrameBatch<kFrames> g;
    std::size_t frameAt = at;
    const float* row = nullptr;
    const float* next = nullptr;
    float blend = 0.0f;
    for (int j = 0; j < kFrames; ++j) {
      if (j < frames) {
        frameAt = at;
        if constexpr (Interpolated) {
          const std::uint64_t scaled = static_cast<std::uint64_t>(phase) * f.phases;
          const int index = static_cast<int>(scaled / f.up);
          row = f.Row(index);
          next = f.Row(index + 1);
          blend = static_cast<float>(scaled % f.up) / static_cast<float>(f.up);
        } else {
          row = f.Row(static_cast<int>(phase));
        }
        at += stepFrames;
        phase += stepPhase;
        if (phase >= f.up) {
          phase -= f.up;
          ++at;
        }
      }
      g.at[j] = frameAt;
      g.row[j] = row;
      g.next[j] = next;
      g.blend[j] = blend;
    }
    AddSums<Channels>(DotProducts<Channels, Interpolated>(g, f.taps, left, right), frames, out,
                      outChannels);
    i += static_cast<std::uint32_t>(frames);
  }
}

template <int Channels>
[[gnu::always_inline]] inline void ResampleAddChannels(const PolyphaseFilter& f,
                                                       std::uint32_t phase, const float* left,
                                                       const float* right, std::uint32_t count,
                                                       std::int32_t* acc, int outChannels) {
  if (f.interpolated) {
    ResampleAddT<Channels, true>(f, phase, left, right, count, acc, outChannels);
  } else {
    ResampleAddT<Channels, false>(f, phase, left, right, count, acc, outChannels);
  }
}

}  // namespace

SourceTime Advance(const PolyphaseFilter& filter, SourceTime t, std::uint64_t outputFrames) {
  const std::uint64_t total = t.phase + outputFrames * filter.down;
  return {t.frame + static_cast<std::int64_t>(total / filter.up),
          static_cast<std::uint32_t>(total % filter.up)};
}

SourceTime OnGrid(const PolyphaseFilter& filter, SourceTime t, std::uint64_t frame) {
  const std::uint64_t up = filter.up;
  const auto grid = static_cast<std::uint32_t>((frame % up) * filter.down % up);
  // t is t.frame + t.phase / up: the grid's phase one frame back when more than half a frame
  // behind it, one frame on when half a frame or more ahead of it, else in the same frame.
  const std::int64_t twice = 2 * (static_cast<std::int64_t>(grid) - t.phase);
  std::int64_t at = t.frame;
  if (twice > static_cast<std::int64_t>(up)) {
    --at;
  } else if (twice <= -static_cast<std::int64_t>(up)) {
    ++at;
  }
  return {at, grid};
}

std::uint32_t WindowFrames(const PolyphaseFilter& filter, SourceTime t,
                           std::uint32_t outputFrames) {
  const SourceTime last = Advance(filter, t, outputFrames - 1);
  return static_cast<std::uint32_t>(last.frame - t.frame) + static_cast<std::uint32_t>(filter.taps);
}

MIXER_HOT_LOOP
void ResampleAdd(const PolyphaseFilter& filter, std::uint32_t phase, const float* left,
                 const float* right, int workChannels, std::uint32_t count, std::int32_t* acc,
                 int outChannels) {
  if (workChannels == 2) {
    ResampleAddChannels<2>(filter, phase, left, right, count, acc, outChannels);
  } else {
    ResampleAddChannels<1>(filter, phase, left, right, count, acc, outChannels);
  }
}

}  // namespace mixer
