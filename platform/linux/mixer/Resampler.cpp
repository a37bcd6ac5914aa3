// Polyphase FIR resampling with exact rational phase steps; 8-wide dot products.
#include "Resampler.h"

#include <cstring>

#include "HotLoop.h"

namespace mixer {
namespace {

typedef float Floats8 __attribute__((vector_size(32)));

inline Floats8 Load8(const float* p) {
  Floats8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline float Sum8(Floats8 v) {
  float s = 0.0f;
  for (int i = 0; i < 8; ++i) s += v[i];
  return s;
}

// The filter row for `phase`: exact, or blended from the two table rows around it.
struct Taps {
  const float* row;
  const float* next;  // null when `row` is exact
  float blend;
};

inline Taps TapsFor(const PolyphaseFilter& f, std::uint32_t phase) {
  if (!f.interpolated) return {f.Row(static_cast<int>(phase)), nullptr, 0.0f};
  const std::uint64_t scaled = static_cast<std::uint64_t>(phase) * f.phases;
  const int index = static_cast<int>(scaled / f.up);
  const float blend = static_cast<float>(scaled % f.up) / static_cast<float>(f.up);
  return {f.Row(index), f.Row(index + 1), blend};
}

inline void Dot(const Taps& t, int taps, const float* x, float& out) {
  Floats8 acc = {};
  if (!t.next) {
    for (int k = 0; k < taps; k += 8) acc += Load8(t.row + k) * Load8(x + k);
  } else {
    for (int k = 0; k < taps; k += 8) {
      const Floats8 a = Load8(t.row + k);
      acc += (a + (Load8(t.next + k) - a) * t.blend) * Load8(x + k);
    }
  }
  out = Sum8(acc);
}

inline void Dot2(const Taps& t, int taps, const float* x, const float* y, float& outX, float& outY) {
  Floats8 accX = {}, accY = {};
  if (!t.next) {
    for (int k = 0; k < taps; k += 8) {
      const Floats8 h = Load8(t.row + k);
      accX += h * Load8(x + k);
      accY += h * Load8(y + k);
    }
  } else {
    for (int k = 0; k < taps; k += 8) {
      const Floats8 a = Load8(t.row + k);
      const Floats8 h = a + (Load8(t.next + k) - a) * t.blend;
      accX += h * Load8(x + k);
      accY += h * Load8(y + k);
    }
  }
  outX = Sum8(accX);
  outY = Sum8(accY);
}

}  // namespace

SourceTime Advance(const PolyphaseFilter& filter, SourceTime t, std::uint64_t outputFrames) {
  const std::uint64_t total = t.phase + outputFrames * filter.down;
  return {t.frame + static_cast<std::int64_t>(total / filter.up),
          static_cast<std::uint32_t>(total % filter.up)};
}

std::uint32_t WindowFrames(const PolyphaseFilter& filter, SourceTime t, std::uint32_t outputFrames) {
  const SourceTime last = Advance(filter, t, outputFrames - 1);
  return static_cast<std::uint32_t>(last.frame - t.frame) + static_cast<std::uint32_t>(filter.taps);
}

MIXER_HOT_LOOP
void ResampleAdd(const PolyphaseFilter& filter, std::uint32_t phase, const float* left,
                 const float* right, int workChannels, std::uint32_t count, float* acc,
                 int outChannels) {
  const std::uint32_t stepFrames = filter.down / filter.up;
  const std::uint32_t stepPhase = filter.down % filter.up;
  const int taps = filter.taps;
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const Taps t = TapsFor(filter, phase);
    if (workChannels == 2) {
      float l, r;
      Dot2(t, taps, left + at, right + at, l, r);
      acc[2 * i] += l;
      acc[2 * i + 1] += r;
    } else {
      float m;
      Dot(t, taps, left + at, m);
      if (outChannels == 2) {
        acc[2 * i] += m;
        acc[2 * i + 1] += m;
      } else {
        acc[i] += m;
      }
    }
    at += stepFrames;
    phase += stepPhase;
    if (phase >= filter.up) {
      phase -= filter.up;
      ++at;
    }
  }
}

}  // namespace mixer
