// The mixer: voice commands under one lock, which Render holds while it mixes a period (the
// threads are described in Mixer.h). The mix is summed in fixed point (Fixed.h) and the sums of
// the frames last rendered are kept, so that a rewind renders again only the voices whose calls
// changed them.
#include "Mixer.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

#include "FilterDesign.h"
#include "OutputConvert.h"
#include "Resampler.h"
#include "SampleDecode.h"
#include "VoiceTable.h"
#include "WholeFactor.h"

namespace mixer {
namespace {

// Output frames mixed at a time: the mix stays in the first-level cache.
constexpr std::uint32_t kBlockFrames = kGroupFrames;
// Voices whose samples for a block are asked for ahead of their mixing: with thousands of voices
// each in its own memory, their reads would otherwise wait on the memory one voice after another.
constexpr int kPrefetchVoices = 4;
// Decoded source frames the resampler can read for one piece of a block.
constexpr std::uint32_t kWindowFrames = 16384;
// Output frames whose sums are kept, a power of two: more than the longest queue an output keeps
// (100 ms) at every output rate (164 ms at 200000 Hz).
constexpr std::uint32_t kKeptFrames = 32768;
// A rewind with more changed voices than this and half the playing ones renders every voice
// again: each changed voice is rendered twice, once to take its old part out.
constexpr std::size_t kFewChanges = 16;

// The most a voice through `filter` adds to a sample of the resampled sums: its peak gain on a
// full-scale source, with a margin for the float rounding of its sums.
std::int64_t ResampledPeak(const PolyphaseFilter& filter) {
  return static_cast<std::int64_t>(static_cast<double>(filter.peakGain) * 1.01 * 32768.0 *
                                   kPartOne) +
         1;
}
constexpr std::int64_t kResampledRoom = std::numeric_limits<std::int32_t>::max();

// The filter of a source rate for an output rate; none when they are the same.
std::shared_ptr<const PolyphaseFilter> FilterFor(FilterCache& filters, std::uint32_t sourceRate,
                                                 std::uint32_t outputRate) {
  if (sourceRate == outputRate) return nullptr;
  return filters.Get(sourceRate, outputRate);
}

}  // namespace

struct Mixer::State {
  explicit State(PcmFormat out)
      : output(out),
        encoding(OutputEncodingOf(out).value()),
        voices(kMaxVoices),
        mix(kBlockFrames * 2),
        whole(kBlockFrames * 2),
        resampled(kBlockFrames * 2),
        kept(std::size_t{kKeptFrames} * 2),
        left(kWindowFrames),
        right(kWindowFrames) {}

  void Prefetch(const Voice& v, std::uint32_t frames) const;
  void MixVoice(Voice& v, Accumulator out, std::uint32_t frames);
  void MixAtRate(Voice& v, Accumulator out, std::uint32_t frames);
  void MixResampled(Voice& v, std::int32_t* out, std::uint32_t frames);
  void MixWholeFactor(Voice& v, Fixed* out, std::uint32_t frames);
  // Of `frames` output frames, those a resampled voice plays before a one-shot's cursor reaches
  // its end; and the cursor moved on by them: a loop wraps, a one-shot at its end stops.
  std::uint32_t FramesToPlay(const Voice& v, std::uint32_t frames) const;
  void MoveOn(Voice& v, std::uint32_t frames);
  // Whether the voice is summed exactly into a whole factor's groups.
  bool InGroups(const Voice& v) const {
    return v.filter && IsWholeFactor(*v.filter) && InWholeUnits(v.source, output.channels);
  }
  // The block's accumulator: zero, and left zero by MoveBlock.
  Accumulator Block() { return {mix.data(), whole.data(), resampled.data()}; }
  void DecodeWindow(const Voice& v, std::int64_t first, std::uint32_t count, int workChannels);

