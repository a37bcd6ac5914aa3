// The mixer as an output's source: the frames it counts as handed over, through renders, rewinds
// and a change of the rate the output's server plays at.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "linux/audio/MixerSource.h"
#include "linux/mixer/Mixer.h"

namespace {

void Render(audio::RenderSource& source, std::uint32_t frames) {
  std::vector<std::int16_t> out(2 * frames);
  source.Render(out.data(), frames);
}

TEST(MixerSourceTest, FramesCountedThroughARateChange) {
  mixer::Mixer mixer({44100, 2, 16});
  std::vector<std::int16_t> tone(2 * 44100, 500);
  const int voice = mixer.AddVoice({44100, 2, 16}, reinterpret_cast<std::uint8_t*>(tone.data()),
                                   static_cast<std::uint32_t>(tone.size() * 2));
  ASSERT_GE(voice, 0);
  {
    audio::MixerSource before(mixer);
    Render(before, 1000);  // frames before this output opened
  }
  audio::MixerSource source(mixer);
  Render(source, 4410);
  EXPECT_EQ(source.FramesRendered(), 4410u);

  source.SetRate(48000);
  EXPECT_EQ(mixer.OutputFormat(), (mixer::PcmFormat{48000, 2, 16})) << "the mixer's rate";
  EXPECT_EQ(source.FramesRendered(), 4800u) << "as long a time at the new rate";
  Render(source, 480);
  EXPECT_EQ(source.FramesRendered(), 5280u);

  // Rendered again from 100 frames back: those are counted once.
  mixer.Play(voice, true);
  const std::uint64_t head = source.Head();
  EXPECT_EQ(source.Rewind(head - 100), head - 100);
  EXPECT_EQ(source.FramesRendered(), 5180u);
  source.SetRate(48000);
  EXPECT_EQ(source.FramesRendered(), 5180u) << "the same rate changes nothing";
}

}  // namespace
