// Cost of the mixer core. CacheHot: voices share 16 buffers that stay in cache, rendered back to
// back: the arithmetic alone, per voice and output frame. Paced: the program's case, every voice
// a one-second buffer of its own, rendered one period at a time at the device's pace. Rewrite:
// the same voices, a whole queue rendered again after a key.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "linux/mixer/Mixer.h"
#include "linux/mixer/SampleMemory.h"

namespace {

constexpr mixer::PcmFormat kOutput{44100, 2, 16};
constexpr std::uint32_t kPeriod = 256;  // frames per Render, as the audio device asks
constexpr int kSounds = 16;             // distinct sample buffers the cache-hot voices share

// `seconds` of a chord-like signal at about a quarter of full scale, in `format`.
std::vector<std::uint8_t> MakeSound(mixer::PcmFormat format, int seed, std::uint32_t seconds = 2) {
  const std::uint32_t frames = format.samplesPerSec * seconds;
  const int bytes = format.bitsPerSample / 8;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(frames) * format.channels * bytes);
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / format.samplesPerSec;
    for (int c = 0; c < format.channels; ++c) {
      const double v = 0.12 * std::sin(t * (220.0 + 37 * seed + 5 * c) * 6.283) +
                       0.12 * std::sin(t * (1375.0 + 91 * seed) * 6.283);
      if (bytes == 1) {
        out[at++] = static_cast<std::uint8_t>(128 + std::lrint(127 * v));
      } else {
        const auto s = static_cast<std::int16_t>(std::lrint(32767 * v));
        out[at++] = static_cast<std::uint8_t>(s & 0xFF);
        out[at++] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
      }
    }
  }
  return out;
}

