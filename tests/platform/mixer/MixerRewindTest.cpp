// Rendering again what an output has queued: a stream whose queue is written over from each
// control call's frame on is, bit for bit, the stream rendered in one go with the calls made at
// those frames, through every path of the mixer (the exact copy, the rate groups and their kept
// frames, the polyphase filter's interpolated table).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MixerTestSupport.h"

namespace {

using mixer::Mixer;
using mixer::PcmFormat;
using namespace mixer_test;

constexpr std::uint32_t kQueue = 1764;   // 40 ms at 44100 Hz: what the output keeps queued
constexpr std::uint32_t kRequest = 441;  // what the server asks for at a time
constexpr std::uint32_t kTotal = 9000;   // output frames of each stream

// A sound of about `outputFrames` output frames in `format`, at a quarter of full scale so that
// the sums never saturate (a clipped difference could hide).
std::vector<std::uint8_t> Sound(PcmFormat format, std::uint32_t outputFrames, std::uint32_t seed) {
  const std::uint32_t frames = std::max<std::uint32_t>(
      1, static_cast<std::uint32_t>(std::uint64_t{outputFrames} * format.samplesPerSec / 44100));
  const auto noise = Noise16(static_cast<std::size_t>(frames) * format.channels, seed);
  if (format.bitsPerSample == 8) {
    std::vector<std::uint8_t> bytes;
    for (const std::int16_t s : noise) bytes.push_back(static_cast<std::uint8_t>(128 + s / 1024));
    return bytes;
  }
  std::vector<std::int16_t> quiet;
  for (const std::int16_t s : noise) quiet.push_back(static_cast<std::int16_t>(s / 4));
  if (format.encoding == mixer::SampleEncoding::kFloat) {
    std::vector<std::uint8_t> bytes(quiet.size() * 4);
    for (std::size_t i = 0; i < quiet.size(); ++i) {
      const float v = quiet[i] / 32768.0f;
      std::memcpy(&bytes[i * 4], &v, 4);
    }
    return bytes;
  }
  return Bytes16(quiet);
}

// The program's voices: looping music of about 1500 output frames (its seam in every queued
// window), a drum of about 400 and a snare of about 700.
struct Kit {
  explicit Kit(PcmFormat f)
      : format(f),
        music(Sound(format, 1500, 11)),
        drum(Sound(format, 400, 12)),
        snare(Sound(format, 700, 13)) {}

  void Load(Mixer& m, std::vector<int>& ids) const {
    for (const auto* s : {&music, &drum, &snare})
      ids.push_back(m.AddVoice(format, s->data(), static_cast<std::uint32_t>(s->size())));
    m.Play(ids[0], true);
  }
  std::uint32_t FrameBytes() const { return format.channels * format.bitsPerSample / 8u; }

  PcmFormat format;
  std::vector<std::uint8_t> music, drum, snare;
};

enum { kMusic, kDrum, kSnare };

struct Call {
  std::uint64_t frame;
  std::function<void(Mixer&, const std::vector<int>&, const Kit&)> make;
};

void Restart(Mixer& m, int voice) {
  m.Stop(voice);
  m.SetPosition(voice, 0);
  m.Play(voice, false);
}

std::vector<std::int16_t> InOneGo(const Kit& kit, const std::vector<Call>& calls) {
  Mixer m(kCd);
  std::vector<int> ids;
  kit.Load(m, ids);
  std::vector<std::int16_t> out(2 * kTotal);
  std::uint64_t head = 0;
  const auto renderTo = [&](std::uint64_t end) {
    for (; head < end; head += std::min<std::uint64_t>(256, end - head))
      m.Render(&out[2 * head],
               static_cast<std::uint32_t>(std::min<std::uint64_t>(256, end - head)));
  };
  for (const Call& c : calls) {
    renderTo(c.frame);
    c.make(m, ids, kit);
  }
  renderTo(kTotal);
  return out;
}

// As an output with kQueue frames queued plays: each call is made when the output has rendered a
// queue past the call's frame, and the queue is rendered again from that frame.
std::vector<std::int16_t> Rewritten(const Kit& kit, const std::vector<Call>& calls) {
  Mixer m(kCd);
  std::vector<int> ids;
  kit.Load(m, ids);
  std::uint64_t head = m.Rewind(0);  // the music starts at the first frame
  std::vector<std::int16_t> out(2 * (kTotal + kQueue));
  const auto renderTo = [&](std::uint64_t end) {
    while (head < end) {
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kRequest, end - head));
      m.Render(&out[2 * head], n, Mixer::Changes::kHold);
      head += n;
    }
  };
  for (const Call& c : calls) {
    renderTo(std::max<std::uint64_t>(head, c.frame + kQueue));
    const std::uint64_t queued = head;
    const std::vector<std::int16_t> before(out.begin(), out.begin() + 2 * c.frame);
    c.make(m, ids, kit);
    head = m.Rewind(c.frame);
    EXPECT_EQ(head, c.frame);
    renderTo(queued);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), out.begin()));
  }
  renderTo(kTotal);
  out.resize(2 * kTotal);
  return out;
}

