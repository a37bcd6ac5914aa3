// The mixer's playback: the exact path at the output rate, cursors, looping, one-shots, commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "MixerTestSupport.h"

namespace {

using mixer::Mixer;
using mixer::PcmFormat;
using namespace mixer_test;

TEST(MixerPlayback, StereoAtTheOutputRateIsTheSourceBitForBit) {
  Mixer m(kCd);
  const auto samples = Noise16(2 * 1000, 1);
  const auto bytes = Bytes16(samples);
  const int v = m.AddVoice(kCd, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  ASSERT_GE(v, 0);
  m.Play(v, false);
  EXPECT_EQ(Render16(m, 1000), samples);
}

TEST(MixerPlayback, MonoSourceFeedsBothSidesAtFullLevel) {
  Mixer m(kCd);
  const auto samples = Noise16(500, 2);
  const auto bytes = Bytes16(samples);
  const int v = m.AddVoice({44100, 1, 16}, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  m.Play(v, false);
  const auto out = Render16(m, 500);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(out[2 * i], samples[i]) << i;
    ASSERT_EQ(out[2 * i + 1], samples[i]) << i;
  }
}

TEST(MixerPlayback, NothingPlayingIsSilence) {
  Mixer m(kCd);
  std::vector<std::int16_t> out(64, 123);
  m.Render(out.data(), 32);
  EXPECT_EQ(out, std::vector<std::int16_t>(64, 0));

  Mixer m8({22050, 1, 8});
  std::vector<std::uint8_t> out8(32, 1);
  m8.Render(out8.data(), 32);
  EXPECT_EQ(out8, std::vector<std::uint8_t>(32, 0x80));
}

TEST(MixerPlayback, OneShotStopsAtItsEndWithTheCursorBackAtTheStart) {
  Mixer m(kCd);
  const auto samples = Noise16(2 * 100, 3);
  const auto bytes = Bytes16(samples);
  const int v = m.AddVoice(kCd, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  m.Play(v, false);
  EXPECT_TRUE(m.IsPlaying(v));
  const auto out = Render16(m, 150);
  EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 200), samples);
  EXPECT_EQ(std::vector<std::int16_t>(out.begin() + 200, out.end()),
            std::vector<std::int16_t>(100, 0));
  EXPECT_FALSE(m.IsPlaying(v));
  EXPECT_EQ(m.Position(v), 0u);
}

TEST(MixerPlayback, LoopWrapsSampleExactly) {
  Mixer m(kCd);
  const auto samples = Noise16(2 * 37, 4);
  const auto bytes = Bytes16(samples);
  const int v = m.AddVoice(kCd, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  m.Play(v, true);
  EXPECT_TRUE(m.IsLooping(v));
  const auto out = Render16(m, 37 * 10 + 5);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], samples[i % samples.size()]) << i;
  EXPECT_TRUE(m.IsPlaying(v));
  EXPECT_EQ(m.Position(v), 5u * 4);
}

