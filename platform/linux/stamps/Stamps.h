// The times of each step of a sound's way through our layer, from the key event to the write to
// the sound server, on CLOCK_MONOTONIC (the clock of the test card's capture), for the latency
// budget the end-to-end suite draws up (docs/benchmarks.md). Off unless TDS_STAMPS names a file;
// then kept in memory and written there as the program ends. Off, a stamp is one test of a flag.
#pragma once

#include <cstdint>

namespace stamps {

enum class Step : std::uint8_t {
  // A key-down read from the window system; value: its virtual-key code.
  kKeyEvent,
  // That key-down taken from the queue by the program; value: the code.
  kKeyTaken,
  // A secondary buffer's Play.
  kPlay,
  // The output's thread woken to rewrite its queue.
  kWoken,
  // The calls made so far taken for a rewrite; value: microseconds ahead of the playing frame.
  kRewound,
  // A rewrite, or a graph cycle's block, rendered; value: frames.
  kRendered,
  // A rewrite written to the server; value: frames.
  kWritten,
  // The stream's turn in a graph cycle; value: the cycle's start, in ns.
  kCycle,
};

// Set once, before main, from TDS_STAMPS.
extern const bool g_on;

void Record(Step step, std::int64_t value);

inline void Stamp(Step step, std::int64_t value = 0) {
  if (__builtin_expect(g_on, false)) Record(step, value);
}

}  // namespace stamps
