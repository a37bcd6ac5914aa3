// What the PulseAudio and the PipeWire outputs do alike about their link to a server, with no
// server's API in it: the state of the connection, the half-second tick that gives up on a
// connection not made within five seconds and connects again after a loss, telling a new stream
// after a lost server from the first, the trace, the render thread's one ask for real-time
// priority, and the shapes of Open's wait and of the tick. The output calls it on its main loop's
// thread or under that loop's lock, and does what the tick says; its render thread (PipeWire's
// data thread, or the PulseAudio main loop's own) calls only OnRenderThread and Tracing.
#pragma once

#include <string>

#include "linux/audio/SteadyClock.h"

namespace audio {

class ServerLink {
 public:
  static constexpr Seconds kTick{0.5};
  static constexpr Seconds kConnectWait{5.0};

  // At Open: connecting for the first time, nothing played yet, traced as TDS_AUDIO_TRACE says.
  void Reset();

  bool Connecting() const { return state_ == State::kConnecting; }
  bool Playing() const { return state_ == State::kPlaying; }
  bool EverPlayed() const { return everPlayed_; }
  // What the server or its library said when the link was lost.
  const std::string& Failure() const { return failure_; }

  // A connection is asked for at `now`.
  void BeginConnecting(SteadyTime now);
  // The stream plays. True when it is a new one after a lost server.
  bool StreamPlays();
  void Lose(const std::string& why);

  // What the tick at `now` asks of the output: Open gave up waiting (wake it), drop what the lost
  // server leaves and connect again (only once a stream has played: before, Open decides).
  struct TickVerdict {
    bool gaveUp, reconnect;
  };
  TickVerdict Tick(SteadyTime now);

  // The two shapes both outputs share around their main loop, under its lock. Open, once it has
  // asked for the first connection: `wait` lets the loop run until it signals, for as long as the
  // link is connecting (the tick ends a wait for a server that never answers). True once a stream
  // plays; else `why` says what the link lost.
  template <class Wait>
  bool WaitForStream(Wait wait, std::string* why) {
    while (Connecting()) wait();
    if (!Playing()) *why = failure_;
    return Playing();
  }
  // The half-second tick: wakes Open when it gave up, and drops what a lost server left and
  // connects again when the link asks. Only the tick frees the server's objects, so that none of
  // its library's is freed inside that library's own callback. True when it connected again.
  template <class WakeOpen, class Reconnect>
  bool RunTick(SteadyTime now, WakeOpen wakeOpen, Reconnect reconnect) {
    const TickVerdict verdict = Tick(now);
    if (verdict.gaveUp) wakeOpen();
    if (verdict.reconnect) reconnect();
    return verdict.reconnect;
  }

  // Called by the render thread before each render: the first asks for real-time priority.
  void OnRenderThread();
  bool Tracing() const { return trace_; }

 private:
  enum class State { kConnecting, kPlaying, kLost };
  State state_ = State::kConnecting;
  SteadyTime connectingSince_{};
  bool everPlayed_ = false;
  bool trace_ = false;
  std::string failure_;
  bool realtimeAsked_ = false;  // the render thread's own
};

}  // namespace audio
