// Up by a whole factor Up: output frame q * Up + p is source frame q through the filter row of
// phase p. A group is W consecutive source frames in the lanes of one vector (8 with AVX2, 16 with
// AVX-512), so that each tap is one multiply-add for W frames of one phase and channel, every
// source load serves all phases, and the sums leave in frame order after a few shuffles.
#include "WholeFactor.h"

#include <algorithm>
#include <cstring>

#include "HotLoop.h"

namespace mixer {
namespace {

typedef float Floats8 __attribute__((vector_size(32)));
typedef float Floats16 __attribute__((vector_size(64)));

template <typename V>
constexpr int kLanes = sizeof(V) / sizeof(float);

// A vector's lanes in fixed point.
template <typename V>
struct FixedLanes {
  typedef std::int32_t Type __attribute__((vector_size(sizeof(V))));
};

// Adds the lanes of `v` to the samples at `out`, floats or fixed point.
template <typename T, typename V>
[[gnu::always_inline]] inline void AddLanes(T* __restrict out, V v) {
  V o;
  std::memcpy(&o, out, sizeof o);
  o += v;
  std::memcpy(out, &o, sizeof o);
}

// The lanes as the sums take them: fixed point is made before the lanes are put in frame order,
// once for each sum of a mono source that goes to both sides.
template <typename V>
[[gnu::always_inline]] inline V ForSums(V v, float*) {
  return v;
}
template <typename V>
[[gnu::always_inline]] inline typename FixedLanes<V>::Type ForSums(V v, std::int32_t*) {
  return __builtin_convertvector(v * kFixedOne, typename FixedLanes<V>::Type);
}

[[gnu::always_inline]] inline float Contribution(float v, float*) { return v; }
[[gnu::always_inline]] inline std::int32_t Contribution(float v, std::int32_t*) {
  return ToFixed(v);
}

template <typename V>
[[gnu::always_inline]] inline V Load(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Keeps a loaded vector in a register. GCC would read it from memory again in every
// multiply-add that uses it, and reads that cross a cache line, as most of these do, are what the
// loop waits on. Only the 16-lane build is sure to hold a vector in one register; Clang checks
// the constraint before it knows that, and it is left to Clang's own choice.
template <typename V>
[[gnu::always_inline]] inline V InRegister(V v) {
#if !defined(__clang__)
  if constexpr (sizeof(V) == 64) asm("" : "+v"(v));
#endif
  return v;
}

// {a0, b0, a1, b1, ...} from the low halves of a and b; ZipHigh from the high halves. Vectors of
// 8 or 16 floats or 32-bit integers.
template <typename V>
[[gnu::always_inline]] inline V ZipLow(V a, V b) {
  if constexpr (sizeof(V) == 32) {
    return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
  } else {
    return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  }
}
template <typename V>
[[gnu::always_inline]] inline V ZipHigh(V a, V b) {
  if constexpr (sizeof(V) == 32) {
    return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
  } else {
    return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15,
                                   31);
  }
}

// S streams, one vector each, in interleaved order: value i of stream s goes to place i * S + s.
// log2(S) perfect shuffles.
template <typename V, int S>
[[gnu::always_inline]] inline void Interleave(V (&v)[S]) {
  for (int level = 1; level < S; level *= 2) {
    V w[S];
#pragma GCC unroll 4
    for (int i = 0; i < S / 2; ++i) {
      w[2 * i] = ZipLow(v[i], v[i + S / 2]);
      w[2 * i + 1] = ZipHigh(v[i], v[i + S / 2]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < S; ++i) v[i] = w[i];
  }
}

// Adds the group's Up * W output frames, from phase 0 at source frame `at`, to `out`.
template <typename V, int Channels, int OutChannels, int Up, typename T>
[[gnu::always_inline]] inline void AddGroup(const PolyphaseFilter& f, std::size_t at,
                                            const float* left, const float* right,
                                            T* __restrict out) {
  constexpr int kSums = Up * Channels;
  // Each sum split over alternate taps, so that eight sums are under way at once.
  constexpr int kSplit = kSums >= 8 ? 1 : 8 / kSums;
  V acc[kSplit][kSums] = {};
  const float* row[Up];
#pragma GCC unroll 4
  for (int p = 0; p < Up; ++p) row[p] = f.Row(p);
  for (int k = 0; k < f.taps; k += kSplit) {
#pragma GCC unroll 8
    for (int j = 0; j < kSplit; ++j) {
      const V x = InRegister(Load<V>(left + at + k + j));
      V y = {};
      if constexpr (Channels == 2) y = InRegister(Load<V>(right + at + k + j));
#pragma GCC unroll 4
      for (int p = 0; p < Up; ++p) {
        const float h = row[p][k + j];
        acc[j][Channels * p] += h * x;
        if constexpr (Channels == 2) acc[j][2 * p + 1] += h * y;
      }
    }
  }
  // Values in frame order: phase by phase, within a phase channel by channel (a mono source
  // into both sides of a stereo output).
  using Lanes = decltype(ForSums(V{}, out));
  Lanes sums[kSums];
#pragma GCC unroll 8
  for (int sum = 0; sum < kSums; ++sum) {
    V total = acc[0][sum];
#pragma GCC unroll 8
    for (int j = 1; j < kSplit; ++j) total += acc[j][sum];
    sums[sum] = ForSums(total, out);
  }
  Lanes v[Up * OutChannels];
#pragma GCC unroll 8
  for (int s = 0; s < Up * OutChannels; ++s) v[s] = sums[Channels == 2 ? s : s / OutChannels];
  Interleave(v);
#pragma GCC unroll 8
  for (int s = 0; s < Up * OutChannels; ++s) AddLanes(out + kLanes<V> * s, v[s]);
}

// A group that starts at another phase, or that the count cuts, is made whole in a scratch block
// and only its frames in range are added, so that every frame is the same sum however Render calls
// split; the frames past the count are kept in `rest`.
template <typename V, int Channels, int OutChannels, int Up, typename T>
[[gnu::always_inline]] inline void AddFrames(const PolyphaseFilter& f, std::uint32_t phase,
                                             const float* left, const float* right,
                                             std::uint32_t count, T* __restrict acc,
                                             GroupRest& rest) {
  constexpr std::uint32_t kGroupFrames = kLanes<V> * Up;
  static_assert(kGroupFrames <= kMaxGroupFrames);
  std::size_t at = 0;
  std::uint32_t first = phase;  // the place of the next frame in its group
  std::uint32_t i = 0;
  while (i < count) {
    T* out = acc + static_cast<std::size_t>(i) * OutChannels;
    const std::uint32_t frames = std::min(kGroupFrames - first, count - i);
    if (frames == kGroupFrames) {
      AddGroup<V, Channels, OutChannels, Up>(f, at, left, right, out);
    } else {
      float group[kGroupFrames * OutChannels] = {};
      AddGroup<V, Channels, OutChannels, Up>(f, at, left, right, group);
      for (std::uint32_t k = 0; k < frames * OutChannels; ++k)
        out[k] += Contribution(group[first * OutChannels + k], out);
      const std::uint32_t end = first + frames;
      if (end < kGroupFrames) {
        rest.frames = kGroupFrames - end;
        rest.first = 0;
        std::memcpy(rest.samples, group + end * OutChannels,
                    sizeof(float) * rest.frames * OutChannels);
      }
    }
    i += frames;
    at += kLanes<V>;
    first = 0;
  }
}

template <typename V, typename T>
[[gnu::always_inline]] inline void AddAnyLayout(const PolyphaseFilter& f, std::uint32_t phase,
                                                const float* left, const float* right,
                                                int workChannels, std::uint32_t count, T* acc,
                                                int outChannels, GroupRest& rest) {
  const bool monoIntoStereo = workChannels == 1 && outChannels == 2;
  if (f.up == 2) {
    if (workChannels == 2) return AddFrames<V, 2, 2, 2>(f, phase, left, right, count, acc, rest);
    if (monoIntoStereo) return AddFrames<V, 1, 2, 2>(f, phase, left, right, count, acc, rest);
    return AddFrames<V, 1, 1, 2>(f, phase, left, right, count, acc, rest);
  }
  if (workChannels == 2) return AddFrames<V, 2, 2, 4>(f, phase, left, right, count, acc, rest);
  if (monoIntoStereo) return AddFrames<V, 1, 2, 4>(f, phase, left, right, count, acc, rest);
  return AddFrames<V, 1, 1, 4>(f, phase, left, right, count, acc, rest);
}

#if defined(__x86_64__)
// Twice the lanes where the processor has AVX-512.
template <typename T>
__attribute__((target("arch=x86-64-v4"))) void AddWide(const PolyphaseFilter& f,
                                                      std::uint32_t phase, const float* left,
                                                      const float* right, int workChannels,
                                                      std::uint32_t count, T* acc,
                                                      int outChannels, GroupRest& rest) {
  AddAnyLayout<Floats16>(f, phase, left, right, workChannels, count, acc, outChannels, rest);
}
template void AddWide(const PolyphaseFilter&, std::uint32_t, const float*, const float*, int,
                      std::uint32_t, float*, int, GroupRest&);
template void AddWide(const PolyphaseFilter&, std::uint32_t, const float*, const float*, int,
                      std::uint32_t, std::int32_t*, int, GroupRest&);

// The AVX-512 parts of x86-64-v4, named one by one for every compiler; the rest of it is v3's.
bool HasWideVectors() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx2") &&
                          __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2");
  return has;
}
#endif

template <typename T>
void WholeFactorAdd(const PolyphaseFilter& filter, std::uint32_t phase, const float* left,
                    const float* right, int workChannels, std::uint32_t count, T* acc,
                    int outChannels, GroupRest& rest) {
#if defined(__x86_64__)
  if (HasWideVectors()) {
    return AddWide(filter, phase, left, right, workChannels, count, acc, outChannels, rest);
  }
#endif
  ResampleWholeFactorAddNarrow(filter, phase, left, right, workChannels, count, acc, outChannels,
                               rest);
}

template <typename T>
[[gnu::always_inline]] inline std::uint32_t TakeRestT(GroupRest& rest, std::uint32_t count,
                                                      T* __restrict acc, int outChannels) {
  const std::uint32_t frames = std::min(count, rest.frames);
  const float* __restrict kept = rest.samples + static_cast<std::size_t>(rest.first) * outChannels;
  for (std::uint32_t k = 0; k < frames * outChannels; ++k) acc[k] += Contribution(kept[k], acc);
  rest.first += frames;
  rest.frames -= frames;
  return frames;
}

}  // namespace

MIXER_HOT_LOOP
void ResampleWholeFactorAddNarrow(const PolyphaseFilter& filter, std::uint32_t phase,
                                  const float* left, const float* right, int workChannels,
                                  std::uint32_t count, float* acc, int outChannels,
                                  GroupRest& rest) {
  AddAnyLayout<Floats8>(filter, phase, left, right, workChannels, count, acc, outChannels, rest);
}

MIXER_HOT_LOOP
void ResampleWholeFactorAddNarrow(const PolyphaseFilter& filter, std::uint32_t phase,
                                  const float* left, const float* right, int workChannels,
                                  std::uint32_t count, std::int32_t* acc, int outChannels,
                                  GroupRest& rest) {
  AddAnyLayout<Floats8>(filter, phase, left, right, workChannels, count, acc, outChannels, rest);
}

void ResampleWholeFactorAdd(const PolyphaseFilter& filter, std::uint32_t phase, const float* left,
                            const float* right, int workChannels, std::uint32_t count, float* acc,
                            int outChannels, GroupRest& rest) {
  WholeFactorAdd(filter, phase, left, right, workChannels, count, acc, outChannels, rest);
}

void ResampleWholeFactorAdd(const PolyphaseFilter& filter, std::uint32_t phase, const float* left,
                            const float* right, int workChannels, std::uint32_t count, std::int32_t* acc,
                            int outChannels, GroupRest& rest) {
  WholeFactorAdd(filter, phase, left, right, workChannels, count, acc, outChannels, rest);
}

MIXER_HOT_LOOP
std::uint32_t TakeRest(GroupRest& rest, std::uint32_t count, float* __restrict acc,
                       int outChannels) {
  return TakeRestT(rest, count, acc, outChannels);
}

MIXER_HOT_LOOP
std::uint32_t TakeRest(GroupRest& rest, std::uint32_t count, std::int32_t* __restrict acc,
                       int outChannels) {
  return TakeRestT(rest, count, acc, outChannels);
}

}  // namespace mixer
