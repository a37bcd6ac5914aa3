// One contract for every row of the program's outputs' table, in every primary format our
// DirectSound takes (8 and 16 bits, mono and stereo, 22050, 44100 and 48000 Hz), run beside a
// private PulseAudio and beside a private PipeWire (ctest runs it under each): an output opens for
// the mixer's format or says why not, a server's output at the rate its server plays at
// (TDS_SERVER_RATE), so that the mixer resamples every sound once; it calls its source only between
// Start and Stop, one call at a time, and none once Stop has returned; it opens again after Close;
// and a change of the mix told by Rewrite after Start is played from a frame on, with what was
// played before it left as it was. The rows TDS_OUTPUTS_PRESENT names (space-separated) must open;
// the others may refuse.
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
#include <tuple>
#include <vector>

#include "linux/audio/MixerSource.h"
#include "linux/audio/OutputChoice.h"
#include "linux/mixer/Mixer.h"

namespace {

using std::chrono::milliseconds;

constexpr mixer::PcmFormat kFormats[] = {
    {22050, 1, 8},  {22050, 2, 8},  {22050, 1, 16}, {22050, 2, 16}, {44100, 1, 8},  {44100, 2, 8},
    {44100, 1, 16}, {44100, 2, 16}, {48000, 1, 8},  {48000, 2, 8},  {48000, 1, 16}, {48000, 2, 16},
};
// What the recording keeps: longer than a test at the highest rate it plays at.
constexpr std::uint32_t kKeptFrames = 20 * 48000;
// The drum's level, as a signed sample of its width; 0 is silence.
int DrumLevel(const mixer::PcmFormat& format) { return format.bitsPerSample == 8 ? 40 : 1000; }

// A tenth of a second of the drum's level in `format`: at the rate the output plays, so that the
// mixer copies it sample for sample.
std::vector<std::uint8_t> DrumSamples(const mixer::PcmFormat& format) {
  const std::uint32_t samples = format.samplesPerSec / 10 * format.channels;
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < samples; ++i) {
    if (format.bitsPerSample == 8) {
      bytes.push_back(static_cast<std::uint8_t>(128 + DrumLevel(format)));
    } else {
      const auto level = static_cast<std::int16_t>(DrumLevel(format));
      const auto* at = reinterpret_cast<const std::uint8_t*>(&level);
      bytes.insert(bytes.end(), at, at + 2);
    }
  }
  return bytes;
}

// The first channel of frame `frame` at `out`, as a signed sample of its width.
int FirstChannel(const mixer::PcmFormat& format, const void* out, std::uint32_t frame) {
  const auto* bytes =
      static_cast<const std::uint8_t*>(out) + std::size_t{frame} * format.FrameBytes();
  if (format.bitsPerSample == 8) return bytes[0] - 128;
  std::int16_t sample;
  std::memcpy(&sample, bytes, sizeof sample);
  return sample;
}

// Waits up to 5 s for `done`; the verdict comes from what is asserted after.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(milliseconds(10));
  return done();
}

// The mixer as the output's source, through MixerSource, with each call checked and each frame's
// last rendering kept (a rewrite renders frames again: the last is what the server plays).
class Recorder final : public audio::RenderSource {
 public:
  explicit Recorder(mixer::Mixer& mixer)
      : kept(kKeptFrames, kNever),
        inner_(mixer),
        base_(mixer.Head()),
        format_(mixer.OutputFormat()),
        rate_(format_.samplesPerSec) {}

  mixer::PcmFormat Format() const override { return inner_.Format(); }
  void Render(void* out, std::uint32_t frames) override { Keep(out, frames, false); }
  void RenderHeld(void* out, std::uint32_t frames) override { Keep(out, frames, true); }
  std::uint64_t Head() const override { return inner_.Head(); }
  std::uint64_t Rewind(std::uint64_t frame) override {
    Enter();
    const std::uint64_t to = inner_.Rewind(frame);
    head.store(to - base_);
    busy_.store(false);
    return to;
  }
  // Called while nothing renders: a call during a render overlaps it.
  void SetRate(std::uint32_t rate) override {
    if (busy_.load()) overlapping.fetch_add(1);
    inner_.SetRate(rate);
    rate_.store(rate);
  }

  std::uint32_t Rate() const { return rate_.load(); }

  std::atomic<bool> allowed{false};  // set by the test around Start and Stop
  std::atomic<int> calls{0}, outside{0}, overlapping{0};
  // The next frame rendered, counted from the recording's start.
  std::atomic<std::uint64_t> head{0};
  static constexpr int kNever = -100000;
  std::vector<int> kept;  // each frame's first channel as last rendered; kNever: never rendered

