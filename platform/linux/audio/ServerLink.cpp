// The server outputs' link: connecting within a deadline, retrying after a loss, and its trace.
#include "linux/audio/ServerLink.h"

#include "linux/audio/AudioTrace.h"
#include "linux/audio/RealtimeThread.h"

namespace audio {

void ServerLink::Reset() {
  state_ = State::kConnecting;
  everPlayed_ = false;
  failure_.clear();
  realtimeAsked_ = false;  // each Open's render thread is a new one
  trace_ = AudioTraceWanted();
}

void ServerLink::BeginConnecting(SteadyTime now) {
  state_ = State::kConnecting;
  connectingSince_ = now;
}

bool ServerLink::StreamPlays() {
  const bool again = everPlayed_;
  state_ = State::kPlaying;
  everPlayed_ = true;
  return again;
}

void ServerLink::Lose(const std::string& why) {
  if (state_ == State::kPlaying && trace_) AudioTrace("lost the server (%s)", why.c_str());
  failure_ = why;
  state_ = State::kLost;
}

ServerLink::TickVerdict ServerLink::Tick(SteadyTime now) {
  TickVerdict verdict{false, false};
  if (state_ == State::kConnecting && now - connectingSince_ > kConnectWait) {
    Lose("no answer");
    verdict.gaveUp = true;
  }
  verdict.reconnect = state_ == State::kLost && everPlayed_;
  return verdict;
}

void ServerLink::OnRenderThread() {
  if (realtimeAsked_) return;
  realtimeAsked_ = true;
  AskForRealtime();
}

}  // namespace audio
