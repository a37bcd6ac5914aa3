// A stereo mix that wraps around: what a note plays past the end is added to the start, so that
// the buffer loops seamlessly.
#pragma once

#include <cstddef>

#include "tools/kitgen/Audio.h"

namespace kitgen {

class LoopMix {
 public:
  explicit LoopMix(std::size_t frames);

  // Adds a mono note from frame start on, scaled by gain and placed by pan (-1 left, 1 right)
  // at equal power.
  void Add(std::size_t start, const Mono& note, double gain, double pan);

  Stereo& Sound() { return m_sound; }

 private:
  Stereo m_sound;
};

}  // namespace kitgen
