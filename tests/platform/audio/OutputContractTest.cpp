// One contract for every row of the program's outputs' table, run beside a private PulseAudio and
// beside a private PipeWire (ctest runs it under each): an output opens for the mixer's format or
// says why not, a server's output at the rate its server plays at (TDS_SERVER_RATE), so that the
// mixer resamples every sound once; it calls its source only between Start and Stop, one call at
// a time, and none once Stop has returned; it opens again after Close; and a change of the mix
// told by Rewrite after Start is played from a frame on, with what was played before it left as it
// was. The rows TDS_OUTPUTS_PRESENT names (space-separated) must open; the others may refuse.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linux/audio/MixerSource.h"
#include "linux/audio/OutputChoice.h"
#include "linux/mixer/Mixer.h"

namespace {

using std::chrono::milliseconds;

constexpr mixer::PcmFormat kFormat = {44100, 2, 16};
constexpr std::uint32_t kKeptFrames = 20 * 44100;  // what the recording keeps: longer than a test
constexpr std::int16_t kDrum = 1000;
constexpr std::uint32_t kDrumFrames = 4410;

// Waits up to 5 s for `done`; the verdict comes from what is asserted after.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(milliseconds(10));
  return done();
}

// The mixer as the output's source, through MixerSource, with each call checked and each frame's
// last rendering kept (a rewrite renders frames again: the last is what the server plays).
class Recorder {
 public:
  explicit Recorder(mixer::Mixer& mixer)
      : mixer_(mixer), base_(mixer.Head()), inner_(mixer_.Source()) {}

  audio::RenderSource Source() {
    audio::RenderSource source = inner_;
    source.context = this;
    source.render = &Recorder::Render;
    source.renderHeld = &Recorder::RenderHeld;
    source.rewind = &Recorder::Rewind;
    source.head = &Recorder::Head;
    source.setRate = &Recorder::SetRate;
    return source;
  }

  std::uint32_t Rate() const { return rate_.load(); }

  std::atomic<bool> allowed{false};  // set by the test around Start and Stop
  std::atomic<int> calls{0}, outside{0}, overlapping{0};
  std::atomic<std::uint64_t> head{
      0};  // the next frame rendered, counted from the recording's start
  std::vector<std::int16_t> kept =
      std::vector<std::int16_t>(kKeptFrames, -1);  // left channel; -1: never rendered

 private:
  static Recorder& Of(void* self) { return *static_cast<Recorder*>(self); }
  static void Render(void* self, void* out, std::uint32_t frames) {
    Of(self).Keep(out, frames, false);
  }
  static void RenderHeld(void* self, void* out, std::uint32_t frames) {
    Of(self).Keep(out, frames, true);
  }
  static std::uint64_t Head(void* self) { return Of(self).inner_.head(Of(self).inner_.context); }
  // Called while nothing renders: a call during a render overlaps it.
  static void SetRate(void* self, std::uint32_t rate) {
    Recorder& r = Of(self);
    if (r.busy_.load()) r.overlapping.fetch_add(1);
    r.inner_.setRate(r.inner_.context, rate);
    r.rate_.store(rate);
  }
  static std::uint64_t Rewind(void* self, std::uint64_t frame) {
    Recorder& r = Of(self);
    r.Enter();
    const std::uint64_t to = r.inner_.rewind(r.inner_.context, frame);
    r.head.store(to - r.base_);
    r.busy_.store(false);
    return to;
  }

  void Enter() {
    calls.fetch_add(1);
    if (!allowed.load()) outside.fetch_add(1);
    if (busy_.exchange(true)) overlapping.fetch_add(1);
  }
  void Keep(void* out, std::uint32_t frames, bool held) {
    Enter();
    (held ? inner_.renderHeld : inner_.render)(inner_.context, out, frames);
    const auto* samples = static_cast<const std::int16_t*>(out);
    const std::uint64_t at = head.load();
    for (std::uint32_t i = 0; i < frames && at + i < kKeptFrames; ++i)
      kept[at + i] = samples[2 * i];
    head.store(at + frames);
    busy_.store(false);
  }

  audio::MixerSource mixer_;
  const std::uint64_t base_;
  const audio::RenderSource inner_;
  std::atomic<bool> busy_{false};
  std::atomic<std::uint32_t> rate_{kFormat.samplesPerSec};
};

// The rate the row plays at once open: its server's, or, for SDL's drivers, the mixer's own.
std::uint32_t RateFor(const char* name) {
  const bool server = std::strcmp(name, "PipeWire") == 0 || std::strcmp(name, "PulseAudio") == 0;
  const char* rate = std::getenv("TDS_SERVER_RATE");
  return server && rate != nullptr ? static_cast<std::uint32_t>(std::atoi(rate))
                                   : kFormat.samplesPerSec;
}

