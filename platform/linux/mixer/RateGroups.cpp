// A group's sums are turned into doubles, one plane per channel, and filtered. Up by a whole
// factor, phase by phase: each vector lane a consecutive source frame, so that a tap is one
// multiply-add for four frames. Any other ratio four output frames at a time, each vector four
// consecutive taps.
#include "RateGroups.h"

#include <algorithm>
#include <cstring>

#include "HotLoop.h"
#include "Resampler.h"

namespace mixer {
namespace {

typedef double Doubles4 __attribute__((vector_size(32)));
constexpr int kLanes = 4;
// Source frames filtered at once up by a whole factor, and output frames at once otherwise: four
// vectors, so that four sums are under way at once.
constexpr std::uint32_t kStride = 4 * kLanes;
constexpr int kAtOnce = 4;

// The sums of 4096 voices of full scale are within 2^27, and a row's taps (PolyphaseFilter::
// peakGain, about 1.1 up and 2 down, below 3.9 in the groups) within 4 * 2^kExactTapFractionBits
// all told: every product and partial sum is a whole number below 2^53, exact in a double, in
// whatever order it is summed.
static_assert(kFixedFractionBits == kExactTapFractionBits, "a row's sums are in fixed point");

// A group's source frames as doubles, one plane per channel: its window, then zeros for the
// vectors that read up to kStride frames past it.
struct Planes {
  double samples[2][kGroupWindowFrames + kStride];
};

// Up by a whole factor: output frame n of the group is source frame (phase + n) / up through row
// (phase + n) % up.
MIXER_HOT_LOOP
void FilterWholeFactor(const PolyphaseFilter& f, std::uint32_t phase, std::uint32_t frames,
                       const Planes& planes, Fixed* __restrict out, int channels) {
  const std::uint32_t sources = (phase + frames - 1) / f.up + 1;
  for (int c = 0; c < channels; ++c) {
    const double* __restrict x = planes.samples[c];
    for (std::uint32_t q = 0; q < f.up; ++q) {
      const double* __restrict row = f.ExactRow(static_cast<int>(q));
      for (std::uint32_t i = 0; i < sources; i += kStride) {
        Doubles4 acc[kStride / kLanes] = {};
        for (int k = 0; k < f.taps; ++k) {
          const double h = row[k];
#pragma GCC unroll 4
          for (std::uint32_t v = 0; v < kStride / kLanes; ++v) {
            Doubles4 samples;
            std::memcpy(&samples, x + i + v * kLanes + k, sizeof samples);
            acc[v] += h * samples;
          }
        }
#pragma GCC unroll 16
        for (std::uint32_t l = 0; l < kStride; ++l) {
          // The output frame of source frame i + l at this phase, if the group plays it.
          const std::int64_t n = static_cast<std::int64_t>(i + l) * f.up + q - phase;
          if (n >= 0 && n < frames)
            out[n * channels + c] += static_cast<Fixed>(acc[l / kLanes][l % kLanes]);
        }
      }
    }
  }
}

// Any ratio: output frame n of the group reads from source frame (phase + n * down) / up of its
// window on, through row (phase + n * down) % up.
MIXER_HOT_LOOP
void FilterAnyRatio(const PolyphaseFilter& f, std::uint32_t phase, std::uint32_t frames,
                    const Planes& planes, Fixed* __restrict out, int channels) {
  for (int c = 0; c < channels; ++c) {
    const double* __restrict x = planes.samples[c];
    std::uint32_t at = 0;  // the source frame and phase of output frame n
    std::uint32_t p = phase;
    for (std::uint32_t n = 0; n < frames; n += kAtOnce) {
      // Frames past `frames` repeat the last one; their sums are not used.
      const double* rows[kAtOnce];
      const double* samples[kAtOnce];
      for (std::uint32_t j = 0; j < kAtOnce; ++j) {
        rows[j] = f.ExactRow(static_cast<int>(p));
        samples[j] = x + at;
        if (n + j + 1 < frames) {
          p += f.down;
          at += p / f.up;
          p %= f.up;
        }
      }
      Doubles4 acc[kAtOnce] = {};
      for (int k = 0; k < f.taps; k += kLanes) {
#pragma GCC unroll 4
        for (int j = 0; j < kAtOnce; ++j) {
          Doubles4 h, s;
          std::memcpy(&h, rows[j] + k, sizeof h);
          std::memcpy(&s, samples[j] + k, sizeof s);
          acc[j] += h * s;
        }
      }
      for (std::uint32_t j = 0; j < kAtOnce && n + j < frames; ++j) {
        const double sum = (acc[j][0] + acc[j][1]) + (acc[j][2] + acc[j][3]);
        out[(n + j) * channels + c] += static_cast<Fixed>(sum);
      }
    }
  }
}

}  // namespace

RateGroups::RateGroups() = default;

void RateGroups::Add(const PolyphaseFilter& filter, std::uint32_t phase, std::uint32_t frames,
                     const SourceView& source, std::int64_t first, bool looping, Fixed* out,
                     int channels) {
  Group* g = nullptr;
  for (int i = 0; i < used_ && !g; ++i) {
    Group& candidate = groups_[i];
    if (candidate.filter == &filter && candidate.phase == phase && candidate.frames == frames)
      g = &candidate;
  }
  if (!g) {
    if (used_ == kGroups) Filter(groups_[--used_], out, channels);
    g = &groups_[used_++];
    g->filter = &filter;
    g->phase = phase;
    g->frames = frames;
    g->window = WindowFrames(filter, {0, phase}, frames);
  }
  ForEachRun(
      source, first, g->window, looping,
      [&](std::uint32_t offset, std::uint32_t at, std::uint32_t n) {
        DecodeAddUnits(source, at, n, g->sums + static_cast<std::size_t>(offset) * channels,
                       channels);
      },
      [](std::uint32_t, std::uint32_t) {});
}

void RateGroups::Flush(Fixed* out, int channels) {
  for (int i = 0; i < used_; ++i) Filter(groups_[i], out, channels);
  used_ = 0;
}

void RateGroups::Filter(Group& g, Fixed* out, int channels) {
  Planes planes;
  for (std::uint32_t j = 0; j < g.window; ++j) {
    for (int c = 0; c < channels; ++c) {
      planes.samples[c][j] = g.sums[j * channels + c];
      g.sums[j * channels + c] = 0;
    }
  }
  if (g.filter->down == 1) {
    for (int c = 0; c < channels; ++c) std::fill_n(planes.samples[c] + g.window, kStride, 0.0);
    FilterWholeFactor(*g.filter, g.phase, g.frames, planes, out, channels);
  } else {
    FilterAnyRatio(*g.filter, g.phase, g.frames, planes, out, channels);
  }
  g.filter = nullptr;
}

}  // namespace mixer
