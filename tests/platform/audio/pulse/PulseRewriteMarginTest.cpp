// The rewrite's margin without a server, after landings in time and too late.
#include <gtest/gtest.h>

#include "linux/audio/pulse/PulseRewriteMargin.h"

namespace {

TEST(PulseRewriteMarginTest, LateRewritesGrowItAndCleanStretchesShrinkIt) {
  // Start 132 frames, between 44 and 882, steps of 22, three clean rewrites a step down.
  audio::PulseRewriteMargin margin(132, 44, 882, 22, 3);
  EXPECT_EQ(margin.Frames(), 132u);
  EXPECT_FALSE(margin.Landed(10));
  EXPECT_FALSE(margin.Landed(0.5));
  EXPECT_TRUE(margin.Landed(3));  // the third clean one
  EXPECT_EQ(margin.Frames(), 110u);
  EXPECT_TRUE(margin.Landed(-40.2));  // 41 frames missed, and a step
  EXPECT_EQ(margin.Frames(), 173u);
  EXPECT_FALSE(margin.Landed(1));  // the count starts again after a late one
  EXPECT_FALSE(margin.Landed(1));
  EXPECT_TRUE(margin.Landed(1));
  EXPECT_EQ(margin.Frames(), 151u);
  EXPECT_TRUE(margin.Landed(-5000));
  EXPECT_EQ(margin.Frames(), 882u) << "never above the most";
  for (int i = 0; i < 300; ++i) margin.Landed(100);
  EXPECT_EQ(margin.Frames(), 44u) << "never below the least";
}

}  // namespace