TEST(MixerPlayback, StopAndSetPositionActAtTheNextFrame) {
  Mixer m(kCd);
  const auto samples = Noise16(2 * 1000, 5);
  const auto bytes = Bytes16(samples);
  const int v = m.AddVoice(kCd, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  m.Play(v, false);
  Render16(m, 10);
  m.Stop(v);
  EXPECT_FALSE(m.IsPlaying(v));
  EXPECT_EQ(m.Position(v), 10u * 4);
  EXPECT_EQ(Render16(m, 10), std::vector<std::int16_t>(20, 0));
  // Play goes on from where it stopped.
  m.Play(v, false);
  auto out = Render16(m, 3);
  EXPECT_EQ(out, std::vector<std::int16_t>(samples.begin() + 20, samples.begin() + 26));
  // A new position while playing.
  m.SetPosition(v, 500 * 4 + 3);  // within frame 500
  EXPECT_EQ(m.Position(v), 500u * 4);
  out = Render16(m, 2);
  EXPECT_EQ(out, std::vector<std::int16_t>(samples.begin() + 1000, samples.begin() + 1004));
  // Retrigger: stop, back to 0, play.
  m.Stop(v);
  m.SetPosition(v, 0);
  m.Play(v, false);
  out = Render16(m, 2);
  EXPECT_EQ(out, std::vector<std::int16_t>(samples.begin(), samples.begin() + 4));
}

TEST(MixerPlayback, SumsSaturateInsteadOfWrapping) {
  Mixer m(kCd);
  const auto high = Bytes16({30000, -30000, 20000, -20000});
  const int a = m.AddVoice(kCd, high.data(), static_cast<std::uint32_t>(high.size()));
  const int b = m.AddVoice(kCd, high.data(), static_cast<std::uint32_t>(high.size()));
  m.Play(a, false);
  m.Play(b, false);
  EXPECT_EQ(Render16(m, 2), (std::vector<std::int16_t>{32767, -32768, 32767, -32768}));

  Mixer m8({44100, 1, 8});
  const std::vector<std::uint8_t> loud = {250, 5, 128};
  const int c = m8.AddVoice({44100, 1, 8}, loud.data(), 3);
  const int d = m8.AddVoice({44100, 1, 8}, loud.data(), 3);
  m8.Play(c, false);
  m8.Play(d, false);
  std::vector<std::uint8_t> out(3);
  m8.Render(out.data(), 3);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 0, 128}));
}

TEST(MixerPlayback, RefusesFormatsItCannotPlayAndVoicesBeyondItsRoom) {
  Mixer m(kCd);
  const std::vector<std::uint8_t> bytes(64);
  const std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
  EXPECT_EQ(m.AddVoice({44100, 2, 12}, bytes.data(), n), -1);
  EXPECT_EQ(m.AddVoice({44100, 0, 16}, bytes.data(), n), -1);
  EXPECT_EQ(m.AddVoice({44100, 9, 16}, bytes.data(), n), -1);
  EXPECT_EQ(m.AddVoice({99, 1, 16}, bytes.data(), n), -1);
  EXPECT_EQ(m.AddVoice({200001, 1, 16}, bytes.data(), n), -1);
  EXPECT_GE(m.AddVoice({100, 1, 16}, bytes.data(), n), 0);
  EXPECT_GE(m.AddVoice({200000, 8, 32}, bytes.data(), n), 0);

  std::vector<int> ids;
  for (int i = 2; i < Mixer::kMaxVoices; ++i) ids.push_back(m.AddVoice(kCd, bytes.data(), n));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), -1), 0);
  EXPECT_EQ(m.AddVoice(kCd, bytes.data(), n), -1);
  m.RemoveVoice(ids[100]);
  EXPECT_EQ(m.AddVoice(kCd, bytes.data(), n), ids[100]);
}

TEST(MixerPlayback, VoiceOfNoWholeFrameNeverPlays) {
  Mixer m(kCd);
  const std::vector<std::uint8_t> bytes(3);
  const int v = m.AddVoice(kCd, bytes.data(), 3);
  m.Play(v, true);
  EXPECT_FALSE(m.IsPlaying(v));
  EXPECT_EQ(Render16(m, 4), std::vector<std::int16_t>(8, 0));
}

TEST(MixerPlayback, CommandsOnNoVoiceAreHarmless) {
  Mixer m(kCd);
  for (int id : {-1, 0, 5, Mixer::kMaxVoices}) {
    m.Play(id, true);
    m.Stop(id);
    m.SetPosition(id, 8);
    m.RemoveVoice(id);
    EXPECT_FALSE(m.IsPlaying(id));
    EXPECT_EQ(m.Position(id), 0u);
  }
}