struct Scenario {
  const char* name;
  std::vector<Call> calls;
};

std::vector<Scenario> Scenarios() {
  const auto play = [](int voice) {
    return [voice](Mixer& m, const std::vector<int>& ids, const Kit&) { Restart(m, ids[voice]); };
  };
  return {
      {"a drum restarted over its own tail", {{1001, play(kDrum)}, {1201, play(kDrum)}}},
      {"two keys within one period", {{2003, play(kDrum)}, {2100, play(kSnare)}}},
      {"two keys before one rewrite",
       {{2503,
         [](Mixer& m, const std::vector<int>& ids, const Kit&) {
           Restart(m, ids[kDrum]);
           Restart(m, ids[kSnare]);
         }}}},
      // The drum, started at 517, ends at about 917, inside the window rewritten from 700.
      {"a one-shot ending inside the rewritten window", {{517, play(kDrum)}, {700, play(kSnare)}}},
      // The music moved to just before its end: its seam comes 10 frames into the window.
      {"a loop seam inside the rewritten window",
       {{3001,
         [](Mixer& m, const std::vector<int>& ids, const Kit& kit) {
           const std::uint32_t bytes = static_cast<std::uint32_t>(kit.music.size());
           m.SetPosition(ids[kMusic], bytes - 10 * kit.FrameBytes());
         }}}},
      {"the music stopped and played on",
       {{1333, [](Mixer& m, const std::vector<int>& ids, const Kit&) { m.Stop(ids[kMusic]); }},
        {1400,
         [](Mixer& m, const std::vector<int>& ids, const Kit&) { m.Play(ids[kMusic], true); }}}},
  };
}

class MixerRewind : public ::testing::TestWithParam<PcmFormat> {};

TEST_P(MixerRewind, RewrittenStreamIsTheStreamWithTheCallsAtTheirFrames) {
  const Kit kit(GetParam());
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    const auto expected = InOneGo(kit, s.calls);
    const auto rewritten = Rewritten(kit, s.calls);
    // The calls changed the stream at all (a scenario that did not would prove nothing).
    EXPECT_NE(expected, InOneGo(kit, {}));
    const auto first = std::mismatch(expected.begin(), expected.end(), rewritten.begin());
    EXPECT_EQ(first.first, expected.end())
        << "first difference at output frame " << (first.first - expected.begin()) / 2;
  }
}

// Every resampling path: at the output rate; in the rate groups up by 2, up by 4 from 8-bit mono,
// up by 441/80 from mono, down a little and down by more than 2; in floats through the
// interpolated table of a ratio of too many phases; and float sources, at the output rate and up
// by 2.
const auto kSources = ::testing::Values(
    PcmFormat{44100, 2, 16}, PcmFormat{22050, 2, 16}, PcmFormat{11025, 1, 8},
    PcmFormat{8000, 1, 16}, PcmFormat{48000, 2, 16}, PcmFormat{96000, 2, 16},
    PcmFormat{44101, 2, 16}, PcmFormat{44100, 2, 32, mixer::SampleEncoding::kFloat},
    PcmFormat{22050, 1, 32, mixer::SampleEncoding::kFloat});

std::string SourceName(const ::testing::TestParamInfo<PcmFormat>& source) {
  const PcmFormat& f = source.param;
  return std::to_string(f.samplesPerSec) + "Hz_" + std::to_string(f.channels) + "ch_" +
         std::to_string(f.bitsPerSample) + "bit" +
         (f.encoding == mixer::SampleEncoding::kFloat ? "_float" : "");
}