  // The kept sums of output frame `frame`, and the frames from it on before the ring wraps.
  Fixed* KeptAt(std::uint64_t frame) {
    return kept.data() + static_cast<std::size_t>(frame & (kKeptFrames - 1)) * output.channels;
  }
  static std::uint32_t Contiguous(std::uint64_t frame) {
    return kKeptFrames - static_cast<std::uint32_t>(frame & (kKeptFrames - 1));
  }
  // Mixes every playing voice into `n` frames of sums from `frame` on, and writes them to `out`.
  void MixFrames(std::uint64_t frame, std::uint32_t n, std::uint8_t* out);
  // Adds (or takes out) one voice's part of the kept sums from `frame` to `rendered`, from where
  // the voice is at `frame`; the voice ends at `rendered`.
  void AccumulateVoice(Voice& v, std::uint64_t frame, bool takeOut);
  // The noted calls take effect at output frame `at`, in [settled, rendered]: the changed voices'
  // parts of the kept sums from `at` on are rendered again, or every voice is, when the sums
  // from `at` on are not kept.
  void TakeEffect(std::uint64_t at);
  // After a voice that may be in the kept sums is removed: the sums past the head are rendered
  // again and the ones before it no longer serve a rewind.
  void DropKept();
  // The voice as the next rendered frame finds it, its noted change included.
  VoiceTable::State Next(const Voice& v) const;

  // Used by the control thread only, outside the lock.
  FilterCache filters;
  // Guards everything below.
  mutable std::mutex mutex;
  PcmFormat output;
  OutputEncoding encoding;
  VoiceTable voices;
  std::uint64_t head = 0;     // the output frame the next Render writes first
  std::uint64_t settled = 0;  // the last output frame changes took effect at: Rewind's floor
  // The voices are where output frame `rendered` finds them, at or past the head (past it after a
  // rewind, until Render reaches it again), and the sums of frames [keptFrom, rendered) are kept.
  std::uint64_t rendered = 0;
  std::uint64_t keptFrom = 0;
  bool dropped = false;  // a voice was removed that may be in the kept sums
  // Render's working memory, allocated once.
  WholeFactorGroups groups;
  std::vector<Fixed> mix;
  std::vector<std::int32_t> whole;
  std::vector<std::int32_t> resampled;
  std::vector<Fixed> kept;  // the kept sums, output frame f at f % kKeptFrames
  std::vector<float> left;
  std::vector<float> right;
};

void Mixer::State::Prefetch(const Voice& v, std::uint32_t frames) const {
  if (v.filter) {
    PrefetchFrames(v.source, v.time.frame - (v.filter->taps / 2 - 1),
                   WindowFrames(*v.filter, v.time, frames), v.looping);
  } else {
    PrefetchFrames(v.source, v.time.frame, frames, v.looping);
  }
}

void Mixer::State::MixVoice(Voice& v, Accumulator out, std::uint32_t frames) {
  if (InGroups(v)) {
    MixWholeFactor(v, out.fixed, frames);
  } else if (v.filter) {
    MixResampled(v, out.resampled, frames);
  } else {
    MixAtRate(v, out, frames);
  }
}

void Mixer::State::MixAtRate(Voice& v, Accumulator out, std::uint32_t frames) {
  const int channels = output.channels;
  const std::uint32_t end = v.source.frames;
  std::uint32_t done = 0;
  while (done < frames && v.playing) {
    auto at = static_cast<std::uint32_t>(v.time.frame);
    if (at >= end) {
      if (!v.looping) {
        voices.Finish(v);
        break;
      }
      at = 0;
    }
    const std::uint32_t run = std::min(frames - done, end - at);
    const std::size_t offset = static_cast<std::size_t>(done) * channels;
    DecodeAdd(v.source, at, run, out.fixed + offset, out.whole + offset, channels);
    done += run;
    at += run;
    v.time.frame = at;
    if (at == end) {
      if (v.looping) {
        v.time.frame = 0;
      } else {
        voices.Finish(v);
      }
    }
  }
}

// Decodes source frames [first, first + count): a looping voice repeats its frames, a one-shot is
// silent outside them.
void Mixer::State::DecodeWindow(const Voice& v, std::int64_t first, std::uint32_t count,
                                int workChannels) {
  ForEachRun(
      v.source, first, count, v.looping,
      [&](std::uint32_t offset, std::uint32_t at, std::uint32_t n) {
        DecodePlanar(v.source, at, n, workChannels, left.data() + offset, right.data() + offset);
      },
      [&](std::uint32_t offset, std::uint32_t n) {
        std::fill_n(left.data() + offset, n, 0.0f);
        if (workChannels == 2) std::fill_n(right.data() + offset, n, 0.0f);
      });
}

std::uint32_t Mixer::State::FramesToPlay(const Voice& v, std::uint32_t frames) const {
  if (v.looping) return frames;
  const PolyphaseFilter& f = *v.filter;
  const std::uint64_t ahead =
      static_cast<std::uint64_t>(v.source.frames - v.time.frame) * f.up - v.time.phase;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, (ahead + f.down - 1) / f.down));
}

