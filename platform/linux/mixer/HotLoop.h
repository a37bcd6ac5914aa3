// Marks the mixer's inner loops: built once for every x86-64 and once for AVX2 with FMA, picked at
// load. ThreadSanitizer instruments the loader's chooser, which then runs before its runtime and
// crashes: those builds keep the one loop for every x86-64.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define MIXER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIXER_THREAD_SANITIZER 1
#endif
#endif

#if defined(__x86_64__) && !defined(MIXER_THREAD_SANITIZER)
#define MIXER_HOT_LOOP __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define MIXER_HOT_LOOP
#endif
