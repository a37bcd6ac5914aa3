// The sound output our DirectSound plays through: the first of the outputs' table that opens
// (OutputChoice.h), chosen once at Open, behind the output interface (Output.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "linux/audio/Output.h"
#include "linux/audio/MixerSource.h"

namespace audio {

class ChosenOutput {
 public:
  ChosenOutput() = default;
  ~ChosenOutput();

  ChosenOutput(const ChosenOutput&) = delete;
  ChosenOutput& operator=(const ChosenOutput&) = delete;

  // Opens the output in the mixer's output format and starts rendering: the output SDL_AUDIODRIVER
  // names when it is set, else the first real one that opens (placeholders count only when named).
  bool Open(mixer::Mixer& mixer);
  // Stops rendering and closes the output; the mixer may then change its output format.
  void Close();
  bool IsOpen() const { return output_ != nullptr; }
  // After a failed Open: each output tried and what stopped it, as one line of text.
  const std::string& WhyNotOpen() const { return whyNotOpen_; }

  // The mix has changed from now on: the open output renders again what it has queued and not
  // yet played, if it can. Constant time: it only signals the output's thread.
  void Rewrite();

  // Frames handed to the output since it was last opened, less those it rendered again.
  std::uint64_t FramesRendered() const {
    return source_ != nullptr ? source_->FramesRendered() : 0;
  }

 private:
  std::unique_ptr<MixerSource> source_;  // kept after Close: its count stays readable
  std::unique_ptr<Output> output_;
  std::string whyNotOpen_;
};

}  // namespace audio