INSTANTIATE_TEST_SUITE_P(Sources, MixerRewind, kSources, SourceName);

TEST(MixerRewindLimits, HeldCallsWaitForTheRewindAndNothingElseMoves) {
  Mixer m(kCd);
  const auto samples = Noise16(2 * 1000, 7);
  const auto bytes = Bytes16(samples);
  const int v = m.AddVoice(kCd, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  m.Play(v, false);
  EXPECT_TRUE(m.IsPlaying(v));  // the queries see a held call at once
  std::vector<std::int16_t> out(2 * 100);
  m.Render(out.data(), 100, Mixer::Changes::kHold);
  EXPECT_EQ(out, std::vector<std::int16_t>(200, 0));
  EXPECT_EQ(m.Rewind(40), 40u);
  m.Render(out.data(), 10, Mixer::Changes::kHold);
  EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 20),
            std::vector<std::int16_t>(samples.begin(), samples.begin() + 20));
  // No call waiting: the head stays where it is.
  EXPECT_EQ(m.Rewind(0), 50u);
  // Never before the frame the last calls took effect at, never past the head.
  m.Stop(v);
  EXPECT_EQ(m.Rewind(10), 40u);
  m.Play(v, false);
  EXPECT_EQ(m.Rewind(1000), 40u);
}

TEST(MixerRewindLimits, ACallRewoundToBeforeTheLastOneTakesEffectWithIt) {
  const Kit kit(kCd);
  // The snare asked for at 800, before the drum's 900: both start at 900.
  Mixer m(kCd);
  std::vector<int> ids;
  kit.Load(m, ids);
  m.Rewind(0);
  std::vector<std::int16_t> out(2 * 4000);
  m.Render(out.data(), 3000, Mixer::Changes::kHold);
  Restart(m, ids[kDrum]);
  EXPECT_EQ(m.Rewind(900), 900u);
  m.Render(&out[2 * 900], 2100, Mixer::Changes::kHold);
  Restart(m, ids[kSnare]);
  EXPECT_EQ(m.Rewind(800), 900u);
  m.Render(&out[2 * 900], 3100, Mixer::Changes::kHold);
  const auto both = [](Mixer& mm, const std::vector<int>& v, const Kit&) {
    Restart(mm, v[kDrum]);
    Restart(mm, v[kSnare]);
  };
  const auto expected = InOneGo(kit, {{900, both}});
  EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin()));
}

// The edges of keeping the mix: a rewind renders again only the voices whose calls changed, from
// the sums the mixer kept of the frames it rendered. Each case is a script of held renders, calls
// and rewinds, compared with the stream rendered in one go with the calls at the frames they take
// effect at.
namespace edges {

// A step of a script: render (held) to `frame`, or make a call and rewind to `frame`, or make a
// call and let the next Render apply it (`apply`).
struct Step {
  enum Kind { kRenderTo, kCallAndRewind, kCallAndApply, kProbe } kind;
  std::uint64_t frame;
  std::function<void(Mixer&, std::vector<int>&)> make;
};

// The voices' state as the queries give it.
std::string Queries(Mixer& m, const std::vector<int>& ids) {
  std::string s;
  for (const int id : ids)
    s += std::to_string(m.Position(id)) + (m.IsPlaying(id) ? "p" : "-") +
         (m.IsLooping(id) ? "l " : "- ");
  return s;
}

struct Run {
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> probes;
};

std::size_t FrameBytes(PcmFormat f) { return f.channels * f.bitsPerSample / 8u; }

// The script as an output with a queue runs it.
Run Scripted(const Kit& kit, PcmFormat output, const std::vector<Step>& steps,
             std::uint64_t total) {
  Mixer m(output);
  std::vector<int> ids;
  kit.Load(m, ids);
  Run run;
  run.bytes.resize(FrameBytes(output) * (total + 1));
  std::uint64_t head = m.Rewind(0);
  std::uint64_t written = 0;  // frames never rendered again after this are final
  const auto renderTo = [&](std::uint64_t end, Mixer::Changes changes) {
    while (head < end) {
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kRequest, end - head));
      m.Render(&run.bytes[FrameBytes(output) * head], n, changes);
      changes = Mixer::Changes::kHold;
      head += n;
    }
    written = std::max(written, head);
  };
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::kRenderTo:
        renderTo(s.frame, Mixer::Changes::kHold);
        break;
      case Step::kCallAndRewind:
        s.make(m, ids);
        head = m.Rewind(s.frame);
        EXPECT_EQ(head, s.frame);
        break;
      case Step::kCallAndApply:
        s.make(m, ids);
        renderTo(head + 1, Mixer::Changes::kApply);
        break;
      case Step::kProbe:
        run.probes.push_back(Queries(m, ids));
        break;
    }
  }
  renderTo(total, Mixer::Changes::kHold);
  run.bytes.resize(FrameBytes(output) * total);
  return run;
}