void Mixer::State::MoveOn(Voice& v, std::uint32_t frames) {
  v.time = Advance(*v.filter, v.time, frames);
  if (v.looping) {
    v.time.frame %= v.source.frames;
  } else if (v.time.frame >= v.source.frames) {
    voices.Finish(v);
  }
}

void Mixer::State::MixResampled(Voice& v, std::int32_t* out, std::uint32_t frames) {
  const PolyphaseFilter& f = *v.filter;
  const int channels = output.channels;
  const int workChannels = (v.source.channels == 1 || channels == 1) ? 1 : 2;
  const std::int64_t end = v.source.frames;
  // Output frames whose window fits the decoded-source buffer.
  const std::uint64_t fit =
      (static_cast<std::uint64_t>(kWindowFrames - f.taps - 1) * f.up) / f.down + 1;
  const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlockFrames, fit));
  std::uint32_t done = 0;
  while (done < frames && v.playing) {
    if (!v.looping && v.time.frame >= end) {
      voices.Finish(v);
      break;
    }
    const std::uint32_t count = FramesToPlay(v, std::min(frames - done, piece));
    std::int32_t* at = out + static_cast<std::size_t>(done) * channels;
    DecodeWindow(v, v.time.frame - (f.taps / 2 - 1), WindowFrames(f, v.time, count), workChannels);
    ResampleAdd(f, v.time.phase, left.data(), right.data(), workChannels, count, at, channels);
    done += count;
    MoveOn(v, count);
  }
}

// One piece for the block: its window fits a group's sums. The groups are filtered when the block's
// voices are all in them (MixFrames, AccumulateVoice).
void Mixer::State::MixWholeFactor(Voice& v, Fixed* out, std::uint32_t frames) {
  const PolyphaseFilter& f = *v.filter;
  if (!v.looping && v.time.frame >= v.source.frames) {
    voices.Finish(v);
    return;
  }
  const std::uint32_t count = FramesToPlay(v, frames);
  groups.Add(f, v.time.phase, count, v.source, v.time.frame - (f.taps / 2 - 1), v.looping, out,
             output.channels);
  MoveOn(v, count);
}

void Mixer::State::MixFrames(std::uint64_t frame, std::uint32_t n, std::uint8_t* out) {
  const std::uint32_t samples = n * output.channels;
  Fixed* sums = KeptAt(frame);
  if (voices.PlayingCount() == 0) {
    std::fill_n(sums, samples, Fixed{0});
    WriteSilence(samples, encoding, out);
    return;
  }
  const Accumulator block = Block();
  std::int64_t room = kResampledRoom;  // what the resampled sums can still take
  const int used = voices.SlotsUsed();
  int ahead = 0;
  const auto prefetchNext = [&] {
    while (ahead < used && !voices.Slot(ahead).playing) ++ahead;
    if (ahead < used) Prefetch(voices.Slot(ahead++), n);
  };
  for (int k = 0; k < kPrefetchVoices; ++k) prefetchNext();
  for (int i = 0; i < used; ++i) {
    Voice& v = voices.Slot(i);
    if (!v.playing) continue;
    prefetchNext();
    if (v.filter && !InGroups(v)) {
      const std::int64_t peak = ResampledPeak(*v.filter);
      if (peak > room) {
        FlushResampled(block, samples);
        room = kResampledRoom;
      }
      room -= peak;
    }
    MixVoice(v, block, n);
  }
  groups.Flush(block.fixed, output.channels);
  MoveBlock(block, samples, SumInto::kStore, sums);
  ConvertOutput(sums, samples, encoding, out);
}

