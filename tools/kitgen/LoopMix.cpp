// The wrap-around mix of the background loop.
#include "tools/kitgen/LoopMix.h"

#include <cmath>

namespace kitgen {

// Sums notes into two channels of equal length, taking each frame index modulo that length, which
// must not be zero once a note has samples.
LoopMix::LoopMix(std::size_t frames) : m_sound{Mono(frames), Mono(frames)} {}

void LoopMix::Add(std::size_t start, const Mono& note, double gain, double pan) {
  // Pan -1 to 1 becomes an angle from 0 to pi/2; pan 0 gives each side 0.707 of the gain.
  const double angle = (pan + 1.0) * kPi / 4.0;
  const double left = gain * std::cos(angle);
  const double right = gain * std::sin(angle);
  const std::size_t frames = m_sound.left.size();
  for (std::size_t i = 0; i < note.size(); ++i) {
    const std::size_t at = (start + i) % frames;
    m_sound.left[at] += left * note[i];
    m_sound.right[at] += right * note[i];
  }
}

}  // namespace kitgen
