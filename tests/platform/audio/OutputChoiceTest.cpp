// The walk over the outputs' table, with fake outputs that open or refuse as each case says:
// the first that opens plays, the failure line names each one tried and why, placeholders are
// tried only when named, and a name asked for is the only one tried.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "linux/audio/MixerSource.h"
#include "linux/audio/OutputChoice.h"
#include "linux/mixer/Mixer.h"

namespace {

constexpr int kRows = 4;

// What each fake does when opened, and what was asked of it.
struct Fake {
  bool opens = false;
  std::string refusal;
  int made = 0, opened = 0, started = 0;
};
Fake g_fakes[kRows];

class FakeOutput final : public audio::Output {
 public:
  explicit FakeOutput(Fake& fake) : fake_(fake) { ++fake_.made; }
  bool Open(audio::RenderSource&, std::string* why) override {
    ++fake_.opened;
    if (!fake_.opens) *why = fake_.refusal;
    return fake_.opens;
  }
  void Start() override { ++fake_.started; }
  void Stop() override {}
  void Rewrite() override {}
  void Close() override {}
  Fake& fake_;
};

template <int kIndex>
std::unique_ptr<audio::Output> MakeFake() {
  return std::make_unique<FakeOutput>(g_fakes[kIndex]);
}

const std::vector<audio::OutputRow> kTable = {
    {"PulseAudio", false, &MakeFake<0>},
    {"ALSA", false, &MakeFake<1>},
    {"dummy", true, &MakeFake<2>},
    {"PipeWire", false, &MakeFake<3>},
};

struct Case {
  const char* what;
  const char* named;
  bool opens[kRows];
  int chosen;              // the row whose output plays; -1 for none
  std::vector<int> tried;  // the rows opened, in order
  std::string line;        // the failure line
};

TEST(OutputChoiceTest, WalksTheTable) {
  const Case cases[] = {
      {"the first real one that opens plays", nullptr, {true, true, true, true}, 0, {0}, ""},
      {"a refusal falls through to the next", nullptr, {false, true, true, true}, 1, {0, 1}, ""},
      {"the placeholder is passed over", nullptr, {false, false, true, true}, 3, {0, 1, 3}, ""},
      {"none opens: each tried is told, in order",
       nullptr,
       {false, false, true, false},
       -1,
       {0, 1, 3},
       "PulseAudio (refused 0), ALSA (refused 1), PipeWire (refused 3)"},
      {"an empty name names nothing", "", {false, true, true, true}, 1, {0, 1}, ""},
      {"the placeholder when named", "dummy", {true, true, true, true}, 2, {2}, ""},
      {"a name in any case", "pipewire", {true, true, true, true}, 3, {3}, ""},
      {"a named one that refuses: no other is tried",
       "ALSA",
       {true, false, true, true},
       -1,
       {1},
       "ALSA (refused 1)"},
      {"a name not in the table",
       "jack",
       {true, true, true, true},
       -1,
       {},
       "jack (not one of PulseAudio, ALSA, dummy, PipeWire)"},
  };
  // What the fakes are given to play; none of them renders it.
  mixer::Mixer mixer({44100, 2, 16});
  audio::MixerSource source(mixer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < kRows; ++i) g_fakes[i] = Fake{c.opens[i], "refused " + std::to_string(i)};
    std::string whyNot = "left from before";
    const std::unique_ptr<audio::Output> output =
        audio::OpenOutput(kTable, c.named, source, &whyNot);

    std::vector<int> tried;
    for (int i = 0; i < kRows; ++i) {
      if (g_fakes[i].opened != 0) tried.push_back(i);
      EXPECT_EQ(g_fakes[i].made, g_fakes[i].opened) << "row " << i << " made but not opened";
      EXPECT_EQ(g_fakes[i].started, i == c.chosen ? 1 : 0) << "row " << i;
    }
    EXPECT_EQ(tried, c.tried);
    if (c.chosen < 0) {
      EXPECT_EQ(output, nullptr);
      EXPECT_EQ(whyNot, c.line);
    } else {
      ASSERT_NE(output, nullptr);
      EXPECT_EQ(&static_cast<FakeOutput&>(*output).fake_, &g_fakes[c.chosen]);
    }
  }
}

TEST(OutputChoiceTest, FailureLine) {
  EXPECT_EQ(audio::FailureLine({}), "");
  EXPECT_EQ(audio::FailureLine({{"PulseAudio", "Connection refused"}}),
            "PulseAudio (Connection refused)");
  EXPECT_EQ(audio::FailureLine({{"PulseAudio", "Connection refused"},
                                {"ALSA", "no sound card"},
                                {"PipeWire", "not available"}}),
            "PulseAudio (Connection refused), ALSA (no sound card), PipeWire (not available)");
}

// In this program's own table no two rows answer to one name: the second could never be named.
TEST(OutputChoiceTest, TheProgramsTableHasOneRowToAName) {
  const std::vector<audio::OutputRow>& rows = audio::Outputs();
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = i + 1; j < rows.size(); ++j) EXPECT_STRCASENE(rows[i].name, rows[j].name);
}

}  // namespace
