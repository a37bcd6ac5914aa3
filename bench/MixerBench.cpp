// Cost of the mixer core per voice and output frame, and the share of one core that many looping
// voices take at 44100 Hz, for the source formats the program meets.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "linux/mixer/Mixer.h"

namespace {

constexpr mixer::PcmFormat kOutput{44100, 2, 16};
constexpr std::uint32_t kPeriod = 256;  // frames per Render, as the audio device asks
constexpr int kSounds = 16;             // distinct sample buffers the voices share

// Two seconds of a chord-like signal at about a quarter of full scale, in `format`.
std::vector<std::uint8_t> MakeSound(mixer::PcmFormat format, int seed) {
  const std::uint32_t frames = format.samplesPerSec * 2;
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

void MixVoices(benchmark::State& state, mixer::PcmFormat format) {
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

BENCHMARK_CAPTURE(MixVoices, stereo16_44100, mixer::PcmFormat{44100, 2, 16})
    ->Arg(1)
    ->Arg(64)
    ->Arg(2048);
BENCHMARK_CAPTURE(MixVoices, stereo16_22050, mixer::PcmFormat{22050, 2, 16})
    ->Arg(1)
    ->Arg(64)
    ->Arg(2048);
BENCHMARK_CAPTURE(MixVoices, mono8_11025, mixer::PcmFormat{11025, 1, 8})
    ->Arg(1)
    ->Arg(64)
    ->Arg(2048);
BENCHMARK_CAPTURE(MixVoices, mono16_44100, mixer::PcmFormat{44100, 1, 16})->Arg(64);
BENCHMARK_CAPTURE(MixVoices, stereo16_48000, mixer::PcmFormat{48000, 2, 16})->Arg(64);
BENCHMARK_CAPTURE(MixVoices, stereo16_44101, mixer::PcmFormat{44101, 2, 16})->Arg(64);
BENCHMARK(RenderSilence);

BENCHMARK_MAIN();
