// A block's voices, each by its path. The float-resampled parts are summed in 32 bits and moved
// into the fixed-point sums before their known peaks could overflow them.
#include "BlockMixer.h"

#include <algorithm>
#include <limits>

#include "BlockFrames.h"
#include "Resampler.h"
#include "SampleDecode.h"

namespace mixer {
namespace {

// Voices whose samples for a block are asked for ahead of their mixing: with thousands of voices
// each in its own memory, their reads would otherwise wait on the memory one voice after another.
constexpr int kPrefetchVoices = 4;
// Decoded source frames the resampler can read for one piece of a block.
constexpr std::uint32_t kWindowFrames = 16384;

// The most a voice through `filter` adds to a sample of the resampled sums: its peak gain on a
// full-scale source, with a margin for the float rounding of its sums.
std::int64_t ResampledPeak(const PolyphaseFilter& filter) {
  return static_cast<std::int64_t>(static_cast<double>(filter.peakGain) * 1.01 * 32768.0 *
                                   kPartOne) +
         1;
}
constexpr std::int64_t kResampledRoom = std::numeric_limits<std::int32_t>::max();

// Whether the voice is summed exactly into its rate's groups.
bool InGroups(const Voice& v, int channels) {
  return v.filter && InRateGroups(*v.filter) && InUnits(v.source, channels);
}

}  // namespace

BlockMixer::BlockMixer(VoiceTable& voices)
    : voices_(voices),
      fixed_(kBlockFrames * 2),
      units_(kBlockFrames * 2),
      resampled_(kBlockFrames * 2),
      block_{fixed_.data(), units_.data(), resampled_.data()},
      left_(kWindowFrames),
      right_(kWindowFrames) {}

void BlockMixer::MixAll(std::uint32_t frames, int channels, Fixed* sums) {
  std::int64_t room = kResampledRoom;  // what the resampled sums can still take
  const int used = voices_.SlotsUsed();
  int ahead = 0;
  const auto prefetchNext = [&] {
    while (ahead < used && !voices_.Slot(ahead).playing) ++ahead;
    if (ahead < used) Prefetch(voices_.Slot(ahead++), frames);
  };
  for (int k = 0; k < kPrefetchVoices; ++k) prefetchNext();
  for (int i = 0; i < used; ++i) {
    Voice& v = voices_.Slot(i);
    if (!v.playing) continue;
    prefetchNext();
    if (v.filter && !InGroups(v, channels)) {
      const std::int64_t peak = ResampledPeak(*v.filter);
      if (peak > room) {
        FlushResampled(block_, frames * channels);
        room = kResampledRoom;
      }
      room -= peak;
    }
    MixVoice(v, frames, channels);
  }
  MoveBlockInto(sums, frames, channels, SumInto::kStore);
}

void BlockMixer::MixOne(Voice& v, std::uint32_t frames, int channels, SumInto how, Fixed* sums) {
  MixVoice(v, frames, channels);
  MoveBlockInto(sums, frames, channels, how);
}

void BlockMixer::MoveBlockInto(Fixed* sums, std::uint32_t frames, int channels, SumInto how) {
  groups_.Flush(block_.fixed, channels);
  MoveBlock(block_, frames * channels, how, sums);
}

void BlockMixer::Prefetch(const Voice& v, std::uint32_t frames) const {
  if (v.filter) {
    PrefetchFrames(v.source, v.time.frame - (v.filter->taps / 2 - 1),
                   WindowFrames(*v.filter, v.time, frames), v.looping);
  } else {
    PrefetchFrames(v.source, v.time.frame, frames, v.looping);
  }
}

void BlockMixer::MixVoice(Voice& v, std::uint32_t frames, int channels) {
  if (InGroups(v, channels)) {
    MixGrouped(v, frames, channels);
  } else if (v.filter) {
    MixResampled(v, frames, channels);
  } else {
    MixAtRate(v, frames, channels);
  }
}

void BlockMixer::MixAtRate(Voice& v, std::uint32_t frames, int channels) {
  const std::uint32_t end = v.source.frames;
  std::uint32_t done = 0;
  while (done < frames && v.playing) {
    auto at = static_cast<std::uint32_t>(v.time.frame);
    if (at >= end) {
      if (!v.looping) {
        voices_.StopAtEnd(v);
        break;
      }
      at = 0;
    }
    const std::uint32_t run = std::min(frames - done, end - at);
    const std::size_t offset = static_cast<std::size_t>(done) * channels;
    DecodeAdd(v.source, at, run, block_.fixed + offset, block_.units + offset, channels);
    done += run;
    at += run;
    v.time.frame = at;
    if (at == end) {
      if (v.looping) {
        v.time.frame = 0;
      } else {
        voices_.StopAtEnd(v);
      }
    }
  }
}

// Decodes source frames [first, first + count): a looping voice repeats its frames, a one-shot is
// silent outside them.
void BlockMixer::DecodeWindow(const Voice& v, std::int64_t first, std::uint32_t count,
                              int workChannels) {
  ForEachRun(
      v.source, first, count, v.looping,
      [&](std::uint32_t offset, std::uint32_t at, std::uint32_t n) {
        DecodePlanar(v.source, at, n, workChannels, left_.data() + offset, right_.data() + offset);
      },
      [&](std::uint32_t offset, std::uint32_t n) {
        std::fill_n(left_.data() + offset, n, 0.0f);
        if (workChannels == 2) std::fill_n(right_.data() + offset, n, 0.0f);
      });
}

std::uint32_t BlockMixer::FramesToPlay(const Voice& v, std::uint32_t frames) const {
  if (v.looping) return frames;
  const PolyphaseFilter& f = *v.filter;
  const std::uint64_t ahead =
      static_cast<std::uint64_t>(v.source.frames - v.time.frame) * f.up - v.time.phase;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, (ahead + f.down - 1) / f.down));
}

