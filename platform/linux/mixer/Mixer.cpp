// The mixer: voice commands under one lock, which Render holds while it mixes a period (the
// threads are described in Mixer.h). The mix is summed in fixed point (Fixed.h) and the sums of
// the frames last rendered are kept (KeptSums.h), so that a rewind renders again only the voices
// whose calls changed them.
#include "Mixer.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "BlockFrames.h"
#include "BlockMixer.h"
#include "FilterDesign.h"
#include "KeptSums.h"
#include "OutputConvert.h"
#include "VoiceTable.h"

namespace mixer {
namespace {

// A rewind with more changed voices than this and half the playing ones renders every voice
// again: each changed voice is rendered twice, once to take its old part out.
constexpr std::size_t kFewChanges = 16;

// The filter of a source rate for an output rate; none when they are the same.
std::shared_ptr<const PolyphaseFilter> FilterFor(FilterCache& filters, std::uint32_t sourceRate,
                                                 std::uint32_t outputRate) {
  if (sourceRate == outputRate) return nullptr;
  return filters.Get(sourceRate, outputRate);
}

OutputEncoding EncodingOf(const PcmFormat& output) {
  if (!IsOutputLayout(output)) throw std::invalid_argument("the mixer writes no such output");
  return *OutputEncodingOf(output);
}

}  // namespace

// The voices, the mixing of a block, the kept sums, and where rendering and rewinding stand.
struct Mixer::Impl {
  explicit Impl(PcmFormat out)
      : output(out),
        encoding(EncodingOf(out)),
        voices(kMaxVoices),
        mixing(voices),
        kept(out.samplesPerSec) {}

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
  VoiceTable::Playhead Next(const Voice& v) const;
  Fixed* KeptAt(std::uint64_t frame) { return kept.At(frame, output.channels); }

  // Held by the calls that give voices their filters (AddVoice, RemoveVoice, SetOutputFormat) for
  // their whole length, so that the output rate and the slots stay as they found them while they
  // design filters outside the lock below; taken before it.
  std::mutex filtersMutex;
  FilterCache filters;  // under filtersMutex
  // Guards everything below.
  mutable std::mutex mutex;
  PcmFormat output;
  OutputEncoding encoding;
  VoiceTable voices;
  BlockMixer mixing;
  KeptSums kept;
  // Where rendering and rewinding stand, in output frames.
  std::uint64_t head = 0;     // the frame the next Render writes first
  std::uint64_t settled = 0;  // the last frame changes took effect at: Rewind's floor
  // The voices are where frame `rendered` finds them, at or past the head (past it after a
  // rewind, until Render reaches it again), and the sums of frames [keptFrom, rendered) are kept.
  std::uint64_t rendered = 0;
  std::uint64_t keptFrom = 0;
  bool dropped = false;  // a voice was removed that may be in the kept sums
};

void Mixer::Impl::MixFrames(std::uint64_t frame, std::uint32_t n, std::uint8_t* out) {
  const std::uint32_t samples = n * output.channels;
  Fixed* sums = KeptAt(frame);
  if (voices.PlayingCount() == 0) {
    std::fill_n(sums, samples, Fixed{0});
    WriteSilence(samples, encoding, out);
    return;
  }
  mixing.MixAll(n, output.channels, sums);
  ConvertOutput(sums, samples, encoding, out);
}

void Mixer::Impl::AccumulateVoice(Voice& v, std::uint64_t frame, bool takeOut) {
  while (frame < rendered && v.playing) {
    const auto n = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({kBlockFrames, rendered - frame, kept.Contiguous(frame)}));
    mixing.MixOne(v, n, output.channels, takeOut ? SumInto::kSubtract : SumInto::kAdd,
                  KeptAt(frame));
    frame += n;
  }
}

