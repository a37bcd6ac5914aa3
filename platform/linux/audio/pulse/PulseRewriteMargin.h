// How far ahead of the playing frame the output rewrites its queue, learned from where its
// rewrites landed: each landing says what margin would have brought it in just in time (what the
// sink keeps from a rewind, and what played between the rewrite's decision and its landing), and
// the margin is the most the last landings needed, and a guard. A late landing needed more than
// the margin it had, so the margin grows at once; it comes down again once the landings that
// needed it are past. No device here.
#pragma once

#include <array>
#include <cstdint>

namespace audio {

class PulseRewriteMargin {
 public:
  // The landings remembered.
  static constexpr int kLandings = 24;

  // `start` frames until the first landing, then never above `most`.
  PulseRewriteMargin(std::uint32_t start, std::uint32_t guard, std::uint32_t most);

  std::uint32_t Frames() const { return frames_; }

  // A rewrite landed; with `needed` frames of margin it would have landed just in time. Returns
  // whether the margin changed.
  bool Landed(double needed);
  // Frames at `to` a second in place of frames at `from`: what the landings taught holds for a
  // stream at another rate (they measured the machine and its server, not the sink).
  void Rescale(std::uint32_t from, std::uint32_t to);

 private:
  std::uint32_t guard_, most_;
  std::uint32_t frames_;
  std::array<double, kLandings> needed_{};  // the last landings' needs, a ring
  int next_ = 0, remembered_ = 0;
};

}  // namespace audio