void Mixer::State::AccumulateVoice(Voice& v, std::uint64_t frame, bool takeOut) {
  const int channels = output.channels;
  while (frame < rendered && v.playing) {
    const auto n = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({kBlockFrames, rendered - frame, Contiguous(frame)}));
    const std::uint32_t samples = n * channels;
    const Accumulator block = Block();
    MixVoice(v, block, n);
    groups.Flush(block.fixed, channels);
    MoveBlock(block, samples, takeOut ? SumInto::kSubtract : SumInto::kAdd, KeptAt(frame));
    frame += n;
  }
}

void Mixer::State::TakeEffect(std::uint64_t at) {
  if (at == rendered) {
    voices.ApplyChanges(at);
    return;
  }
  const std::size_t changes = voices.Changed().size();
  if (at >= keptFrom &&
      changes <= kFewChanges + static_cast<std::size_t>(voices.PlayingCount()) / 2) {
    // Every other voice's part of the sums from `at` on is the same whatever is rendered when:
    // its schedule sets it frame by frame, and the sum of the parts is exact.
    for (const int id : voices.Changed()) {
      Voice& v = voices.Slot(id);
      if (v.inUse) {
        voices.Follow(v, at);
        AccumulateVoice(v, at, true);
        voices.Follow(v, at);
      }
      voices.ApplyChange(id, at);
      if (v.inUse) AccumulateVoice(v, at, false);
    }
    voices.ClearChanges();
    return;
  }
  voices.Reschedule(at);
  voices.ApplyChanges(at);
  rendered = at;
  keptFrom = std::min(keptFrom, at);
}

void Mixer::State::DropKept() {
  if (rendered != head) voices.Reschedule(head);
  rendered = head;
  keptFrom = head;
  dropped = false;
}

VoiceTable::State Mixer::State::Next(const Voice& v) const {
  // The voices are at `rendered`; the head, where a rewind left it, is found from the schedule.
  const VoiceTable::State now = rendered == head ? VoiceTable::State{v.time, v.playing, v.looping}
                                                 : VoiceTable::Where(v, head);
  return VoiceTable::Next(v, now);
}

Mixer::Mixer(PcmFormat output) : state_(std::make_unique<State>(output)) {}

Mixer::~Mixer() = default;

int Mixer::AddVoice(PcmFormat source, const std::uint8_t* samples, std::uint32_t bytes) {
  SourceView view;
  if (!MakeSourceView(source, samples, bytes, view)) return -1;
  // Only this thread changes the output format, so the rate read here still holds below.
  auto filter = FilterFor(state_->filters, source.samplesPerSec, OutputFormat().samplesPerSec);
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->voices.Add(view, source.samplesPerSec, std::move(filter));
}

void Mixer::RemoveVoice(int voice) {
  std::shared_ptr<const PolyphaseFilter> filter;
  {
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.mutex);
    // A voice that played in the kept frames, or may have, is in their sums: without its samples
    // its part cannot be taken out, and the next Render or Rewind lets the sums go.
    if (const Voice* v = s.voices.Find(voice)) {
      if (s.keptFrom < s.rendered &&
          (v->playing || v->schedule.playing || v->schedule.at > s.keptFrom))
        s.dropped = true;
    }
    filter = s.voices.Remove(voice);
  }
  filter.reset();  // the last voice of its ratio frees the filter here, outside the lock
}

void Mixer::Play(int voice, bool looping) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (Voice* v = state_->voices.Find(voice)) state_->voices.Play(*v, looping);
}

void Mixer::Stop(int voice) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (Voice* v = state_->voices.Find(voice)) state_->voices.Stop(*v);
}

