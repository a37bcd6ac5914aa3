// The server outputs' link without a server: sequences of events (connecting, a stream playing, a
// loss, the half-second tick) and what each tick must ask of the output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux/audio/ServerLink.h"
#include "ClockTimes.h"

namespace {

// 'c' connecting at `at`; 'p' a stream plays (`reconnect`: it must count as a new stream after a
// lost server); 'l' the link lost; 't' the tick at `at`, which must give up (`gaveUp`) and ask to
// connect again (`reconnect`) as said.
struct Step {
  char kind;
  double at = 0;
  bool gaveUp = false, reconnect = false;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  const char* failure;
};

TEST(ServerLinkTest, EventSequences) {
  const Case cases[] = {
      {"a server that answers at once", {{'c', 0}, {'t', 0.5}, {'p'}, {'t', 1.0}, {'t', 100}}, ""},
      {"one that takes the connection and never answers: Open gives up after 5 s, and only then",
       {{'c', 0}, {'t', 4.9}, {'t', 5.1, true}, {'t', 5.6}},
       "no answer"},
      {"a server lost before anything played: Open decides, no retry",
       {{'c', 0}, {'l'}, {'t', 0.5}},
       "gone"},
      {"lost while playing: connect again at each tick until a stream plays, a new one after the "
       "loss",
       {{'c', 0},
        {'p'},
        {'l'},
        {'t', 1.0, false, true},
        {'c', 1.0},
        {'l'},
        {'t', 1.5, false, true},
        {'c', 1.5},
        {'p', 0, false, true},
        {'t', 2.0}},
       "gone"},
      {"a reconnection that never answers is given up and tried again in the same tick",
       {{'c', 0},
        {'p'},
        {'l'},
        {'t', 1.0, false, true},
        {'c', 1.0},
        {'t', 6.5, true, true},
        {'c', 6.5},
        {'p', 0, false, true},
        {'l'},
        {'t', 7.0, false, true},
        {'c', 7.0},
        {'p', 0, false, true}},
       "gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    audio::ServerLink link;
    link.Reset();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i) + " '" + s.kind + "'");
      switch (s.kind) {
        case 'c':
          link.BeginConnecting(SteadyAt(s.at));
          EXPECT_TRUE(link.Connecting());
          break;
        case 'p':
          EXPECT_EQ(link.StreamPlays(), s.reconnect);
          EXPECT_TRUE(link.Playing());
          break;
        case 'l':
          link.Lose("gone");
          EXPECT_FALSE(link.Playing() || link.Connecting());
          break;
        case 't': {
          const audio::ServerLink::TickVerdict verdict = link.Tick(SteadyAt(s.at));
          EXPECT_EQ(verdict.gaveUp, s.gaveUp) << "gave up";
          EXPECT_EQ(verdict.reconnect, s.reconnect) << "connects again";
          break;
        }
      }
    }
    EXPECT_EQ(link.Failure(), c.failure);
  }
}

// Open starts afresh: the stream played and the failure of the last time go, and the next stream
// is a first one.
TEST(ServerLinkTest, ResetForgetsTheLastOpen) {
  audio::ServerLink link;
  link.Reset();
  link.StreamPlays();
  link.Lose("gone");
  ASSERT_TRUE(link.StreamPlays());
  link.Reset();
  EXPECT_TRUE(link.Connecting());
  EXPECT_FALSE(link.EverPlayed());
  EXPECT_EQ(link.Failure(), "");
  EXPECT_FALSE(link.StreamPlays()) << "a first stream, not a new one after a lost server";
}

}  // namespace
