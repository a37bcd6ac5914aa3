// The instruments of the background loop, each rendering one mono note to its silence.
// Frequencies in Hz, gate (how long the note is held) in seconds.
#pragma once

#include "tools/kitgen/Audio.h"
#include "tools/kitgen/Random.h"

namespace kitgen {

Mono BassNote(double hz, double gate);  // saw through a low pass that closes after the attack
Mono PadNote(double hz, double gate);   // soft saw that swells in and fades out slowly
Mono ArpNote(double hz, double gate);   // short plucked pulse
Mono ShakerHit(Random& random);         // a brush of high noise
Mono ClaveHit();                        // a dry wooden click near 2.5 kHz

}  // namespace kitgen
