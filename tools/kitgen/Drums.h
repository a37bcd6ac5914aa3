// The four drum pad sounds, mono, at full scale before the kit sets their level. Each begins on
// its first frame and ends in silence.
#pragma once

#include "tools/kitgen/Audio.h"

namespace kitgen {

Mono MakeBassDrum();     // pitch-swept sine body with a click, 0.4 s
Mono MakeSnare();        // tonal body near 200 Hz and band-passed noise, 0.25 s
Mono MakeClosedHiHat();  // bright metallic cluster, 0.08 s
Mono MakeOpenHiHat();    // the same, ringing for 0.5 s

}  // namespace kitgen
