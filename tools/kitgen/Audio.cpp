// Buffer and level helpers of the kit generator.
#include "tools/kitgen/Audio.h"

#include <algorithm>
#include <cmath>

namespace kitgen {

// Turns times into buffer lengths and adjusts finished buffers in place, with 1.0 as the 0 dB
// level.
std::size_t Frames(double seconds) {
  return static_cast<std::size_t>(std::lround(seconds * kSampleRate));
}

Stereo ToStereo(const Mono& mono) { return Stereo{mono, mono}; }

void ScaleToPeak(Stereo& sound, double peakDbfs) {
  double peak = 0.0;
  for (const Mono* channel : {&sound.left, &sound.right}) {
    for (double x : *channel) peak = std::max(peak, std::fabs(x));
  }
  // Silence stays as it is; the gain would otherwise divide by zero.
  if (peak == 0.0) return;
  const double gain = std::pow(10.0, peakDbfs / 20.0) / peak;
  for (Mono* channel : {&sound.left, &sound.right}) {
    for (double& x : *channel) x *= gain;
  }
}

void FadeOutTail(Mono& sound, std::size_t frames) {
  // Without this limit a sound shorter than the fade would wrap the unsigned start.
  frames = std::min(frames, sound.size());
  const std::size_t start = sound.size() - frames;
  // Four frames are scaled by 3/4, 1/2, 1/4 and 0.
  for (std::size_t i = 0; i < frames; ++i) {
    // Reaches exactly zero on the last frame.
    sound[start + i] *= static_cast<double>(frames - 1 - i) / static_cast<double>(frames);
  }
}

}  // namespace kitgen
