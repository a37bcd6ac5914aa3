// Where the sound server plays now, from its timing snapshots. No device here; the PulseAudio
// output feeds it the server's replies.
#pragma once

#include <cstdint>

#include "linux/audio/pulse/PulseWallClock.h"

namespace audio {

// Each snapshot says which stream frame the sink played at the server's moment (its read index
// less what the sink holds), and a reply can leave the server some time after its snapshot was
// taken, so each one is a lower bound of the playing frame at any later time. The tightest of the
// recent ones serves.
class PulsePlayClock {
 public:
  explicit PulsePlayClock(std::uint32_t rate) : rate_(rate) {}

  // At `when` the sink played `frame`, or had stopped there when it is not `playing` (before the
  // stream starts, in an underflow); a stop forgets the snapshots before.
  void Note(PulseWallTime when, double frame, bool playing);
  // Forgets every snapshot (a new stream, an underflow).
  void Forget() { count_ = 0; }

  // The frame played at `when`; false when no snapshot bounds it.
  bool PlayingAt(PulseWallTime when, double* frame) const;
  // Whether the newest snapshot shows the sink playing: from then on the clock runs on by itself.
  bool Running() const { return count_ > 0 && kept_[(next_ - 1 + kKept) % kKept].playing; }

 private:
  static constexpr int kKept = 8;  // at the output's pace of snapshots, a few seconds
  struct Snapshot {
    PulseWallTime when;
    double frame;
    bool playing;
  };
  std::uint32_t rate_;
  Snapshot kept_[kKept] = {};
  int count_ = 0;
  int next_ = 0;
};

}  // namespace audio
