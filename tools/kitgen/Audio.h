// Signals of the kit generator: the sample rate, mono and stereo buffers, level helpers.
#pragma once

#include <cstddef>
#include <vector>

namespace kitgen {

constexpr int kSampleRate = 44100;
constexpr double kPi = 3.14159265358979323846;

using Mono = std::vector<double>;

struct Stereo {
  Mono left;
  Mono right;
};

// Frames in a length of time, rounded to the nearest frame.
std::size_t Frames(double seconds);

// Seconds from the start of a buffer to frame i.
inline double Seconds(std::size_t i) { return static_cast<double>(i) / kSampleRate; }

// The same signal on both channels.
Stereo ToStereo(const Mono& mono);

// Scales both channels together so that the larger peak sits at the given level.
void ScaleToPeak(Stereo& sound, double peakDbfs);

// Ramps the last frames linearly down to silence, so that a one-shot ends at zero.
void FadeOutTail(Mono& sound, std::size_t frames);

}  // namespace kitgen
