// The rewrite's margin without a server: landings and the margin each must leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux/audio/pulse/PulseRewriteMargin.h"

namespace {

// All three are in frames. The start is well above what the first case needs, ceil(64.2) + 11 =
// 76, so that case shows the margin falling from 220 at the first landing.
constexpr std::uint32_t kStart = 220, kGuard = 11, kMost = 882;
constexpr int kRemembered = audio::PulseRewriteMargin::kLandings;

struct Landing {
  // Negative when the landing had room to spare: -30 counts as 0, which leaves the guard alone,
  // 11.
  double needed;        // the margin that would have brought it in just in time
  std::uint32_t after;  // the margin it must leave
  bool changed;
};

struct Case {
  const char* what;
  std::vector<Landing> landings;
};

TEST(PulseRewriteMarginTest, TheMostTheLastLandingsNeededAndAGuard) {
  const Case cases[] = {
      {"the first landing takes the start's place, a fraction of a frame counting whole",
       {{64.2, 65 + kGuard, true}, {64.2, 65 + kGuard, false}}},
      {"a landing that needed more grows the margin at once; one that needed less does not "
       "shrink it",
       {{70, 70 + kGuard, true}, {150, 150 + kGuard, true}, {60, 150 + kGuard, false}}},
      {"never above the most", {{5000, kMost, true}}},
      {"a landing well ahead needed nothing beyond the guard", {{-30, kGuard, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new margin for each case, since landings remembered from one case would hold up the next.
    audio::PulseRewriteMargin margin(kStart, kGuard, kMost);
    EXPECT_EQ(margin.Frames(), kStart);
    for (std::size_t i = 0; i < c.landings.size(); ++i) {
      SCOPED_TRACE("landing " + std::to_string(i));
      EXPECT_EQ(margin.Landed(c.landings[i].needed), c.landings[i].changed);
      EXPECT_EQ(margin.Frames(), c.landings[i].after);
    }
  }
}

TEST(PulseRewriteMarginTest, ComesDownOnceTheLandingThatNeededMoreIsPast) {
  audio::PulseRewriteMargin margin(kStart, kGuard, kMost);
  margin.Landed(300);
  // The 300 and these kRemembered - 1 landings just fill the memory, so 300 + 11 = 311 must hold
  // throughout.
  for (int i = 1; i < kRemembered; ++i) {
    EXPECT_FALSE(margin.Landed(64)) << "landing " << i;
    EXPECT_EQ(margin.Frames(), 300 + kGuard);
  }
  // One more pushes the 300 out, and the margin drops in one go to 64 + 11 = 75.
  EXPECT_TRUE(margin.Landed(64));
  EXPECT_EQ(margin.Frames(), 64 + kGuard);
}

TEST(PulseRewriteMarginTest, KeepsWhatItLearnedAtAnotherRate) {
  audio::PulseRewriteMargin margin(kStart, kGuard, kMost);
  margin.Landed(300);
  margin.Rescale(44100, 88200);
  EXPECT_EQ(margin.Frames(), 2 * (300 + kGuard)) << "the same time, in frames of the new rate";
  // 600 is the old 300 at twice the rate. The margin stays at 622 only if the guard doubled too:
  // 600 + 22.
  EXPECT_FALSE(margin.Landed(600)) << "a landing that needed as long";
  EXPECT_TRUE(margin.Landed(5000));
  EXPECT_EQ(margin.Frames(), 2 * kMost) << "the most, at the new rate";
}

}  // namespace
