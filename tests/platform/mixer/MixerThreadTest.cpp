// One thread renders (and renders again what it has queued, or sets the output's rate as an output
// following its server does) while another adds, plays, moves, stops and removes voices and frees
// their samples at once: run under ThreadSanitizer (and AddressSanitizer) this shows that Render,
// Rewind and a change of rate never race with the commands and never read a removed voice's
// samples.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "MixerTestSupport.h"

namespace {

using mixer::Mixer;
using mixer::PcmFormat;
using namespace mixer_test;

struct LiveVoice {
  int id;
  std::unique_ptr<std::vector<std::uint8_t>> samples;
  std::uint32_t frameBytes;
};

// `renderPeriod` renders one period on the rendering thread.
void CommandsWhileRendering(
    const std::function<void(Mixer&, std::vector<std::int16_t>&)>& renderPeriod) {
  Mixer m(kCd);
  std::atomic<bool> stop{false};
  std::atomic<int> renders{0};
  std::thread renderer([&] {
    std::vector<std::int16_t> out(2 * 256);
    while (!stop.load()) {
      renderPeriod(m, out);
      renders.fetch_add(1);
      // A device asks for the next period only later; rendering back to back would keep the
      // commands from ever taking their turn on a slow (sanitised) build.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  const PcmFormat formats[] = {
      {44100, 2, 16}, {22050, 2, 16}, {11025, 1, 8}, {48000, 1, 16}, {44101, 2, 24}};
  std::vector<LiveVoice> live;
  std::uint32_t seed = 1;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int operations = 0;
  for (; operations < 4000 || renders.load() < 200; ++operations) {
    if (std::chrono::steady_clock::now() > deadline) break;
    if (live.size() < 24 && next(3) == 0) {
      const PcmFormat f = formats[next(std::size(formats))];
      const std::uint32_t frameBytes = f.channels * f.bitsPerSample / 8u;
      auto samples =
          std::make_unique<std::vector<std::uint8_t>>(frameBytes * (64 + next(4000)), 0x55);
      const int id = m.AddVoice(f, samples->data(), static_cast<std::uint32_t>(samples->size()));
      ASSERT_GE(id, 0);
      live.push_back({id, std::move(samples), frameBytes});
      continue;
    }
    if (live.empty()) continue;
    const std::size_t pick = next(static_cast<std::uint32_t>(live.size()));
    LiveVoice& v = live[pick];
    switch (next(6)) {
      case 0:
        m.Play(v.id, next(2) == 0);
        break;
      case 1:
        m.Stop(v.id);
        break;
      case 2:
        m.SetPosition(v.id, next(static_cast<std::uint32_t>(v.samples->size())));
        break;
      case 3:  // retrigger
        m.Stop(v.id);
        m.SetPosition(v.id, 0);
        m.Play(v.id, false);
        break;
      case 4: {
        const std::uint32_t at = m.Position(v.id);
        EXPECT_LT(at, v.samples->size());
        EXPECT_EQ(at % v.frameBytes, 0u);
        EXPECT_FALSE(m.IsLooping(v.id) && !m.IsPlaying(v.id));
        break;
      }
      default:
        m.RemoveVoice(v.id);
        // The samples are the caller's again: write them, then free them.
        std::fill(v.samples->begin(), v.samples->end(), std::uint8_t{0xAA});
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
        break;
    }
    if (operations % 64 == 0) std::this_thread::yield();
  }
  for (const LiveVoice& v : live) m.RemoveVoice(v.id);
  live.clear();
  stop.store(true);
  renderer.join();
  EXPECT_GE(operations, 4000);
  EXPECT_GE(renders.load(), 200);
}

TEST(MixerThreads, CommandsFromOneThreadWhileAnotherRenders) {
  CommandsWhileRendering(
      [](Mixer& m, std::vector<std::int16_t>& out) { m.Render(out.data(), 256); });
}

TEST(MixerThreads, CommandsFromOneThreadWhileAnotherRendersItsQueueAgain) {
  // As an output that keeps a queue: each period, the calls made since the last one go back to
  // 700 frames before the head, and what follows is rendered again.
  CommandsWhileRendering(
      [head = std::uint64_t{0}](Mixer& m, std::vector<std::int16_t>& out) mutable {
        const std::uint64_t end = head + 256;
        head = m.Rewind(head > 700 ? head - 700 : 0);
        for (; head < end; head += 256) m.Render(out.data(), 256, Mixer::Changes::kHold);
      });
}

TEST(MixerThreads, CommandsFromOneThreadWhileAnotherChangesTheRate) {
  // As an output whose server changed its rate: between two periods, the mix at another rate.
  CommandsWhileRendering([periods = 0](Mixer& m, std::vector<std::int16_t>& out) mutable {
    if (++periods % 8 == 0) m.SetOutputFormat({periods % 16 == 0 ? 44100u : 48000u, 2, 16});
    m.Render(out.data(), 256);
  });
}

}  // namespace
