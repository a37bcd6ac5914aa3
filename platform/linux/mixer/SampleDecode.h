// Reads a voice's frames of any source format (integer PCM or 32-bit floats) as floats in 16-bit
// units, folded into the mixer's working channels: 1 (mono), or 2 (left and right).
#pragma once

#include <cstdint>

#include "Fixed.h"
#include "PcmFormat.h"

namespace mixer {

// A voice's sample bytes and how to read them.
struct SourceView {
  const std::uint8_t* samples;
  std::uint32_t frames;          // whole frames in the sample bytes
  std::uint16_t channels;        // 1 to 8
  std::uint16_t bytesPerSample;  // integers: 1 (unsigned), 2, 3 or 4 (signed); floats: 4
  SampleEncoding encoding;
  float fold[2][8];  // left and right gains of each channel, when there are more than two
};

// Fills `view` for these sample bytes; false for a format the mixer does not play.
bool MakeSourceView(const PcmFormat& format, const std::uint8_t* samples, std::uint32_t bytes,
                    SourceView& view);

// Adds frames [first, first + count) to interleaved frames of `outChannels` (1 or 2): to `units`
// where each sample is a whole number of 16-bit units, else to `fixed` (Accumulator).
void DecodeAdd(const SourceView& source, std::uint32_t first, std::uint32_t count, Fixed* fixed,
               std::int32_t* units, int outChannels);

// Whether DecodeAdd adds a source's samples to `units`: integers of 8 or 16 bits, mono or of the
// output's channels.
bool InUnits(const SourceView& source, int outChannels);
// Adds frames [first, first + count) of such a source to interleaved frames of `outChannels`.
void DecodeAddUnits(const SourceView& source, std::uint32_t first, std::uint32_t count,
                    std::int32_t* acc, int outChannels);

// Source frames [first, first + count) as a voice plays them, in runs: a looping voice's frames
// repeat, a one-shot is silent outside them. Calls frames(offset, at, n) for n frames from source
// frame `at` on, and silence(offset, n) for n silent ones; `offset` counts from `first`.
template <typename Frames, typename Silence>
void ForEachRun(const SourceView& source, std::int64_t first, std::uint32_t count, bool looping,
                Frames frames, Silence silence) {
  const std::int64_t end = source.frames;
  std::uint32_t done = 0;
  while (done < count) {
    std::int64_t at = first + done;
    if (looping) {
      at %= end;
      if (at < 0) at += end;
    }
    std::uint32_t run = count - done;
    if (at < 0) {
      if (-at < run) run = static_cast<std::uint32_t>(-at);
      silence(done, run);
    } else if (at >= end) {
      silence(done, run);
    } else {
      if (end - at < run) run = static_cast<std::uint32_t>(end - at);
      frames(done, static_cast<std::uint32_t>(at), run);
    }
    done += run;
  }
}

// Asks for the cache lines of frames [first, first + count) ahead of their use: a looping voice's
// frames wrap around its end, a one-shot's outside its samples are none.
void PrefetchFrames(const SourceView& source, std::int64_t first, std::uint32_t count,
                    bool looping);

// Writes frames [first, first + count) as `workChannels` planes: `left` (or mono) and `right`.
void DecodePlanar(const SourceView& source, std::uint32_t first, std::uint32_t count,
                  int workChannels, float* left, float* right);

}  // namespace mixer
