// Marks the mixer's inner loops: built once for every x86-64 and once for AVX2 with FMA, picked at load.
#pragma once

#if defined(__x86_64__)
#define MIXER_HOT_LOOP __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define MIXER_HOT_LOOP
#endif