void CacheHot(benchmark::State& state, mixer::PcmFormat format) {
  const int voices = static_cast<int>(state.range(0));
  std::vector<std::vector<std::uint8_t>> sounds;
  for (int i = 0; i < kSounds; ++i) sounds.push_back(MakeSound(format, i));
  mixer::Mixer m(kOutput);
  const std::uint32_t frameBytes = format.channels * format.bitsPerSample / 8;
  for (int i = 0; i < voices; ++i) {
    const auto& s = sounds[i % kSounds];
    const int v = m.AddVoice(format, s.data(), static_cast<std::uint32_t>(s.size()));
    m.SetPosition(v, (static_cast<std::uint32_t>(i) * 997 % format.samplesPerSec) * frameBytes);
    m.Play(v, true);
  }
  std::vector<std::int16_t> out(kPeriod * 2);
  for (auto _ : state) {
    m.Render(out.data(), kPeriod);
    benchmark::DoNotOptimize(out.data());
  }
  const double frames = static_cast<double>(state.iterations()) * kPeriod;
  state.counters["voice_frame"] = benchmark::Counter(
      frames * voices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // CPU seconds per second of sound, in percent of one core.
  state.counters["core_pct"] =
      benchmark::Counter(frames / kOutput.samplesPerSec / 100,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The program's slots: `voices` looping voices, each its own copy of one second of a sound in
// SampleMemory, all started together, voice i in formats[i % formats.size()]. Removed, and their
// memory freed, with it.
class ProgramSlots {
 public:
  ProgramSlots(mixer::Mixer& m, const std::vector<mixer::PcmFormat>& formats, int voices)
      : mixer_(m) {
    for (const mixer::PcmFormat& format : formats) sounds_.push_back(MakeSound(format, 0, 1));
    for (int i = 0; i < voices; ++i) {
      const std::size_t kind = static_cast<std::size_t>(i) % formats.size();
      const std::vector<std::uint8_t>& sound = sounds_[kind];
      buffers_.push_back({memory_.Allocate(sound.size()), sound.size()});
      std::copy(sound.begin(), sound.end(), buffers_.back().first);
      ids_.push_back(m.AddVoice(formats[kind], buffers_.back().first,
                                static_cast<std::uint32_t>(sound.size())));
      m.Play(ids_.back(), true);
    }
  }
  ~ProgramSlots() {
    for (const int id : ids_) mixer_.RemoveVoice(id);
    for (const auto& [bytes, size] : buffers_) memory_.Free(bytes, size);
  }
  ProgramSlots(const ProgramSlots&) = delete;
  ProgramSlots& operator=(const ProgramSlots&) = delete;

 private:
  mixer::Mixer& mixer_;
  std::vector<std::vector<std::uint8_t>> sounds_;
  mixer::SampleMemory memory_;
  std::vector<std::pair<std::uint8_t*, std::size_t>> buffers_;
  std::vector<int> ids_;
};

// The rates the program's sounds come in, each a looping stereo 16-bit slot.
const std::vector<mixer::PcmFormat> kMixedRates = {{8000, 2, 16},  {11025, 2, 16}, {16000, 2, 16},
                                                   {22050, 2, 16}, {32000, 2, 16}, {44100, 2, 16},
                                                   {48000, 2, 16}, {96000, 2, 16}};

// As the program plays N looping slots of one sound: each voice its own copy of one second, all
// started together, one Render of the frames the device asks for (the second argument) as often
// as it asks, after a first Render of the frames the third argument says: one puts every voice
// resampled up by a whole factor one frame into its groups of output frames, where a request ends
// inside a group, as the sound server's often do. core_pct is the rendering thread's CPU time over
// the wall time, as a share of one core.
void Paced(benchmark::State& state, mixer::PcmFormat format) {
  const int voices = static_cast<int>(state.range(0));
  const auto request = static_cast<std::uint32_t>(state.range(1));
  const auto offset = static_cast<std::uint32_t>(state.range(2));
  mixer::Mixer m(kOutput);
  const ProgramSlots slots(m, {format}, voices);
  std::vector<std::int16_t> out(request * 2);
  if (offset != 0) m.Render(out.data(), offset);
  const auto period =
      std::chrono::duration<double>(static_cast<double>(request) / kOutput.samplesPerSec);
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuSeconds();
  auto due = start;
  for (auto _ : state) {
    m.Render(out.data(), request);
    benchmark::DoNotOptimize(out.data());
    due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    std::this_thread::sleep_until(due);
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["core_pct"] = 100 * (ThreadCpuSeconds() - cpuStart) / wall;
}

// As the PulseAudio output plays the program's N looping slots (as Paced): `queue` frames queued
// (1764 is 40 ms, 8820 the 200 ms of its rewound queue), a quarter of them requested at a time and
// rendered at the device's pace; after each, one voice is restarted and the whole queue is
// rendered again from its first frame. rewrite_ms is the rendering thread's CPU time of the rewind
// and the new rendering, for one rewrite.
void Rewrite(benchmark::State& state, std::vector<mixer::PcmFormat> formats, std::uint32_t queue) {
  const std::uint32_t kQueue = queue;
  const std::uint32_t kRequest = queue / 4;
  const int voices = static_cast<int>(state.range(0));
  mixer::Mixer m(kOutput);
  const ProgramSlots slots(m, formats, voices);
  std::vector<std::int16_t> out(kQueue * 2);
  std::uint64_t head = m.Rewind(0);
  m.Render(out.data(), kQueue, mixer::Mixer::Changes::kHold);
  head += kQueue;
  const auto period =
      std::chrono::duration<double>(static_cast<double>(kRequest) / kOutput.samplesPerSec);
  auto due = std::chrono::steady_clock::now();
  double cpu = 0;
  int restarted = 0;
  for (auto _ : state) {
    m.Render(out.data(), kRequest, mixer::Mixer::Changes::kHold);
    head += kRequest;
    due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    std::this_thread::sleep_until(due);
    m.SetPosition(restarted, 0);
    m.Play(restarted, true);
    restarted = (restarted + 1) % voices;
    const double start = ThreadCpuSeconds();
    head = m.Rewind(head - kQueue);
    m.Render(out.data(), kQueue, mixer::Mixer::Changes::kHold);
    head += kQueue;
    cpu += ThreadCpuSeconds() - start;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rewrite_ms"] = 1000 * cpu / static_cast<double>(state.iterations());
}

void RenderSilence(benchmark::State& state) {
  mixer::Mixer m(kOutput);
  const std::vector<std::uint8_t> sound(4096);
  for (int i = 0; i < 2048; ++i) m.AddVoice(kOutput, sound.data(), 4096);  // loaded, not playing
  std::vector<std::int16_t> out(kPeriod * 2);
  for (auto _ : state) {
    m.Render(out.data(), kPeriod);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["core_pct"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kPeriod / kOutput.samplesPerSec / 100,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(CacheHot, stereo16_44100, mixer::PcmFormat{44100, 2, 16})
    ->Arg(1)
    ->Arg(64)
    ->Arg(2048);
BENCHMARK_CAPTURE(CacheHot, stereo16_22050, mixer::PcmFormat{22050, 2, 16})
    ->Arg(1)
    ->Arg(64)
    ->Arg(2048);
BENCHMARK_CAPTURE(CacheHot, mono8_11025, mixer::PcmFormat{11025, 1, 8})->Arg(1)->Arg(64)->Arg(2048);
BENCHMARK_CAPTURE(CacheHot, mono16_44100, mixer::PcmFormat{44100, 1, 16})->Arg(64);
BENCHMARK_CAPTURE(CacheHot, stereo16_48000, mixer::PcmFormat{48000, 2, 16})->Arg(64);
BENCHMARK_CAPTURE(CacheHot, stereo16_44101, mixer::PcmFormat{44101, 2, 16})->Arg(64);
BENCHMARK(RenderSilence);
// Three seconds each, rendered in whole 256-frame periods as SDL's output asks for them, and in
// the 64-frame requests of the PulseAudio output at its shortest queue, from a group's first frame
// and from one frame into it.
BENCHMARK_CAPTURE(Paced, stereo16_44100, mixer::PcmFormat{44100, 2, 16})
    ->ArgsProduct({{256, 1024, 2048}, {256}, {0}})
    ->Iterations(517)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Paced, stereo16_44100, mixer::PcmFormat{44100, 2, 16})
    ->ArgsProduct({{256, 1024, 2048}, {64}, {0, 1}})
    ->Iterations(2067)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Paced, stereo16_22050, mixer::PcmFormat{22050, 2, 16})
    ->ArgsProduct({{256, 1024, 2048}, {256}, {0}})
    ->Iterations(517)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Paced, stereo16_22050, mixer::PcmFormat{22050, 2, 16})
    ->ArgsProduct({{256, 1024, 2048}, {64}, {0, 1}})
    ->Iterations(2067)
    ->Unit(benchmark::kMicrosecond);
// Every other source rate, in its rate's groups, at the program's counts.
BENCHMARK_CAPTURE(Paced, stereo16_8000, mixer::PcmFormat{8000, 2, 16})
    ->ArgsProduct({{256, 1024}, {256}, {0}})
    ->Iterations(517)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Paced, stereo16_16000, mixer::PcmFormat{16000, 2, 16})
    ->ArgsProduct({{256, 1024}, {256}, {0}})
    ->Iterations(517)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Paced, stereo16_32000, mixer::PcmFormat{32000, 2, 16})
    ->ArgsProduct({{256, 1024}, {256}, {0}})
    ->Iterations(517)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Paced, stereo16_48000, mixer::PcmFormat{48000, 2, 16})
    ->ArgsProduct({{256, 1024}, {256}, {0}})
    ->Iterations(517)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Paced, stereo16_96000, mixer::PcmFormat{96000, 2, 16})
    ->ArgsProduct({{256, 1024}, {256}, {0}})
    ->Iterations(517)
    ->Unit(benchmark::kMicrosecond);
// A hundred rewrites each, a second.
BENCHMARK_CAPTURE(Rewrite, stereo16_44100, {mixer::PcmFormat{44100, 2, 16}}, 1764)
    ->Arg(256)
    ->Arg(2048)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, stereo16_22050, {mixer::PcmFormat{22050, 2, 16}}, 1764)
    ->Arg(256)
    ->Arg(2048)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
// Twenty rewrites of the 200 ms queue, four seconds, with the eight rates of kMixedRates.
BENCHMARK_CAPTURE(Rewrite, mixed_rates_200ms, kMixedRates, 8820)
    ->Arg(2048)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
