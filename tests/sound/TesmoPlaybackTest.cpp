// CTesmo81 on our DirectSound and mixer, heard through SDL's "disk" driver: the samples that reach
// the output, when they reach it, rewinding, looping, and the device's limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "WavFile.h"
#include "sound/Tesmo81.h"
#include "tests/tools/TestPlatform.h"
#include "window/Window.h"

// The program defines its window object with its other static objects; this test has its own.
CWindow g_Window;

namespace {

// A relative path: SDL's disk driver writes the raw samples to it in the working directory, and
// ReadOutput reads them back.
constexpr const char* kOutputFile = "output.raw";
// About 5.8 ms at 44100 Hz. It is the latency allowed to Play, and the length of sound compared
// when looking for a restart.
constexpr std::uint32_t kPeriodFrames = 256;
// The primary buffer's cursors go round a ring of this many output frames.
constexpr std::uint32_t kRingFrames = 1024;

using Frames = std::vector<std::int16_t>;  // interleaved 16-bit stereo

// A 16-bit stereo sound with no silent frame, so that its start and end show in the output.
std::vector<std::uint8_t> SoundBytes(std::uint32_t frames) {
  // Four bytes a frame: two channels of 16 bits.
  std::vector<std::uint8_t> bytes = testwav::Pattern(frames * 4);
  // Odd bytes are the high halves of the little-endian samples. Setting a bit there makes a sample
  // of 0x0000 into 0x1000, so neither channel is ever zero.
  for (std::uint32_t i = 0; i < frames * 4; i += 2) bytes[i + 1] |= 0x10;
  return bytes;
}

Frames AsFrames(const std::vector<std::uint8_t>& bytes) {
  Frames out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

Frames ReadOutput() {
  std::ifstream in(kOutputFile, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  Frames out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// The frame index of the first non-silent frame, or -1.
long FirstSound(const Frames& output, std::size_t fromFrame = 0) {
  // The index counts frames, not samples, and sound in either channel is enough.
  for (std::size_t f = fromFrame; f * 2 + 1 < output.size(); ++f)
    if (output[f * 2] != 0 || output[f * 2 + 1] != 0) return static_cast<long>(f);
  return -1;
}

bool SameFrames(const Frames& output, std::size_t atFrame, const Frames& sound,
                std::size_t frames) {
  if ((atFrame + frames) * 2 > output.size()) return false;
  return std::memcmp(output.data() + atFrame * 2, sound.data(), frames * 4) == 0;
}

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before a test calls Init, and overwriting, so that the driver chosen by
    // NoOutputMeansNoDevice does not stay for a later test.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", kOutputFile, 1);
    CWindow::m_hWnd = reinterpret_cast<HWND>(0x1);
  }
  void TearDown() override { CWindow::m_hWnd = nullptr; }

  DWORD Status(int slot) {
    DWORD status = 0;
    EXPECT_EQ(BufferQueriesOf(sound->m_Seg[slot].m_pDSB)->GetStatus(&status), DS_OK);
    return status;
  }
  DWORD PlayCursor(int slot) {
    DWORD play = 0;
    EXPECT_EQ(BufferQueriesOf(sound->m_Seg[slot].m_pDSB)->GetCurrentPosition(&play, nullptr),
              DS_OK);
    return play;
  }
  // Output frames since the output was opened, modulo the ring.
  DWORD OutputFrame() {
    DWORD play = 0;
    EXPECT_EQ(BufferQueriesOf(sound->m_Primary.m_pDSB)->GetCurrentPosition(&play, nullptr), DS_OK);
    return play / 4;
  }
  bool WaitUntilStopped(int slot) {
    for (int i = 0; i < 400 && (Status(slot) & DSBSTATUS_PLAYING) != 0; ++i) Sleep(5);
    return (Status(slot) & DSBSTATUS_PLAYING) == 0;
  }

  std::unique_ptr<CTesmo81> sound = std::make_unique<CTesmo81>();
};

TEST_F(PlaybackTest, OneShotReachesTheOutputWholeWithinOnePeriod) {
  constexpr std::uint32_t kFrames = 4410;
  const std::vector<std::uint8_t> bytes = SoundBytes(kFrames);
  ASSERT_TRUE(testwav::Write("shot.wav", 2, 44100, 16, bytes));
  ASSERT_TRUE(sound->Init());
  ASSERT_TRUE(sound->Load(0, "shot.wav"));
  Sleep(40);

  const DWORD before = OutputFrame();
  sound->Play(0, FALSE);
  const DWORD after = OutputFrame();
  ASSERT_TRUE(WaitUntilStopped(0));
  EXPECT_EQ(PlayCursor(0), 0u) << "a one-shot that played out is back at its start";
  Sleep(30);
  ASSERT_TRUE(sound->Release());

  const Frames output = ReadOutput();
  const long start = FirstSound(output);
  ASSERT_GE(start, 0) << "nothing reached the output";
  EXPECT_TRUE(SameFrames(output, static_cast<std::size_t>(start), AsFrames(bytes), kFrames))
      << "the sound reaches the output sample for sample";
  EXPECT_EQ(FirstSound(output, static_cast<std::size_t>(start) + kFrames), -1)
      << "silence after it";

  // Frames rendered while Play ran (the test may be descheduled there) do not count against it.
  const long latency = (start - static_cast<long>(before) + kRingFrames) % kRingFrames;
  const long duringPlay =
      (static_cast<long>(after) - static_cast<long>(before) + kRingFrames) % kRingFrames;
  RecordProperty("PlayToOutputFrames", static_cast<int>(latency));
  std::printf("Play to output: %ld frames (%.2f ms), %ld of them while Play ran\n", latency,
              latency * 1000.0 / 44100, duringPlay);
  // SDL's device thread writes silence of its own to the file while the device is paused, between
  // the output's open and start, which the frames rendered do not count: a period more at most.
  EXPECT_LE(latency, duringPlay + 2 * static_cast<long>(kPeriodFrames));
}

TEST_F(PlaybackTest, RewindAndPlayRestartsFromTheBeginning) {
  constexpr std::uint32_t kFrames = 44100;
  const std::vector<std::uint8_t> bytes = SoundBytes(kFrames);
  ASSERT_TRUE(testwav::Write("long.wav", 2, 44100, 16, bytes));
  ASSERT_TRUE(sound->Init());
  ASSERT_TRUE(sound->Load(0, "long.wav"));
  sound->Play(0, FALSE);
  Sleep(120);
  const DWORD played = PlayCursor(0);
  EXPECT_GT(played, 0u);
  EXPECT_LT(played, 44100u * 4) << "still playing";
  EXPECT_TRUE(sound->Rewind(0));
  EXPECT_EQ(PlayCursor(0), 0u);
  EXPECT_EQ(Status(0), 0u);
  sound->Play(0, FALSE);
  Sleep(120);
  ASSERT_TRUE(sound->Release());

  const Frames output = ReadOutput();
  const Frames start = AsFrames(bytes);
  const long first = FirstSound(output);
  ASSERT_GE(first, 0);
  ASSERT_TRUE(SameFrames(output, static_cast<std::size_t>(first), start, kPeriodFrames));
  // The sound's first period appears a second time, later, after the rewind.
  bool again = false;
  for (std::size_t f = static_cast<std::size_t>(first) + kPeriodFrames;
       !again && (f + kPeriodFrames) * 2 <= output.size(); ++f)
    again = SameFrames(output, f, start, kPeriodFrames);
  EXPECT_TRUE(again);
}

TEST_F(PlaybackTest, LoopingSoundRepeatsWithoutAGap) {
  constexpr std::uint32_t kFrames = 1000;
  const std::vector<std::uint8_t> bytes = SoundBytes(kFrames);
  ASSERT_TRUE(testwav::Write("loop.wav", 2, 44100, 16, bytes));
  ASSERT_TRUE(sound->Init());
  ASSERT_TRUE(sound->Load(0, "loop.wav"));
  sound->Play(0, TRUE);
  Sleep(200);
  EXPECT_EQ(Status(0), static_cast<DWORD>(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
  ASSERT_TRUE(sound->Release());

  const Frames output = ReadOutput();
  const long first = FirstSound(output);
  ASSERT_GE(first, 0);
  const Frames loop = AsFrames(bytes);
  for (std::size_t round = 0; round < 5; ++round)
    EXPECT_TRUE(
        SameFrames(output, static_cast<std::size_t>(first) + round * kFrames, loop, kFrames))
        << round;
}

TEST_F(PlaybackTest, EverySlotHoldsASound) {
  ASSERT_TRUE(testwav::Write("tick.wav", 1, 22050, 8, testwav::Pattern(100)));
  ASSERT_TRUE(sound->Init());
  for (int slot = 0; slot < CTesmo81::kSlots; ++slot)
    ASSERT_TRUE(sound->Load(slot, "tick.wav")) << slot;
  sound->Play(CTesmo81::kSlots - 1, FALSE);
  EXPECT_TRUE(sound->ReleaseSegments());
  for (const CTesmoSeg81& seg : sound->m_Seg) ASSERT_EQ(seg.m_pDSB, nullptr);
  EXPECT_TRUE(sound->Release());
}

TEST_F(PlaybackTest, EmptyAndSixChannelSoundsLoad) {
  ASSERT_TRUE(testwav::Write("empty.wav", 2, 44100, 16, {}));
  // A frame is 6 channels of 2 bytes, 12 bytes, so this is 480 frames or 10 ms at 48000 Hz.
  ASSERT_TRUE(testwav::Write("six.wav", 6, 48000, 16, testwav::Pattern(12 * 480)));
  ASSERT_TRUE(sound->Init());
  // Our DirectSound finds an empty sound too small for a buffer; the segment's first retry size
  // fits.
  ASSERT_TRUE(sound->Load(0, "empty.wav"));
  EXPECT_EQ(sound->m_Seg[0].m_dwBufferBytes, 65536u);
  ASSERT_TRUE(sound->Load(1, "six.wav"));
  EXPECT_EQ(sound->m_Seg[1].m_dwFrequency, 48000u);
  sound->Play(0, FALSE);
  sound->Play(1, FALSE);
  ASSERT_TRUE(WaitUntilStopped(1));
  // 65536 bytes at 4 bytes a frame are 16384 frames, about 372 ms, well within the two seconds of
  // the wait.
  ASSERT_TRUE(WaitUntilStopped(0));
  ASSERT_TRUE(sound->Release());
  EXPECT_EQ(FirstSound(ReadOutput()) >= 0, true) << "the six channels were heard";
}

// A float file reaches the output at the level it holds; a mu-law one is never played as bytes.
TEST_F(PlaybackTest, FloatSoundPlaysAtItsLevelAndMuLawIsRefused) {
  constexpr std::uint32_t kFrames = 2205;
  const Frames levels = AsFrames(SoundBytes(kFrames));
  std::vector<std::uint8_t> floats(levels.size() * 4);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const float v = levels[i] / 32768.0f;
    std::memcpy(&floats[i * 4], &v, 4);
  }
  ASSERT_TRUE(testwav::Write("float.wav", 2, 44100, 32, floats, WAVE_FORMAT_IEEE_FLOAT));
  ASSERT_TRUE(testwav::Write("mulaw.wav", 1, 8000, 8, testwav::Pattern(800), 7));
  ASSERT_TRUE(sound->Init());
  EXPECT_FALSE(sound->Load(1, "mulaw.wav"));
  ASSERT_TRUE(sound->Load(0, "float.wav"));
  sound->Play(0, FALSE);
  ASSERT_TRUE(WaitUntilStopped(0));
  Sleep(30);
  ASSERT_TRUE(sound->Release());

  const Frames output = ReadOutput();
  const long start = FirstSound(output);
  ASSERT_GE(start, 0) << "nothing reached the output";
  EXPECT_TRUE(SameFrames(output, static_cast<std::size_t>(start), levels, kFrames));
  EXPECT_EQ(FirstSound(output, static_cast<std::size_t>(start) + kFrames), -1)
      << "silence after it";
}

TEST_F(PlaybackTest, NoOutputMeansNoDevice) {
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  // A socket path meant not to exist, so that the driver finds no server and Init has to fail.
  setenv("PULSE_SERVER", "unix:/nonexistent/tds-no-server", 1);
  EXPECT_FALSE(sound->Init());
  EXPECT_EQ(sound->GetDS(), nullptr);
  EXPECT_FALSE(sound->Load(0, "any.wav"));
  // Release reports success even though no device was opened.
  EXPECT_TRUE(sound->Release());
  // SetUp restores the driver but does not touch this variable, so it is removed here.
  unsetenv("PULSE_SERVER");
}

}  // namespace
