// The server outputs' link without a server: sequences of events (connecting, a stream playing, a
// loss, the half-second tick) and what each tick must ask of the output.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "linux/audio/ServerLink.h"
#include "ClockTimes.h"

namespace {

// The steps, each an event fed to the link or a check of what it decided.
struct Connect {
  double at;
};
// A stream plays; `newStream`: it must count as a new one after a lost server.
struct Plays {
  bool newStream = false;
};
struct Lost {};
// The half-second tick at `at`, which must give up on a connection (`givesUp`) and ask to connect
// again (`reconnects`) as said.
struct Tick {
  double at;
  bool givesUp = false, reconnects = false;
};
using Step = std::variant<Connect, Plays, Lost, Tick>;

class Feeder {
 public:
  explicit Feeder(audio::ServerLink& link) : link_(link) {}

  void operator()(const Connect& s) {
    link_.BeginConnecting(SteadyAt(s.at));
    EXPECT_TRUE(link_.Connecting());
  }
  void operator()(const Plays& s) {
    EXPECT_EQ(link_.StreamPlays(), s.newStream) << "a new stream after a lost server";
    EXPECT_TRUE(link_.Playing());
  }
  void operator()(const Lost&) {
    link_.Lose("gone");
    EXPECT_FALSE(link_.Playing() || link_.Connecting());
  }
  void operator()(const Tick& s) {
    const audio::ServerLink::TickVerdict verdict = link_.Tick(SteadyAt(s.at));
    EXPECT_EQ(verdict.gaveUp, s.givesUp) << "gave up";
    EXPECT_EQ(verdict.reconnect, s.reconnects) << "connects again";
  }

 private:
  audio::ServerLink& link_;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  const char* failure;  // what the link says was lost at the end
};

TEST(ServerLinkTest, EventSequences) {
  const Case cases[] = {
      {"a server that answers at once",
       {Connect{.at = 0}, Tick{.at = 0.5}, Plays{}, Tick{.at = 1.0}, Tick{.at = 100}},
       ""},
      {"one that takes the connection and never answers: Open gives up after 5 s, and only then",
       {Connect{.at = 0}, Tick{.at = 4.9}, Tick{.at = 5.1, .givesUp = true}, Tick{.at = 5.6}},
       "no answer"},
      {"a server lost before anything played: Open decides, no retry",
       {Connect{.at = 0}, Lost{}, Tick{.at = 0.5}},
       "gone"},
      {"lost while playing: connect again at each tick until a stream plays, a new one after the "
       "loss",
       {Connect{.at = 0}, Plays{}, Lost{}, Tick{.at = 1.0, .reconnects = true}, Connect{.at = 1.0},
        Lost{}, Tick{.at = 1.5, .reconnects = true}, Connect{.at = 1.5}, Plays{.newStream = true},
        Tick{.at = 2.0}},
       "gone"},
      {"a reconnection that never answers is given up and tried again in the same tick",
       {Connect{.at = 0}, Plays{}, Lost{}, Tick{.at = 1.0, .reconnects = true}, Connect{.at = 1.0},
        Tick{.at = 6.5, .givesUp = true, .reconnects = true}, Connect{.at = 6.5},
        Plays{.newStream = true}, Lost{}, Tick{.at = 7.0, .reconnects = true}, Connect{.at = 7.0},
        Plays{.newStream = true}},
       "gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    audio::ServerLink link;
    link.Reset();
    Feeder feed(link);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      std::visit(feed, c.steps[i]);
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
