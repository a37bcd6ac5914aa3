// The background loop: four bars in A minor at 105 beats per minute (Am, F, C, G), a synth bass
// line, a pad, an echoing arpeggio, shaker and clave. Exactly four bars of frames long.
#pragma once

#include "tools/kitgen/Audio.h"

namespace kitgen {

Stereo MakeGroove();

}  // namespace kitgen