void BlockMixer::MoveOn(Voice& v, std::uint32_t frames) {
  v.time = Advance(*v.filter, v.time, frames);
  if (v.looping) {
    v.time.frame %= v.source.frames;
  } else if (v.time.frame >= v.source.frames) {
    voices_.StopAtEnd(v);
  }
}

void BlockMixer::MixResampled(Voice& v, std::uint32_t frames, int channels) {
  const PolyphaseFilter& f = *v.filter;
  const int workChannels = (v.source.channels == 1 || channels == 1) ? 1 : 2;
  const std::int64_t end = v.source.frames;
  // Output frames whose window fits the decoded-source buffer.
  const std::uint64_t fit =
      (static_cast<std::uint64_t>(kWindowFrames - f.taps - 1) * f.up) / f.down + 1;
  const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlockFrames, fit));
  std::uint32_t done = 0;
  while (done < frames && v.playing) {
    if (!v.looping && v.time.frame >= end) {
      voices_.StopAtEnd(v);
      break;
    }
    const std::uint32_t count = FramesToPlay(v, std::min(frames - done, piece));
    std::int32_t* at = block_.resampled + static_cast<std::size_t>(done) * channels;
    DecodeWindow(v, v.time.frame - (f.taps / 2 - 1), WindowFrames(f, v.time, count), workChannels);
    ResampleAdd(f, v.time.phase, left_.data(), right_.data(), workChannels, count, at, channels);
    done += count;
    MoveOn(v, count);
  }
}

// One piece for the block: its window fits a group's sums. The groups are filtered as the block
// is finished.
void BlockMixer::MixGrouped(Voice& v, std::uint32_t frames, int channels) {
  const PolyphaseFilter& f = *v.filter;
  if (!v.looping && v.time.frame >= v.source.frames) {
    voices_.StopAtEnd(v);
    return;
  }
  const std::uint32_t count = FramesToPlay(v, frames);
  groups_.Add(f, v.time.phase, count, v.source, v.time.frame - (f.taps / 2 - 1), v.looping,
              block_.fixed, channels);
  MoveOn(v, count);
}

}  // namespace mixer
