// The mixer: voice commands under one lock, which Render holds while it mixes a period (the
// threads are described in Mixer.h).
#include "Mixer.h"

#include <algorithm>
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
constexpr std::uint32_t kBlockFrames = 256;
// Voices whose samples for a block are asked for ahead of their mixing: with thousands of voices
// each in its own memory, their reads would otherwise wait on the memory one voice after another.
constexpr int kPrefetchVoices = 4;
// Decoded source frames the resampler can read for one piece of a block.
constexpr std::uint32_t kWindowFrames = 16384;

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
        left(kWindowFrames),
        right(kWindowFrames) {}

  void Prefetch(const Voice& v, std::uint32_t frames) const;
  void MixVoice(Voice& v, float* out, std::uint32_t frames);
  void MixAtRate(Voice& v, float* out, std::uint32_t frames);
  void MixResampled(Voice& v, float* out, std::uint32_t frames);
  void DecodeWindow(const Voice& v, std::int64_t first, std::uint32_t count, int workChannels);

  // Used by the control thread only, outside the lock.
  FilterCache filters;
  // Guards everything below.
  mutable std::mutex mutex;
  PcmFormat output;
  OutputEncoding encoding;
  VoiceTable voices;
  // Render's working memory, allocated once.
  std::vector<float> mix;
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

void Mixer::State::MixVoice(Voice& v, float* out, std::uint32_t frames) {
  if (v.filter) {
    MixResampled(v, out, frames);
  } else {
    MixAtRate(v, out, frames);
  }
}

void Mixer::State::MixAtRate(Voice& v, float* out, std::uint32_t frames) {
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
    DecodeAdd(v.source, at, run, out + static_cast<std::size_t>(done) * channels, channels);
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
  const std::int64_t end = v.source.frames;
  std::uint32_t done = 0;
  while (done < count) {
    std::int64_t at = first + done;
    std::uint32_t run;
    if (v.looping) {
      at %= end;
      if (at < 0) at += end;
    }
    if (at < 0 || at >= end) {
      run = at < 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(count - done, -at))
                   : count - done;
      std::fill_n(left.data() + done, run, 0.0f);
      if (workChannels == 2) std::fill_n(right.data() + done, run, 0.0f);
    } else {
      run = static_cast<std::uint32_t>(std::min<std::int64_t>(count - done, end - at));
      DecodePlanar(v.source, static_cast<std::uint32_t>(at), run, workChannels, left.data() + done,
                   right.data() + done);
    }
    done += run;
  }
}

void Mixer::State::MixResampled(Voice& v, float* out, std::uint32_t frames) {
  const PolyphaseFilter& f = *v.filter;
  const int channels = output.channels;
  const int workChannels = (v.source.channels == 1 || channels == 1) ? 1 : 2;
  const std::int64_t end = v.source.frames;
  // Output frames whose window, and what a whole factor's groups read past it, fit the
  // decoded-source buffer.
  const std::uint64_t fit =
      (static_cast<std::uint64_t>(kWindowFrames - f.taps - 1 - kWholeFactorReadPast) * f.up) /
          f.down +
      1;
  const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlockFrames, fit));
  const bool wholeFactor = IsWholeFactor(f);
  std::uint32_t done = 0;
  while (done < frames && v.playing) {
    if (!v.looping && v.time.frame >= end) {
      voices.Finish(v);
      break;
    }
    std::uint32_t count = std::min(frames - done, piece);
    if (!v.looping) {
      // Output frames left before the cursor reaches the end.
      const std::uint64_t ahead =
          static_cast<std::uint64_t>(end - v.time.frame) * f.up - v.time.phase;
      count =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(count, (ahead + f.down - 1) / f.down));
    }
    float* at = out + static_cast<std::size_t>(done) * channels;
    if (v.rest.frames != 0) {
      count = TakeRest(v.rest, count, at, channels);
    } else {
      const std::int64_t first = v.time.frame - (f.taps / 2 - 1);
      const std::uint32_t window = WindowFrames(f, v.time, count);
      DecodeWindow(v, first, wholeFactor ? window + kWholeFactorReadPast : window, workChannels);
      if (wholeFactor) {
        ResampleWholeFactorAdd(f, v.time.phase, left.data(), right.data(), workChannels, count, at,
                               channels, v.rest);
      } else {
        ResampleAdd(f, v.time.phase, left.data(), right.data(), workChannels, count, at, channels);
      }
    }
    done += count;
    v.time = Advance(f, v.time, count);
    if (v.looping) {
      v.time.frame %= end;
    } else if (v.time.frame >= end) {
      voices.Finish(v);
    }
  }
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
    std::lock_guard<std::mutex> lock(state_->mutex);
    filter = state_->voices.Remove(voice);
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
  return static_cast<std::uint32_t>(v->time.frame) * v->source.bytesPerSample * v->source.channels;
}

bool Mixer::IsPlaying(int voice) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const Voice* v = state_->voices.Find(voice);
  return v && v->playing;
}

bool Mixer::IsLooping(int voice) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const Voice* v = state_->voices.Find(voice);
  return v && v->playing && v->looping;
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
    s.output = output;
    s.encoding = encoding;
    for (std::size_t i = 0; i < rates.size(); ++i) {
      Voice& v = s.voices.Slot(static_cast<int>(i));
      if (rates[i] == 0) continue;
      std::swap(v.filter, filters[i]);
      s.voices.MoveTo(v, {v.time.frame, 0});
    }
  }
  filters.clear();  // ...and the old ones, now in their place, let go after it is left
}

PcmFormat Mixer::OutputFormat() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->output;
}

void Mixer::Render(void* out, std::uint32_t frames) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  const int channels = s.output.channels;
  const int sampleBytes = s.output.bitsPerSample / 8;
  auto* o = static_cast<std::uint8_t*>(out);
  std::uint32_t done = 0;
  while (done < frames) {
    const std::uint32_t n = std::min(kBlockFrames, frames - done);
    const std::uint32_t samples = n * channels;
    if (s.voices.PlayingCount() == 0) {
      WriteSilence(samples, s.encoding, o);
    } else {
      std::fill_n(s.mix.data(), samples, 0.0f);
      const int used = s.voices.SlotsUsed();
      int ahead = 0;
      const auto prefetchNext = [&] {
        while (ahead < used && !s.voices.Slot(ahead).playing) ++ahead;
        if (ahead < used) s.Prefetch(s.voices.Slot(ahead++), n);
      };
      for (int k = 0; k < kPrefetchVoices; ++k) prefetchNext();
      for (int i = 0; i < used; ++i) {
        Voice& v = s.voices.Slot(i);
        if (!v.playing) continue;
        prefetchNext();
        s.MixVoice(v, s.mix.data(), n);
      }
      ConvertOutput(s.mix.data(), samples, s.encoding, o);
    }
    o += static_cast<std::size_t>(samples) * sampleBytes;
    done += n;
  }
}

}  // namespace mixer
