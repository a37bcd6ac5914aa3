// What the PipeWire output decides with no server: the format it offers the graph, the frames it
// renders in a cycle, and the cycles the graph ran without it.
#pragma once

#include <cstdint>

#include <spa/param/audio/raw.h>

#include "linux/mixer/PcmFormat.h"

namespace audio {

// The period the stream asks the graph for. The graph runs at the shortest period its nodes ask
// for, so this is the stream's whole latency beside the sink's own: 64 frames broke the music
// on these machines, whose timers wake late (README, "PipeWire").
constexpr std::uint32_t kQuantumFrames = 128;

// The mixer's output format as PipeWire names it (SPA's S16 is the machine's byte order), mono or
// front left and right; false for a format the mixer does not write.
bool ToPipeWireInfo(const mixer::PcmFormat& format, spa_audio_info_raw* info);

// The frames a cycle renders: what the graph asked for (`requested`, 0 when it did not say: the
// period asked for), no more than the buffer's `maxBytes` hold.
std::uint32_t FramesToRender(std::uint64_t requested, std::uint32_t maxBytes,
                             std::uint32_t frameBytes);

// The graph's position (its ticks, at the graph's rate) moves on by each cycle's period; where it
// moved on further since the last render, the graph ran those cycles without this stream's sound
// (its thread woken too late) and the sink played silence in its place. A stream at another rate
// than the graph's is resampled, and its cycles' frames stand for the period only to within a
// frame or so of the stream's: that much is no miss.
class GraphCycles {
 public:
  // The graph, at `graphRate`, is at `ticks` as `frames` at `streamRate` are rendered: returns the
  // graph's frames it ran without the stream since the last render.
  std::uint64_t Rendered(std::uint64_t ticks, std::uint32_t graphRate, std::uint32_t frames,
                         std::uint32_t streamRate);
  // The stream is on another graph's clock (it moved): the next render has nothing to compare.
  void Forget() { next_ = 0; }

 private:
  std::uint64_t next_ = 0;  // 0: no render yet
  std::uint64_t slack_ = 0;
};

}  // namespace audio
