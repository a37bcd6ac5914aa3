// The playing frame as the highest of the lower bounds the recent snapshots give.
#include "linux/audio/pulse/PulsePlayClock.h"

#include <algorithm>

namespace audio {

void PulsePlayClock::Note(PulseWallTime when, double frame, bool playing) {
  if (!playing) Forget();
  kept_[next_] = {when, frame, playing};
  next_ = (next_ + 1) % kKept;
  count_ = std::min(count_ + 1, kKept);
}

bool PulsePlayClock::PlayingAt(PulseWallTime when, double* frame) const {
  bool any = false;
  for (int i = 0; i < count_; ++i) {
    const Snapshot& s = kept_[(next_ - 1 - i + kKept) % kKept];
    // A stopped sink stays where it stopped; a playing one moves on at the rate, either way from
    // the snapshot's moment (a later snapshot bounds an earlier moment from below as well).
    const double bound = s.playing ? s.frame + (when - s.when).count() * rate_ : s.frame;
    if (!any || bound > *frame) *frame = bound;
    any = true;
  }
  return any;
}

}  // namespace audio