void Mixer::Impl::TakeEffect(std::uint64_t at) {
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

void Mixer::Impl::DropKept() {
  if (rendered != head) voices.Reschedule(head);
  rendered = head;
  keptFrom = head;
  dropped = false;
}

VoiceTable::Playhead Mixer::Impl::Next(const Voice& v) const {
  // The voices are at `rendered`; the head, where a rewind left it, is found from the schedule.
  const VoiceTable::Playhead now = rendered == head
                                       ? VoiceTable::Playhead{v.time, v.playing, v.looping}
                                       : VoiceTable::Where(v, head);
  return VoiceTable::Next(v, now);
}

Mixer::Mixer(PcmFormat output) : impl_(std::make_unique<Impl>(output)) {}

Mixer::~Mixer() = default;

int Mixer::AddVoice(PcmFormat source, const std::uint8_t* samples, std::uint32_t bytes) {
  SourceView view;
  if (!MakeSourceView(source, samples, bytes, view)) return -1;
  std::lock_guard<std::mutex> filtering(impl_->filtersMutex);
  auto filter = FilterFor(impl_->filters, source.samplesPerSec, OutputFormat().samplesPerSec);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->voices.Add(view, source.samplesPerSec, std::move(filter));
}

void Mixer::RemoveVoice(int voice) {
  std::shared_ptr<const PolyphaseFilter> filter;
  {
    Impl& s = *impl_;
    std::lock_guard<std::mutex> filtering(s.filtersMutex);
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
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (Voice* v = impl_->voices.Find(voice)) impl_->voices.Play(*v, looping);
}

void Mixer::Stop(int voice) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (Voice* v = impl_->voices.Find(voice)) impl_->voices.Stop(*v);
}

void Mixer::SetPosition(int voice, std::uint32_t byteOffset) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (Voice* v = impl_->voices.Find(voice)) {
    const std::uint32_t frameBytes = v->source.bytesPerSample * v->source.channels;
    impl_->voices.MoveTo(*v, {std::min(byteOffset / frameBytes, v->source.frames), 0});
  }
}

std::uint32_t Mixer::Position(int voice) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Voice* v = impl_->voices.Find(voice);
  if (!v) return 0;
  // A voice put on its grid half a frame before its first is at its first.
  const std::int64_t frame =
      std::clamp<std::int64_t>(impl_->Next(*v).time.frame, 0, v->source.frames);
  return static_cast<std::uint32_t>(frame) * v->source.bytesPerSample * v->source.channels;
}

bool Mixer::IsPlaying(int voice) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Voice* v = impl_->voices.Find(voice);
  return v && impl_->Next(*v).playing;
}

bool Mixer::IsLooping(int voice) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Voice* v = impl_->voices.Find(voice);
  if (!v) return false;
  const VoiceTable::Playhead next = impl_->Next(*v);
  return next.playing && next.looping;
}

void Mixer::SetOutputFormat(PcmFormat output) {
  Impl& s = *impl_;
  const OutputEncoding encoding = EncodingOf(output);
  std::lock_guard<std::mutex> filtering(s.filtersMutex);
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
  // ...and so is a ring of kept sums of another length (the output's rate sets it)...
  std::optional<KeptSums> kept;
  if (KeptSums::FramesFor(output.samplesPerSec) != s.kept.Frames())
    kept.emplace(output.samplesPerSec);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // The voices are put at the head, and the sums kept so far, of the old format, let go.
    s.DropKept();
    if (kept) std::swap(s.kept, *kept);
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
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->output;
}

void Mixer::Render(void* out, std::uint32_t frames, Changes changes) {
  Impl& s = *impl_;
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
          std::min<std::uint64_t>({frames - done, s.rendered - frame, s.kept.Contiguous(frame)}));
      ConvertOutput(s.KeptAt(frame), n * channels, s.encoding, o);
    } else {
      n = std::min({kBlockFrames, frames - done, s.kept.Contiguous(frame)});
      s.MixFrames(frame, n, o);
      s.rendered += n;
      s.keptFrom =
          std::max(s.keptFrom, s.rendered - std::min<std::uint64_t>(s.rendered, s.kept.Frames()));
    }
    o += static_cast<std::size_t>(n) * channels * sampleBytes;
    frame += n;
    done += n;
  }
}

std::uint64_t Mixer::Rewind(std::uint64_t frame) {
  Impl& s = *impl_;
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
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->head;
}

}  // namespace mixer
