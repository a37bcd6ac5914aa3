// The PulseAudio output on the private test server: a render that stalls longer than the queue
// runs the stream dry, the queue grows and the sound goes on; a PULSE_LATENCY_MSEC libpulse takes
// holds; a sound started is written over the queue from just ahead of the playing frame. What the
// output did is read from its trace (TDS_AUDIO_TRACE), as a user reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "linux/audio/MixerSource.h"
#include "linux/audio/pulse/PulseOutput.h"
#include "linux/mixer/Mixer.h"

namespace {

using std::chrono::milliseconds;

constexpr mixer::PcmFormat kFormat = {44100, 2, 16};

// A source of silence that stalls once, for `stallMs`, after `stallAfter` frames. Nothing changes
// in it, so a rewind moves nothing.
struct StallingSource final : audio::RenderSource {
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> stallAfter{~0ull};
  int stallMs = 0;

  mixer::PcmFormat Format() const override { return kFormat; }
  void Render(void* out, std::uint32_t count) override {
    std::memset(out, 0, count * kFormat.FrameBytes());
    const std::uint64_t before = frames.fetch_add(count);
    if (before < stallAfter && before + count >= stallAfter)
      std::this_thread::sleep_for(milliseconds(stallMs));
  }
  void RenderHeld(void* out, std::uint32_t count) override { Render(out, count); }
  std::uint64_t Rewind(std::uint64_t) override { return frames; }
  std::uint64_t Head() const override { return frames; }
  void SetRate(std::uint32_t) override {}
};

// The output's trace while this lives: standard error goes to a file of its own, read as it grows,
// and shown when the test has failed.
class Trace {
 public:
  Trace() {
    setenv("TDS_AUDIO_TRACE", "1", 1);
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    file_ = std::tmpfile();
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~Trace() {
    const std::string text = Text();
    dup2(saved_, STDERR_FILENO);
    if (testing::Test::HasFailure()) std::fprintf(stderr, "The output's trace:\n%s", text.c_str());
    close(saved_);
    std::fclose(file_);
    unsetenv("TDS_AUDIO_TRACE");
  }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // The underflows it has told of.
  std::uint32_t Underflows() const { return Count(std::regex(R"(s: underflow \d+)")); }
  // The queue it said last, in frames; 0 before it said one.
  std::uint32_t QueueFrames() const { return Last(std::regex(R"(: (\d+) frames queued)"), 1); }
  // The rewrites whose landing the server's timing showed, and those of them too late.
  std::uint32_t RewritesMeasured() const { return Last(kLanded, 2); }
  std::uint32_t LateRewrites() const { return Last(kLanded, 1); }

 private:
  std::string Text() const {
    std::fflush(stderr);
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = pread(fileno(file_), buffer, sizeof buffer, at);
      if (n <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
  }
  std::uint32_t Count(const std::regex& line) const {
    const std::string text = Text();
    return static_cast<std::uint32_t>(std::distance(
        std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()));
  }
  std::uint32_t Last(const std::regex& line, int group) const {
    const std::string text = Text();
    std::uint32_t last = 0;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), line); m != std::sregex_iterator();
         ++m)
      last = static_cast<std::uint32_t>(std::stoul((*m)[group]));
    return last;
  }

  const std::regex kLanded{R"(closest yet -?[0-9.]+ ms, (\d+) of (\d+) late)"};
  int saved_ = -1;
  std::FILE* file_ = nullptr;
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
  const Trace trace;
  auto output = std::make_unique<audio::PulseOutput>();
  if (!output->Open(source, &why)) {
    ADD_FAILURE() << why;
    return run;
  }
  output->Start();
  WaitFor([&] { return source.frames >= kFormat.samplesPerSec / 2; });
  run.queueBefore = trace.QueueFrames();
  run.underflowsBefore = trace.Underflows();
  source.stallAfter = source.frames + kFormat.samplesPerSec / 10;
  EXPECT_TRUE(WaitFor([&] { return trace.Underflows() > run.underflowsBefore; }))
      << "no underflow after the stall";
  // The queue change is asked for once the underflow is heard; the server's answer follows.
  if (adaptive) {
    WaitFor([&] { return trace.QueueFrames() != run.queueBefore; });
  } else {
    std::this_thread::sleep_for(milliseconds(500));
  }
  run.queueAfter = trace.QueueFrames();
  run.underflowsAfter = trace.Underflows();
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
  const Trace trace;
  auto output = std::make_unique<audio::PulseOutput>();
  ASSERT_TRUE(output->Open(source, &why)) << why;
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
  EXPECT_GE(static_cast<int>(trace.RewritesMeasured()),
            kKeys - 2 * static_cast<int>(trace.Underflows()));
  EXPECT_GE(trace.RewritesMeasured(), kKeys / 2u);
  EXPECT_LE(trace.LateRewrites(), trace.RewritesMeasured() / 4);
}

TEST(PulseOutputTest, NoServerIsNoOutput) {
  setenv("PULSE_SERVER", "unix:/nonexistent/tds-no-server", 1);
  StallingSource source;
  std::string why;
  audio::PulseOutput output;
  EXPECT_FALSE(output.Open(source, &why));
  EXPECT_FALSE(why.empty()) << "the failure is told";
  EXPECT_EQ(source.frames, 0u);
  unsetenv("PULSE_SERVER");
}

}  // namespace
