// The playing frame without a server, from snapshots that come late or tell of a stopped sink.
#include <gtest/gtest.h>

#include "linux/audio/pulse/PulsePlayClock.h"
#include "../ClockTimes.h"

namespace {

TEST(PulsePlayClockTest, TheTightestOfTheRecentSnapshotsHolds) {
  audio::PulsePlayClock clock(1000);  // a frame a millisecond
  double frame = 0;
  EXPECT_FALSE(clock.PlayingAt(WallAt(1.0), &frame)) << "no snapshot, no answer";
  clock.Note(WallAt(1.000), 500, true);
  ASSERT_TRUE(clock.PlayingAt(WallAt(1.010), &frame));
  EXPECT_DOUBLE_EQ(frame, 510);
  // A reply that left the server 4 ms after its snapshot says less: the earlier one still holds.
  clock.Note(WallAt(1.020), 516, true);
  ASSERT_TRUE(clock.PlayingAt(WallAt(1.030), &frame));
  EXPECT_DOUBLE_EQ(frame, 530);
  // One that says more takes over.
  clock.Note(WallAt(1.040), 545, true);
  ASSERT_TRUE(clock.PlayingAt(WallAt(1.050), &frame));
  EXPECT_DOUBLE_EQ(frame, 555);
  // A later snapshot bounds an earlier moment too.
  ASSERT_TRUE(clock.PlayingAt(WallAt(1.035), &frame));
  EXPECT_DOUBLE_EQ(frame, 540);
}

TEST(PulsePlayClockTest, AStoppedSinkStaysAndOldSnapshotsAreForgotten) {
  audio::PulsePlayClock clock(1000);
  double frame = 0;
  EXPECT_FALSE(clock.Running());
  clock.Note(WallAt(1.0), 500, true);
  EXPECT_TRUE(clock.Running());
  clock.Note(WallAt(1.2), 600, false);  // ran dry at 600
  EXPECT_FALSE(clock.Running()) << "the newest snapshot decides";
  ASSERT_TRUE(clock.PlayingAt(WallAt(2.0), &frame));
  EXPECT_DOUBLE_EQ(frame, 600);
  clock.Note(WallAt(2.0), 601, true);
  EXPECT_TRUE(clock.Running());
  ASSERT_TRUE(clock.PlayingAt(WallAt(2.1), &frame));
  EXPECT_DOUBLE_EQ(frame, 701);
  clock.Forget();
  EXPECT_FALSE(clock.Running());
  EXPECT_FALSE(clock.PlayingAt(WallAt(2.1), &frame));
  // Only the last eight count: a high one from long ago is let go.
  clock.Note(WallAt(3.0), 10000, true);
  for (int i = 1; i <= 8; ++i) clock.Note(WallAt(3.0 + i), 1000.0 * i, true);
  ASSERT_TRUE(clock.PlayingAt(WallAt(11.0), &frame));
  EXPECT_DOUBLE_EQ(frame, 8000);
}

}  // namespace
