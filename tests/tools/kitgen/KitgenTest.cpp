// The generated sound kit: repeatable bytes, canonical stereo PCM files, levels, onsets, a seamless
// loop and the frequency bands each drum lives in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/kitgen/Kit.h"

namespace {

// Samples never reads a file's own rate, so the bin and millisecond arithmetic below rests on this
// value; the header test checks that each file really says 44100.
constexpr int kRate = 44100;

// A file that cannot be opened gives an empty vector, not an error, so callers have to check the
// size themselves.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Builds the value from its highest byte down: the bytes 44 AC (hex) become 0xAC44, which is
// 44100. The caller makes sure that at + bytes lies inside b, since the indexing is unchecked.
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

std::string Tag(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

// The two channels of a canonical 44-byte-header 16-bit stereo file.
struct Channels {
  std::vector<double> left;
  std::vector<double> right;
};

// Skips the header unchecked. The cast to int16_t restores the sign that Le drops: FF FF is read
// as 65535 and becomes -1. An incomplete last frame is left out.
Channels Samples(const std::vector<std::uint8_t>& b) {
  Channels c;
  for (std::size_t at = 44; at + 4 <= b.size(); at += 4) {
    c.left.push_back(static_cast<std::int16_t>(Le(b, at, 2)));
    c.right.push_back(static_cast<std::int16_t>(Le(b, at + 2, 2)));
  }
  return c;
}

double Peak(const std::vector<double>& x) {
  double peak = 0.0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  return peak;
}

// Share of the signal's energy below the given frequency, from the DFT bins up to it (Goertzel)
// against the total (Parseval).
double EnergyBelow(const std::vector<double>& x, double hz) {
  // Bin k stands for k * kRate / n Hz. For the 17640 frames of bass.wav and 150 Hz, lastBin is 60,
  // with bins 2.5 Hz apart. hz must stay below half the rate, or mirrored bins would be counted
  // twice. A silent signal gives 0/0, a NaN that fails the caller's comparison.
  const double n = static_cast<double>(x.size());
  double total = 0.0;
  for (double v : x) total += v * v;
  const int lastBin = static_cast<int>(hz * n / kRate);
  double below = 0.0;
  for (int k = 0; k <= lastBin; ++k) {
    const double c = 2.0 * std::cos(2.0 * 3.14159265358979323846 * k / n);
    double s1 = 0.0, s2 = 0.0;
    for (double v : x) {
      const double s = v + c * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // A real signal has the same power in bins k and n - k, so each bin but 0 counts for its
    // mirror too.
    below += k == 0 ? power : 2.0 * power;
  }
  return below / (n * total);
}

class KitgenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Fresh folders, so that no file of an earlier run can stand in for one not written now.
    std::filesystem::remove_all("kitA");
    std::filesystem::remove_all("kitB");
    std::string failed;
    ASSERT_TRUE(kitgen::WriteKit("kitA", failed)) << failed;
    ASSERT_TRUE(kitgen::WriteKit("kitB", failed)) << failed;
  }
  static std::vector<std::uint8_t> File(const std::string& name) {
    return ReadBytes("kitA/" + name);
  }
};

struct KitFile {
  const char* name;
  std::size_t frames;
  double peakDbfs;
};

// A deliberate change to a sound's length or level in the kit must be repeated here, as the size
// is compared exactly and the peak within half a decibel.
const KitFile kFiles[] = {
    {"bgm.wav", 403200, -6.0},  // four bars of 16 sixteenths of 6300 frames (105 beats a minute)
    {"closehihat.wav", 3528, -3.0}, {"openhihat.wav", 22050, -3.0},
    {"snare.wav", 11025, -3.0},     {"bass.wav", 17640, -3.0},
};

// The loop is left out: it has to sound at both ends, where a drum must end on zero.
const char* const kDrums[] = {"closehihat.wav", "openhihat.wav", "snare.wav", "bass.wav"};

TEST_F(KitgenTest, EveryRunWritesTheSameBytes) {
  for (const KitFile& f : kFiles) {
    const std::vector<std::uint8_t> a = ReadBytes(std::string("kitA/") + f.name);
    // Two missing files would compare equal, so emptiness is ruled out first.
    EXPECT_FALSE(a.empty()) << f.name;
    EXPECT_EQ(a, ReadBytes(std::string("kitB/") + f.name)) << f.name;
  }
}

TEST_F(KitgenTest, FilesAreCanonicalStereoPcmOfTheirLength) {
  for (const KitFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    const std::vector<std::uint8_t> b = File(f.name);
    // Fatal, because the header reads below index without a bounds check; closehihat.wav must have
    // 44 + 3528 * 4 = 14156 bytes.
    ASSERT_EQ(b.size(), 44 + f.frames * 4);
    EXPECT_EQ(Tag(b, 0), "RIFF");
    EXPECT_EQ(Le(b, 4, 4), b.size() - 8);
    EXPECT_EQ(Tag(b, 8), "WAVE");
    EXPECT_EQ(Tag(b, 12), "fmt ");
    EXPECT_EQ(Le(b, 16, 4), 16u);
    EXPECT_EQ(Le(b, 20, 2), 1u);  // PCM
    EXPECT_EQ(Le(b, 22, 2), 2u);
    EXPECT_EQ(Le(b, 24, 4), 44100u);
    EXPECT_EQ(Le(b, 28, 4), 44100u * 4);
    EXPECT_EQ(Le(b, 32, 2), 4u);
    EXPECT_EQ(Le(b, 34, 2), 16u);
    EXPECT_EQ(Tag(b, 36), "data");
    EXPECT_EQ(Le(b, 40, 4), f.frames * 4);
  }
}

TEST_F(KitgenTest, PeaksSitAtTheirLevelWellBelowClipping) {
  for (const KitFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    const Channels c = Samples(File(f.name));
    const double peak = std::max(Peak(c.left), Peak(c.right));
    EXPECT_LT(peak, 32767.0);
    EXPECT_NEAR(20.0 * std::log10(peak / 32767.0), f.peakDbfs, 0.5);
  }
}

TEST_F(KitgenTest, DrumsSoundFromTheirFirstFrameAndEndInSilence) {
  // Integer division gives 44 frames.
  const std::size_t oneMs = kRate / 1000;
  for (const char* name : kDrums) {
    SCOPED_TRACE(name);
    const Channels c = Samples(File(name));
    const std::vector<double> firstMs(c.left.begin(), c.left.begin() + oneMs);
    // Leading silence or a slow fade-in would fail here, as either delays the hit.
    EXPECT_GT(Peak(firstMs), 0.25 * Peak(c.left));
    EXPECT_EQ(c.left.back(), 0.0);
  }
}

TEST_F(KitgenTest, LoopSeamIsNoBiggerThanTheJumpsAroundIt) {
  const Channels c = Samples(File("bgm.wav"));
  for (const std::vector<double>* x : {&c.left, &c.right}) {
    const std::size_t n = x->size();
    const std::size_t around = 256;
    double jumps = 0.0;
    for (std::size_t i = 0; i + 1 < around; ++i) {
      jumps += std::fabs((*x)[i + 1] - (*x)[i]) + std::fabs((*x)[n - 1 - i] - (*x)[n - 2 - i]);
    }
    // The loop above adds 255 jumps from each end, hence the division by 510.
    const double typical = jumps / (2.0 * (around - 1));
    EXPECT_GT(typical, 0.0);  // the loop is not silent at its ends
    // On repeat the last frame is followed by the first, so a step far larger than its neighbours
    // would be heard as a click.
    EXPECT_LE(std::fabs(x->front() - x->back()), 3.0 * typical);
  }
}

TEST_F(KitgenTest, BassDrumLivesBelow150HzAndHiHatsAbove5kHz) {
  struct Band {
    const char* name;
    double hz;
    bool below;
  };
  const Band kBands[] = {
      {"bass.wav", 150.0, true},
      {"closehihat.wav", 5000.0, false},
      {"openhihat.wav", 5000.0, false},
  };
  for (const Band& band : kBands) {
    SCOPED_TRACE(band.name);
    const double below = EnergyBelow(Samples(File(band.name)).left, band.hz);
    // For the hi-hats the share above the limit counts, so less than 0.2 of their energy may lie
    // below 5000 Hz.
    EXPECT_GT(band.below ? below : 1.0 - below, 0.8);
  }
}

}  // namespace