bool Present(const char* name) {
  const char* present = std::getenv("TDS_OUTPUTS_PRESENT");
  std::istringstream names(present != nullptr ? present : "");
  for (std::string n; names >> n;)
    if (n == name) return true;
  return false;
}

class OutputContractTest : public testing::TestWithParam<std::size_t> {
 protected:
  const audio::OutputRow& Row() const { return audio::Outputs()[GetParam()]; }
};

TEST_P(OutputContractTest, Contract) {
  const audio::OutputRow& row = Row();
  // SDL's disk driver writes what it plays to a file, here in the test's own folder.
  setenv("SDL_DISKAUDIOFILE", "disk-output.raw", 1);
  mixer::Mixer mixer(kFormat);
  Recorder recorder(mixer);
  std::unique_ptr<audio::Output> output = row.make();
  std::string why;
  const bool opened = output->Open(recorder.Source(), &why);
  if (!opened) {
    EXPECT_FALSE(Present(row.name)) << row.name << " refused: " << why;
    EXPECT_FALSE(why.empty()) << row.name << " refused without saying why";
    EXPECT_EQ(recorder.calls.load(), 0) << "the source was called by an output that did not open";
    return;
  }
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(recorder.calls.load(), 0) << "called before Start";
  EXPECT_EQ(recorder.Rate(), RateFor(row.name)) << "the rate it opened at";
  EXPECT_EQ(mixer.OutputFormat().samplesPerSec, recorder.Rate());
  // The drum at the rate the output plays, so that it plays sample for sample.
  const std::vector<std::int16_t> drum(2 * kDrumFrames, kDrum);
  const int voice =
      mixer.AddVoice({recorder.Rate(), 2, 16}, reinterpret_cast<const std::uint8_t*>(drum.data()),
                     static_cast<std::uint32_t>(drum.size() * sizeof drum[0]));
  ASSERT_GE(voice, 0);

  recorder.allowed = true;
  output->Start();
  ASSERT_TRUE(WaitFor([&] { return recorder.head.load() >= recorder.Rate() / 10; }))
      << "nothing rendered after Start";
  // The drum starts now: frames before the output's choice stay as they were played.
  const std::uint64_t headAtCall = recorder.head.load();
  mixer.Play(voice, false);
  output->Rewrite();
  ASSERT_TRUE(WaitFor([&] { return recorder.head.load() >= headAtCall + recorder.Rate() / 2; }));
  output->Stop();
  recorder.allowed = false;
  const int callsAtStop = recorder.calls.load();
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(recorder.calls.load(), callsAtStop) << "called after Stop returned";

  // Where the drum begins in what was last rendered: silence before, the whole drum after.
  std::uint64_t onset = 0;
  while (onset < kKeptFrames && recorder.kept[onset] != kDrum) ++onset;
  ASSERT_LT(onset, kKeptFrames) << "the drum was never rendered";
  for (std::uint64_t f = 0; f < onset; ++f)
    ASSERT_EQ(recorder.kept[f], 0) << "frame " << f << " before the drum";
  for (std::uint64_t f = onset; f < onset + kDrumFrames; ++f)
    ASSERT_EQ(recorder.kept[f], kDrum) << "frame " << f;
  EXPECT_EQ(recorder.kept[onset + kDrumFrames], 0) << "the drum ends";
  // An output that queues puts the change back into its queue; one that does not plays it with
  // its next period (46 ms at most).
  EXPECT_LE(onset, headAtCall + 2048) << "the change waited " << onset - headAtCall << " frames";

  recorder.allowed = true;
  output->Start();
  EXPECT_TRUE(WaitFor([&] { return recorder.calls.load() > callsAtStop; }))
      << "nothing rendered after a second Start";
  output->Close();
  recorder.allowed = false;
  const int callsAtClose = recorder.calls.load();
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(recorder.calls.load(), callsAtClose) << "called after Close returned";

  ASSERT_TRUE(output->Open(recorder.Source(), &why)) << row.name << " did not open again: " << why;
  recorder.allowed = true;
  output->Start();
  EXPECT_TRUE(WaitFor([&] { return recorder.calls.load() > callsAtClose; }))
      << "nothing rendered after opening again";
  output->Stop();
  recorder.allowed = false;
  output->Close();
  EXPECT_EQ(recorder.outside.load(), 0) << "calls outside Start and Stop";
  EXPECT_EQ(recorder.overlapping.load(), 0) << "calls at once";
}

INSTANTIATE_TEST_SUITE_P(EveryOutput, OutputContractTest,
                         testing::Range<std::size_t>(0, audio::Outputs().size()),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                           return std::string(audio::Outputs()[row.param].name);
                         });

}  // namespace