TEST(MixerPlayback, ResampledOneShotEndsWhenItsCursorPassesTheEnd) {
  // Rates and the output frames after which a 100-frame sound has been played through.
  struct Case {
    std::uint32_t rate;
    std::uint32_t outputFrames;
  };
  for (const Case c : {Case{22050, 200}, Case{11025, 400}, Case{88200, 50}, Case{48000, 92}}) {
    Mixer m(kCd);
    const auto bytes = Bytes16(std::vector<std::int16_t>(100, 1000));
    const int v =
        m.AddVoice({c.rate, 1, 16}, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    m.Play(v, false);
    Render16(m, c.outputFrames - 1);
    EXPECT_TRUE(m.IsPlaying(v)) << c.rate;
    Render16(m, 1);
    EXPECT_FALSE(m.IsPlaying(v)) << c.rate;
    EXPECT_EQ(m.Position(v), 0u);
    EXPECT_EQ(Render16(m, 8), std::vector<std::int16_t>(16, 0));
  }
}

TEST(MixerPlayback, CursorOfAResampledVoiceMovesAtItsOwnRate) {
  Mixer m(kCd);
  const auto bytes = Bytes16(std::vector<std::int16_t>(2 * 30000, 0));
  const int v = m.AddVoice({22050, 2, 16}, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  m.Play(v, true);
  Render16(m, 1001);
  EXPECT_EQ(m.Position(v), 500u * 4);  // 1001 output frames: 500.5 source frames
  Render16(m, 44100);
  EXPECT_EQ(m.Position(v), (500u + 22050u) % 30000u * 4);
}

TEST(MixerPlayback, NewOutputFormatAppliesToVoicesAlreadyThere) {
  Mixer m({22050, 2, 8});
  const auto samples = Noise16(2 * 600, 9);
  const auto bytes = Bytes16(samples);
  const int v = m.AddVoice({44100, 2, 16}, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  m.Play(v, false);
  std::vector<std::uint8_t> eight(2 * 50);
  m.Render(eight.data(), 50);
  EXPECT_EQ(m.Position(v), 100u * 4);  // two source frames for each output frame
  m.SetOutputFormat(kCd);
  EXPECT_EQ(m.OutputFormat().samplesPerSec, 44100u);
  EXPECT_EQ(m.OutputFormat().bitsPerSample, 16);
  // Now at the voice's own rate: its own samples from where it was.
  EXPECT_EQ(Render16(m, 20),
            std::vector<std::int16_t>(samples.begin() + 200, samples.begin() + 240));
}

TEST(MixerPlayback, LoopShorterThanTheFilterPlaysAsItsSteadyLevel) {
  // A loop of one frame is a constant; through any filter row (each sums to one) it stays that.
  for (const std::uint32_t rate : {8000u, 22050u, 48000u, 44101u, 192000u}) {
    Mixer m(kCd);
    const auto bytes = Bytes16({-1234, 5678});
    const int v = m.AddVoice({rate, 2, 16}, bytes.data(), 4);
    m.Play(v, true);
    const auto out = Render16(m, 700);
    for (std::size_t i = 0; i < out.size(); i += 2) {
      ASSERT_EQ(out[i], -1234) << rate << " Hz, frame " << i / 2;
      ASSERT_EQ(out[i + 1], 5678) << rate << " Hz, frame " << i / 2;
    }
  }
}

TEST(MixerPlayback, ExtremeRatiosKeepTheLevelOfASteadySignal) {
  // The source buffer read for one piece of output is bounded: at 2000 source frames per output
  // frame the pieces get short, and a constant still comes out as itself.
  struct Case {
    std::uint32_t source, output;
  };
  for (const Case c :
       {Case{200000, 100}, Case{100, 200000}, Case{192000, 8000}, Case{8000, 192000}}) {
    Mixer m({c.output, 2, 16});
    const auto bytes = Bytes16(std::vector<std::int16_t>(2 * 5000, 3000));
    const int v =
        m.AddVoice({c.source, 2, 16}, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    m.Play(v, true);
    const auto out = Render16(m, 3000);
    for (std::size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], 3000) << c.source << " to " << c.output;
  }
}

// Voices of many kinds at once: at the output rate, up by whole and odd factors, down, through
// the interpolated table, looping and running out.
void AddMixedVoices(Mixer& m, const std::vector<std::vector<std::uint8_t>>& sounds) {
  const PcmFormat formats[] = {{44100, 2, 16}, {22050, 2, 16}, {11025, 1, 8}, {48000, 2, 16},
                               {44101, 1, 24}, {96000, 6, 32}, {8000, 1, 16}};
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    const int v =
        m.AddVoice(formats[i], sounds[i].data(), static_cast<std::uint32_t>(sounds[i].size()));
    m.Play(v, i % 2 == 0);
  }
}

TEST(MixerPlayback, OutputDoesNotDependOnHowRenderCallsAreSplit) {
  std::vector<std::vector<std::uint8_t>> sounds;
  const std::size_t bytes[] = {4000, 12000, 777, 9000, 3 * 5003, 6 * 4 * 1001, 2 * 999};
  for (std::size_t i = 0; i < std::size(bytes); ++i) {
    const auto noise = Noise16(bytes[i] / 2 + 1, static_cast<std::uint32_t>(10 + i));
    std::vector<std::uint8_t> b(bytes[i]);
    std::memcpy(b.data(), noise.data(), b.size());
    sounds.push_back(b);
  }
  constexpr std::uint32_t kFrames = 20000;
  Mixer whole(kCd);
  AddMixedVoices(whole, sounds);
  const auto expected = Render16(whole, kFrames);

  Mixer pieces(kCd);
  AddMixedVoices(pieces, sounds);
  std::vector<std::int16_t> out(2 * kFrames);
  const std::uint32_t sizes[] = {1, 7, 3, 255, 256, 257, 1000, 13, 4099, 2};
  std::uint32_t done = 0;
  for (std::size_t i = 0; done < kFrames; ++i) {
    const std::uint32_t n = std::min(sizes[i % std::size(sizes)], kFrames - done);
    pieces.Render(out.data() + 2 * done, n);
    done += n;
  }
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected[i]) << "sample " << i;
}

// Up by a whole factor, after a render that stops inside a block of a rate's group: moved, played
// otherwise, reformatted or its slot given to another sound, the voice must then play as one set
// up that way at the same output frame (where its rate's grid is at the same phase).
TEST(MixerPlayback, FramesKeptFromACutGroupGoWhenTheVoiceChanges) {
  constexpr std::uint32_t kFrames = 400;
  constexpr std::uint32_t kFrameBytes = 4;
  constexpr std::uint32_t kCut = 33;  // output frames: a group is 32 or 64 of them
  // Near enough to the end that the kept frames read past it, the first kCut at 11025 Hz do not.
  constexpr std::uint32_t kNearEnd = (kFrames - 36) * kFrameBytes;
  const auto sound = Bytes16(Noise16(2 * kFrames, 3));
  const auto other = Bytes16(Noise16(2 * kFrames, 4));
  struct Playing {
    std::unique_ptr<Mixer> mixer;
    int voice;
  };
  // A mixer of this output playing the bytes from `position` on, from output frame `from` on.
  const auto play = [](PcmFormat output, PcmFormat source, const std::vector<std::uint8_t>& bytes,
                       std::uint32_t position, bool looping, std::uint32_t from = 0) {
    Playing p{std::make_unique<Mixer>(output), -1};
    Render16(*p.mixer, from);
    p.voice = p.mixer->AddVoice(source, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    p.mixer->SetPosition(p.voice, position);
    p.mixer->Play(p.voice, looping);
    return p;
  };
  const PcmFormat mono{44100, 1, 16};
  using Setup = std::function<std::unique_ptr<Mixer>(PcmFormat)>;
  struct Case {
    const char* change;
    Setup changed, fresh;  // each returns a mixer about to render the frames compared
  };
  const Case cases[] = {
      {"moved",
       [&](PcmFormat source) {
         Playing p = play(kCd, source, sound, 0, true);
         Render16(*p.mixer, kCut);
         p.mixer->SetPosition(p.voice, 100 * kFrameBytes);
         return std::move(p.mixer);
       },
       [&](PcmFormat source) {
         return play(kCd, source, sound, 100 * kFrameBytes, true, kCut).mixer;
       }},
      {"looping, then played once",
       [&](PcmFormat source) {
         Playing p = play(kCd, source, sound, kNearEnd, true);
         Render16(*p.mixer, kCut);
         p.mixer->Play(p.voice, false);
         return std::move(p.mixer);
       },
       [&](PcmFormat source) {
         Playing p = play(kCd, source, sound, kNearEnd, false);
         Render16(*p.mixer, kCut);
         return std::move(p.mixer);
       }},
      {"output made mono",
       [&](PcmFormat source) {
         Playing p = play(kCd, source, sound, 0, true);
         Render16(*p.mixer, kCut);
         p.mixer->SetOutputFormat(mono);
         return std::move(p.mixer);
       },
       [&](PcmFormat source) {
         // Where the other's cursor is after kCut output frames, its phase back at 0.
         const std::uint32_t at = kCut * source.samplesPerSec / 44100 * kFrameBytes;
         return play(mono, source, sound, at, true, kCut).mixer;
       }},
      {"slot given to another sound",
       [&](PcmFormat source) {
         Playing p = play(kCd, source, sound, 0, true);
         Render16(*p.mixer, kCut);
         p.mixer->RemoveVoice(p.voice);
         p.mixer->Play(
             p.mixer->AddVoice(source, other.data(), static_cast<std::uint32_t>(other.size())),
             true);
         return std::move(p.mixer);
       },
       [&](PcmFormat source) { return play(kCd, source, other, 0, true, kCut).mixer; }},
  };
  for (const std::uint32_t rate : {22050u, 11025u}) {
    for (const Case& c : cases) {
      const auto changed = c.changed({rate, 2, 16});
      const auto fresh = c.fresh({rate, 2, 16});
      EXPECT_EQ(Render16(*changed, 100), Render16(*fresh, 100)) << c.change << ", " << rate;
    }
  }
}

TEST(MixerPlayback, ResampledLoopSeamIsTheSameAsTheSoundPlayedTwice) {
  // One loop of noise against the same noise written out four times: away from the ends of the
  // long one, each output sample reads the same source samples through the same filter row.
  constexpr std::uint32_t kLoop = 1000;
  const auto loop = Noise16(kLoop, 77);
  std::vector<std::int16_t> repeated;
  for (int i = 0; i < 4; ++i) repeated.insert(repeated.end(), loop.begin(), loop.end());
  for (const std::uint32_t rate : {22050u, 11025u, 48000u, 44101u}) {
    const auto loopBytes = Bytes16(loop);
    const auto longBytes = Bytes16(repeated);
    Mixer looped(kCd), straight(kCd);
    const int a = looped.AddVoice({rate, 1, 16}, loopBytes.data(),
                                  static_cast<std::uint32_t>(loopBytes.size()));
    const int b = straight.AddVoice({rate, 1, 16}, longBytes.data(),
                                    static_cast<std::uint32_t>(longBytes.size()));
    looped.Play(a, true);
    straight.Play(b, false);
    // Output frames covering source frames kLoop to 3 * kLoop: two seams of the loop.
    const std::uint32_t from = kLoop * 44100 / rate + 1;
    const std::uint32_t to = 3 * kLoop * 44100 / rate;
    Render16(looped, from);
    Render16(straight, from);
    EXPECT_EQ(Render16(looped, to - from), Render16(straight, to - from)) << rate;
  }
}

}  // namespace