// The same calls, each made when the stream reaches the frame it takes effect at; the probes
// where the script's were made, at the frame its next render starts from.
Run InOneGo(const Kit& kit, PcmFormat output, const std::vector<Step>& steps, std::uint64_t total) {
  Mixer m(output);
  std::vector<int> ids;
  kit.Load(m, ids);
  Run run;
  run.bytes.resize(FrameBytes(output) * total);
  std::uint64_t head = 0;
  const auto renderTo = [&](std::uint64_t end) {
    for (; head < end; head += std::min<std::uint64_t>(256, end - head))
      m.Render(&run.bytes[FrameBytes(output) * head],
               static_cast<std::uint32_t>(std::min<std::uint64_t>(256, end - head)));
  };
  // Where the script's head is before each step: calls take effect there.
  std::uint64_t scriptHead = 0;
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::kRenderTo:
        scriptHead = std::max(scriptHead, s.frame);
        break;
      case Step::kCallAndRewind:
        renderTo(s.frame);
        s.make(m, ids);
        scriptHead = s.frame;
        break;
      case Step::kCallAndApply:
        renderTo(scriptHead);
        s.make(m, ids);
        scriptHead += 1;
        break;
      case Step::kProbe:
        renderTo(scriptHead);
        run.probes.push_back(Queries(m, ids));
        break;
    }
  }
  renderTo(total);
  return run;
}

void ExpectSame(const Kit& kit, PcmFormat output, const std::vector<Step>& steps,
                std::uint64_t total) {
  const Run expected = InOneGo(kit, output, steps, total);
  const Run scripted = Scripted(kit, output, steps, total);
  EXPECT_NE(expected.bytes, InOneGo(kit, output, {}, total).bytes);
  const auto first =
      std::mismatch(expected.bytes.begin(), expected.bytes.end(), scripted.bytes.begin());
  EXPECT_EQ(first.first, expected.bytes.end())
      << "first difference at output frame "
      << (first.first - expected.bytes.begin()) / FrameBytes(output);
  EXPECT_EQ(expected.probes, scripted.probes);
}

Step RenderTo(std::uint64_t frame) { return {Step::kRenderTo, frame, nullptr}; }
Step Query() { return {Step::kProbe, 0, nullptr}; }
Step Rewound(std::uint64_t frame, std::function<void(Mixer&, std::vector<int>&)> make) {
  return {Step::kCallAndRewind, frame, std::move(make)};
}
Step Applied(std::function<void(Mixer&, std::vector<int>&)> make) {
  return {Step::kCallAndApply, 0, std::move(make)};
}
const auto kRestartDrum = [](Mixer& m, std::vector<int>& ids) { Restart(m, ids[kDrum]); };
const auto kRestartSnare = [](Mixer& m, std::vector<int>& ids) { Restart(m, ids[kSnare]); };

class MixerRewindEdges : public ::testing::TestWithParam<PcmFormat> {};

TEST_P(MixerRewindEdges, RewindsInARowBeforeTheRenderedFramesAreRenderedAgain) {
  const Kit kit(GetParam());
  // The drum from 1000; 100 frames rendered again, the snare rewound to 1050 inside them; 10
  // more, the music moved by a Render that applies it; the queries at each point.
  const auto moveMusic = [&kit](Mixer& m, std::vector<int>& ids) {
    m.SetPosition(ids[kMusic], static_cast<std::uint32_t>(kit.music.size() / 3));
  };
  for (const PcmFormat output : {kCd, PcmFormat{44100, 1, 8}}) {
    SCOPED_TRACE(output.channels);
    ExpectSame(kit, output,
               {RenderTo(3000), Rewound(1000, kRestartDrum), Query(), RenderTo(1100),
                Rewound(1050, kRestartSnare), Query(), RenderTo(1060), Applied(moveMusic), Query(),
                RenderTo(1400), Rewound(1200, kRestartDrum), Query(), RenderTo(5000)},
               9000);
  }
}

