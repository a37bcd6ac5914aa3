// What the PulseAudio and the PipeWire outputs do alike about their link to a server, with no
// server's API in it: the state of the connection, the half-second tick that gives up on a
// connection not made within five seconds and connects again after a loss, the count of new
// streams after a lost server, the trace, and the render thread's one ask for real-time priority.
// The output calls it under its main loop's lock, and does what the tick says.
#pragma once

#include <atomic>
#include <cstdint>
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
  // New streams made after a lost server, read from any thread.
  std::uint32_t Reconnections() const { return reconnections_.load(std::memory_order_relaxed); }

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
  std::atomic<std::uint32_t> reconnections_{0};
  bool realtimeAsked_ = false;  // the render thread's own
};

}  // namespace audio