void Mixer::SetPosition(int voice, std::uint32_t byteOffset) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (Voice* v = state_->voices.Find(voice)) {
    const std::uint32_t frameBytes = v->source.bytesPerSample * v->source.channels;
    state_->voices.MoveTo(*v, {std::min(byteOffset / frameBytes, v->source.frames), 0});
  }
}

std::uint32_t Mixer::Position(int voice) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const Voice* v = state_->voices.Find(voice);
  if (!v) return 0;
  return static_cast<std::uint32_t>(state_->Next(*v).time.frame) * v->source.bytesPerSample *
         v->source.channels;
}

bool Mixer::IsPlaying(int voice) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const Voice* v = state_->voices.Find(voice);
  return v && state_->Next(*v).playing;
}

bool Mixer::IsLooping(int voice) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const Voice* v = state_->voices.Find(voice);
  if (!v) return false;
  const VoiceTable::State next = state_->Next(*v);
  return next.playing && next.looping;
}

void Mixer::SetOutputFormat(PcmFormat output) {
  State& s = *state_;
  const OutputEncoding encoding = OutputEncodingOf(output).value();
  std::vector<std::uint32_t> rates;  // each slot's source rate; 0 for a free slot
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int i = 0; i < s.voices.SlotsUsed(); ++i) {
      const Voice& v = s.voices.Slot(i);
      rates.push_back(v.inUse ? v.sampleRate : 0);
    }
  }
  // The new filters are designed before the lock is taken again...
  std::vector<std::shared_ptr<const PolyphaseFilter>> filters(rates.size());
  for (std::size_t i = 0; i < rates.size(); ++i)
    if (rates[i] != 0) filters[i] = FilterFor(s.filters, rates[i], output.samplesPerSec);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // The voices are put at the head, and the sums kept so far, of the old format, let go.
    s.DropKept();
    s.output = output;
    s.encoding = encoding;
    for (std::size_t i = 0; i < rates.size(); ++i) {
      Voice& v = s.voices.Slot(static_cast<int>(i));
      if (rates[i] == 0) continue;
      std::swap(v.filter, filters[i]);
      s.voices.Restart(v, {v.time.frame, 0}, s.head);
    }
    s.settled = s.head;
  }
  filters.clear();  // ...and the old ones, now in their place, let go after it is left
}

PcmFormat Mixer::OutputFormat() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->output;
}

void Mixer::Render(void* out, std::uint32_t frames, Changes changes) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.dropped) s.DropKept();
  if (changes == Changes::kApply && s.voices.HasChanges()) {
    s.TakeEffect(s.head);
    s.settled = s.head;
  }
  const int channels = s.output.channels;
  const int sampleBytes = s.output.bitsPerSample / 8;
  auto* o = static_cast<std::uint8_t*>(out);
  std::uint64_t frame = s.head;
  s.head += frames;
  std::uint32_t done = 0;
  while (done < frames) {
    std::uint32_t n;
    if (frame < s.rendered) {
      // Frames rendered before a rewind: their sums, the changed voices' new parts in them.
      n = static_cast<std::uint32_t>(
          std::min<std::uint64_t>({frames - done, s.rendered - frame, State::Contiguous(frame)}));
      ConvertOutput(s.KeptAt(frame), n * channels, s.encoding, o);
    } else {
      n = std::min({kBlockFrames, frames - done, State::Contiguous(frame)});
      s.MixFrames(frame, n, o);
      s.rendered += n;
      s.keptFrom = std::max(s.keptFrom, s.rendered - std::min<std::uint64_t>(s.rendered, kKeptFrames));
    }
    o += static_cast<std::size_t>(n) * channels * sampleBytes;
    frame += n;
    done += n;
  }
}

std::uint64_t Mixer::Rewind(std::uint64_t frame) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.dropped) s.DropKept();
  if (!s.voices.HasChanges()) return s.head;
  const std::uint64_t at = std::clamp(frame, s.settled, s.head);
  s.TakeEffect(at);
  s.settled = at;
  s.head = at;
  return at;
}

std::uint64_t Mixer::Head() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->head;
}

}  // namespace mixer