TEST_P(MixerRewindEdges, AVoiceRemovedWhileItsPartIsKept) {
  const Kit kit(GetParam());
  const auto removeMusic = [](Mixer& m, std::vector<int>& ids) { m.RemoveVoice(ids[kMusic]); };
  // Removed while the frames after the rewind are still to be rendered again: gone from the
  // head on.
  ExpectSame(kit, kCd,
             {RenderTo(3000), Rewound(1000, kRestartDrum), RenderTo(1200), Applied(removeMusic),
              Query(), RenderTo(4000)},
             9000);
  // Removed with a call that rewinds: gone from the rewind's frame on.
  ExpectSame(kit, kCd,
             {RenderTo(3764),
              Rewound(2000,
                      [](Mixer& m, std::vector<int>& ids) {
                        m.RemoveVoice(ids[kMusic]);
                        Restart(m, ids[kSnare]);
                      }),
              Query()},
             9000);
}

TEST_P(MixerRewindEdges, AVoiceAddedAndPlayed) {
  const Kit kit(GetParam());
  const auto addSnare = [&kit](Mixer& m, std::vector<int>& ids) {
    ids.push_back(
        m.AddVoice(kit.format, kit.snare.data(), static_cast<std::uint32_t>(kit.snare.size())));
    m.Play(ids.back(), true);
  };
  ExpectSame(kit, kCd,
             {RenderTo(3764), Rewound(2000, addSnare), Query(), RenderTo(4000),
              Rewound(2600, kRestartDrum), Query()},
             9000);
}

TEST_P(MixerRewindEdges, ARewindIntoFramesWhoseSumsArePartlyOverwritten) {
  const Kit kit(GetParam());
  // Far more frames rendered after the last call than the mixer keeps: a rewind just inside what
  // it keeps (the ring of sums wrapped over), and one before it, which renders every voice again.
  ExpectSame(kit, kCd, {RenderTo(33000), Rewound(300, kRestartDrum), Query()}, 36000);
  ExpectSame(kit, kCd, {RenderTo(40000), Rewound(100, kRestartDrum), Query()}, 42000);
}

TEST_P(MixerRewindEdges, ManyVoicesChangedAtOnce) {
  const PcmFormat format = GetParam();
  const Kit kit(format);
  // Quiet voices, so that forty of them never saturate.
  auto quiet = kit.drum;
  for (std::size_t i = 0; i < quiet.size(); ++i) {
    if (format.bitsPerSample == 8) {
      quiet[i] = static_cast<std::uint8_t>(128 + (static_cast<int>(quiet[i]) - 128) / 8);
    } else if (i % 2 == 1) {
      const auto s = static_cast<std::int16_t>(quiet[i - 1] | quiet[i] << 8) / 16;
      quiet[i - 1] = static_cast<std::uint8_t>(s & 0xFF);
      quiet[i] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
    }
  }
  const std::uint32_t frameBytes = kit.FrameBytes();
  for (const int voices : {10, 40}) {
    SCOPED_TRACE(voices);
    const auto addAll = [&, voices](Mixer& m, std::vector<int>& ids) {
      for (int i = 0; i < voices; ++i) {
        ids.push_back(m.AddVoice(format, quiet.data(), static_cast<std::uint32_t>(quiet.size())));
        m.SetPosition(ids.back(),
                      static_cast<std::uint32_t>(i * 7 % (quiet.size() / frameBytes)) * frameBytes);
        m.Play(ids.back(), true);
      }
    };
    const auto restartAll = [](Mixer& m, std::vector<int>& ids) {
      for (std::size_t i = 3; i < ids.size(); ++i) {
        m.SetPosition(ids[i], 0);
        m.Play(ids[i], i % 2 == 0);
      }
    };
    ExpectSame(
        kit, kCd,
        {RenderTo(2000), Rewound(500, addAll), RenderTo(4000), Rewound(2500, restartAll), Query()},
        9000);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, MixerRewindEdges, kSources, SourceName);

}  // namespace edges

}  // namespace