 private:
  void Enter() {
    calls.fetch_add(1);
    if (!allowed.load()) outside.fetch_add(1);
    if (busy_.exchange(true)) overlapping.fetch_add(1);
  }
  void Keep(void* out, std::uint32_t frames, bool held) {
    Enter();
    if (held) {
      inner_.RenderHeld(out, frames);
    } else {
      inner_.Render(out, frames);
    }
    const std::uint64_t at = head.load();
    for (std::uint32_t i = 0; i < frames && at + i < kept.size(); ++i)
      kept[at + i] = FirstChannel(format_, out, i);
    head.store(at + frames);
    busy_.store(false);
  }

  audio::MixerSource inner_;
  const std::uint64_t base_;
  const mixer::PcmFormat format_;  // its samples and channels: the rate may change
  std::atomic<bool> busy_{false};
  std::atomic<std::uint32_t> rate_;
};

// The rate the row plays at once open: its server's, or, for SDL's drivers, the mixer's own.
std::uint32_t RateFor(const char* name, const mixer::PcmFormat& format) {
  const bool server = std::strcmp(name, "PipeWire") == 0 || std::strcmp(name, "PulseAudio") == 0;
  const char* rate = std::getenv("TDS_SERVER_RATE");
  return server && rate != nullptr ? static_cast<std::uint32_t>(std::atoi(rate))
                                   : format.samplesPerSec;
}

bool Present(const char* name) {
  const char* present = std::getenv("TDS_OUTPUTS_PRESENT");
  std::istringstream names(present != nullptr ? present : "");
  for (std::string n; names >> n;)
    if (n == name) return true;
  return false;
}

// A row of the outputs' table, and a format.
class OutputContractTest
    : public testing::TestWithParam<std::tuple<std::size_t, mixer::PcmFormat>> {
 protected:
  const audio::OutputRow& Row() const { return audio::Outputs()[std::get<0>(GetParam())]; }
  const mixer::PcmFormat& Format() const { return std::get<1>(GetParam()); }
};

TEST_P(OutputContractTest, Contract) {
  const audio::OutputRow& row = Row();
  const mixer::PcmFormat format = Format();
  // SDL's disk driver writes what it plays to a file, here in the test's own folder.
  setenv("SDL_DISKAUDIOFILE", "disk-output.raw", 1);
  mixer::Mixer mixer(format);
  Recorder recorder(mixer);
  std::unique_ptr<audio::Output> output = row.make();
  std::string why;
  const bool opened = output->Open(recorder, &why);
  if (!opened) {
    EXPECT_FALSE(Present(row.name)) << row.name << " refused: " << why;
    EXPECT_FALSE(why.empty()) << row.name << " refused without saying why";
    EXPECT_EQ(recorder.calls.load(), 0) << "the source was called by an output that did not open";
    return;
  }
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(recorder.calls.load(), 0) << "called before Start";
  EXPECT_EQ(recorder.Rate(), RateFor(row.name, format)) << "the rate it opened at";
  EXPECT_EQ(mixer.OutputFormat().samplesPerSec, recorder.Rate());
  mixer::PcmFormat played = format;
  played.samplesPerSec = recorder.Rate();
  const std::vector<std::uint8_t> drum = DrumSamples(played);
  const std::uint32_t drumFrames = played.samplesPerSec / 10;
  const int drumLevel = DrumLevel(played);
  const int voice = mixer.AddVoice(played, drum.data(), static_cast<std::uint32_t>(drum.size()));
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
  const std::vector<int>& kept = recorder.kept;
  std::uint64_t onset = 0;
  while (onset < kept.size() && kept[onset] != drumLevel) ++onset;
  ASSERT_LT(onset + drumFrames, kept.size()) << "the drum was never rendered";
  for (std::uint64_t f = 0; f < onset; ++f)
    ASSERT_EQ(kept[f], 0) << "frame " << f << " before the drum";
  for (std::uint64_t f = onset; f < onset + drumFrames; ++f)
    ASSERT_EQ(kept[f], drumLevel) << "frame " << f;
  EXPECT_EQ(kept[onset + drumFrames], 0) << "the drum ends";
  // An output that queues puts the change back into its queue; one that does not plays it with
  // its next period (46 ms at most at 44100 Hz).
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

  ASSERT_TRUE(output->Open(recorder, &why)) << row.name << " did not open again: " << why;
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

INSTANTIATE_TEST_SUITE_P(
    EveryOutputAndFormat, OutputContractTest,
    testing::Combine(testing::Range<std::size_t>(0, audio::Outputs().size()),
                     testing::ValuesIn(kFormats)),
    [](const testing::TestParamInfo<std::tuple<std::size_t, mixer::PcmFormat>>& param) {
      const mixer::PcmFormat& format = std::get<1>(param.param);
      return std::string(audio::Outputs()[std::get<0>(param.param)].name) + "_" +
             std::to_string(format.samplesPerSec) + "Hz_" + std::to_string(format.bitsPerSample) +
             "bit_" + (format.channels == 1 ? "mono" : "stereo");
    });

}  // namespace
