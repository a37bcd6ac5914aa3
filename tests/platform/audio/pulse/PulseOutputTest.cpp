// The PulseAudio output on the private test server: a render that stalls longer than the queue
// runs the stream dry, the queue grows and the sound goes on; a PULSE_LATENCY_MSEC libpulse takes
// holds; a sound started is written over the queue from just ahead of the playing frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "linux/audio/MixerSource.h"
#include "linux/audio/pulse/PulseOutput.h"
#include "linux/mixer/Mixer.h"

namespace {

using std::chrono::milliseconds;

constexpr mixer::PcmFormat kFormat = {44100, 2, 16};

// A source of silence that stalls once, for `stallMs`, after `stallAfter` frames.
struct StallingSource {
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> stallAfter{~0ull};
  int stallMs = 0;

  static void Render(void* self, void* out, std::uint32_t frames) {
    StallingSource& source = *static_cast<StallingSource*>(self);
    std::memset(out, 0, frames * 4u);
    const std::uint64_t before = source.frames.fetch_add(frames);
    if (before < source.stallAfter && before + frames >= source.stallAfter)
      std::this_thread::sleep_for(milliseconds(source.stallMs));
  }
  audio::RenderSource AsSource() {
    return {kFormat, &StallingSource::Render, this, nullptr, nullptr, nullptr, nullptr};
  }
};

// Waits up to 10 s for `done`; the test's verdict comes from what is asserted after.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(milliseconds(10));
  return done();
}

// Lets the stream run half a second, stalls its render for `stallMs` and waits for the underflow.
struct StallRun {
  std::uint32_t queueBefore = 0, queueAfter = 0;
  std::uint32_t underflowsBefore = 0, underflowsAfter = 0;
  std::uint64_t framesAfterStall = 0, framesLater = 0;
};

StallRun RunWithStall(int stallMs, bool adaptive) {
  StallRun run;
  StallingSource source;
  source.stallMs = stallMs;
  std::string why;
  auto output = std::make_unique<audio::PulseOutput>();
  if (!output->Open(source.AsSource(), &why)) {
    ADD_FAILURE() << why;
    return run;
  }
  output->Start();
  WaitFor([&] { return source.frames >= kFormat.samplesPerSec / 2; });
  run.queueBefore = output->QueueFrames();
  run.underflowsBefore = output->Underflows();
  source.stallAfter = source.frames + kFormat.samplesPerSec / 10;
  EXPECT_TRUE(WaitFor([&] { return output->Underflows() > run.underflowsBefore; }))
      << "no underflow after the stall";
  // The queue change is asked for once the underflow is heard; the server's answer follows.
  if (adaptive) {
    WaitFor([&] { return output->QueueFrames() != run.queueBefore; });
  } else {
    std::this_thread::sleep_for(milliseconds(500));
  }
  run.queueAfter = output->QueueFrames();
  run.underflowsAfter = output->Underflows();
  run.framesAfterStall = source.frames;
  WaitFor([&] { return source.frames >= run.framesAfterStall + kFormat.samplesPerSec / 2; });
  run.framesLater = source.frames;
  return run;
}

TEST(PulseOutputTest, AStallGrowsTheQueueAndTheSoundGoesOn) {
  unsetenv("PULSE_LATENCY_MSEC");
  const StallRun run = RunWithStall(400, true);  // twice the queue the output starts with
  EXPECT_GT(run.underflowsAfter, run.underflowsBefore);
  EXPECT_GT(run.queueBefore, 0u) << "the stream reports its queue";
  EXPECT_GT(run.queueAfter, run.queueBefore) << "the queue grows after the underflow";
  EXPECT_GE(run.framesLater, run.framesAfterStall + kFormat.samplesPerSec / 2)
      << "the sound goes on";
}

// A PULSE_LATENCY_MSEC that libpulse takes holds through an underflow the render forces: the
// server keeps part of it in the sink, the queue never goes above it and does not adapt. One that
// libpulse ignores leaves the queue adapting as without it.
TEST(PulseOutputTest, APulseLatencyLibpulseTakesHoldsAcrossUnderflows) {
  struct Case {
    const char* value;
    std::uint32_t ms;  // what libpulse takes; 0 when it ignores the value
    int stallMs;       // longer than the queue, so that the server runs the stream dry
  };
  const Case cases[] = {
      {"30", 30, 150}, {"0x3c", 60, 200}, {"300", 300, 700}, {"abc", 0, 400}, {"0", 0, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("PULSE_LATENCY_MSEC", c.value, 1);
    const StallRun run = RunWithStall(c.stallMs, c.ms == 0);
    unsetenv("PULSE_LATENCY_MSEC");
    EXPECT_GT(run.underflowsAfter, run.underflowsBefore);
    EXPECT_GT(run.queueBefore, 0u) << "the stream reports its queue";
    if (c.ms != 0) {
      EXPECT_LE(run.queueBefore, c.ms * kFormat.samplesPerSec / 1000) << "within the latency";
      EXPECT_EQ(run.queueAfter, run.queueBefore) << "no adaptation";
    } else {
      EXPECT_GT(run.queueAfter, run.queueBefore) << "the queue adapts as without the variable";
    }
    EXPECT_GE(run.framesLater, run.framesAfterStall + kFormat.samplesPerSec / 2)
        << "the sound goes on";
  }
}

TEST(PulseOutputTest, ADrumStartedIsWrittenOverTheQueueAheadOfThePlayingFrame) {
  unsetenv("PULSE_LATENCY_MSEC");
  mixer::Mixer mixer(kFormat);
  const std::vector<std::int16_t> drum(2 * 4410, 1000);
  const int voice = mixer.AddVoice(kFormat, reinterpret_cast<const std::uint8_t*>(drum.data()),
                                   static_cast<std::uint32_t>(drum.size() * 2));
  audio::MixerSource source(mixer);
  std::string why;
  auto output = std::make_unique<audio::PulseOutput>();
  ASSERT_TRUE(output->Open(source.Source(), &why)) << why;
  output->Start();
  std::this_thread::sleep_for(milliseconds(300));  // the server's timing comes in
  constexpr int kKeys = 20;
  for (int i = 0; i < kKeys; ++i) {
    mixer.Stop(voice);
    mixer.SetPosition(voice, 0);
    mixer.Play(voice, false);
    output->Rewrite();
    std::this_thread::sleep_for(milliseconds(37));
  }
  std::this_thread::sleep_for(milliseconds(100));
  // The keys went back into the queue (a key put at its end is not measured), all but those that
  // came while the server's timing was not there (just after an underflow a slow build can cause),
  // and the server's timing showed where they landed, few of them too late. That a rewrite changes
  // what is played from its frame on: OutputContractTest.
  EXPECT_GE(static_cast<int>(output->RewritesMeasured()),
            kKeys - 2 * static_cast<int>(output->Underflows()));
  EXPECT_GE(output->RewritesMeasured(), kKeys / 2u);
  EXPECT_LE(output->LateRewrites(), output->RewritesMeasured() / 4);
}

TEST(PulseOutputTest, NoServerIsNoOutput) {
  setenv("PULSE_SERVER", "unix:/nonexistent/tds-no-server", 1);
  StallingSource source;
  std::string why;
  audio::PulseOutput output;
  EXPECT_FALSE(output.Open(source.AsSource(), &why));
  EXPECT_FALSE(why.empty()) << "the failure is told";
  EXPECT_EQ(source.frames, 0u);
  unsetenv("PULSE_SERVER");
}

}  // namespace
