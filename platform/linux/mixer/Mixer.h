// The software mixer core: renders the playing voices into interleaved PCM frames in memory.
//
// The threads of our sound, said here once. Our DirectSound's objects are used from one thread,
// the program's: it alone adds, controls and removes voices and sets the output format (the
// control thread). One other thread, the sound output's, calls Render and Rewind (the rendering
// thread); the output also calls Rewind on the control thread while nothing renders, as it opens,
// and sets the output's rate to its server's, from either thread, while it renders nothing.
// Every call takes the mixer's one lock. Render holds it while it mixes what it was asked for (an
// output asks a period at a time), and Rewind while it mixes each changed voice again over the
// frames it keeps (an output's whole queue, a few voices' worth; with many changes it mixes none),
// so a control call may wait for either; a control call holds it only for constant-time edits of
// the voice table: filters are designed before it is taken and let go after it is left.
#pragma once

#include <cstdint>
#include <memory>

#include "PcmFormat.h"

namespace mixer {

class Mixer {
 public:
  // Voices that can exist at once: more than the program's 2048 sound slots.
  static constexpr int kMaxVoices = 4096;

  // `output` is a format IsOutputLayout accepts, here and in SetOutputFormat: the mixer writes no
  // other, and refuses one with std::invalid_argument.
  explicit Mixer(PcmFormat output);
  ~Mixer();

  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // A voice plays the caller's sample bytes, which must stay valid until RemoveVoice returns.
  // Sources are 8-bit unsigned or 16-, 24-, 32-bit signed PCM, 1 to 8 channels, 100 to 200000 Hz.
  // Returns the voice's id, or -1 for another format or when the mixer has no room for another.
  int AddVoice(PcmFormat source, const std::uint8_t* samples, std::uint32_t bytes);
  // After this returns, Render never reads the voice's samples again.
  void RemoveVoice(int voice);

  // Each takes effect at the next rendered frame (or where Rewind puts it). Play starts from the
  // current position; a voice of no whole frame never plays. A one-shot that plays to its end
  // stops there and its position goes back to 0, as a buffer's play cursor wraps at its end.
  void Play(int voice, bool looping);
  void Stop(int voice);
  void SetPosition(int voice, std::uint32_t byteOffset);

  // As the next rendered frame will find them, the calls above included.
  std::uint32_t Position(int voice) const;  // the play cursor in bytes, a whole number of frames
  bool IsPlaying(int voice) const;
  bool IsLooping(int voice) const;  // playing, and looping

  // The format of what Render writes. The output was opened for one format: it stops calling
  // Render while this changes. Calls that add or remove voices wait while it designs filters.
  void SetOutputFormat(PcmFormat output);
  PcmFormat OutputFormat() const;

  // What Render does with the control calls made since the last Render or Rewind: they take
  // effect at its first frame, or they wait for the next Rewind (an output that renders its queue
  // again: a call made while it appends is then not put at the end of its queue).
  enum class Changes { kApply, kHold };

  // Writes `frames` output frames; called from the rendering thread. Output frames are counted
  // from the mixer's making: the head is the one the next Render writes first.
  void Render(void* out, std::uint32_t frames, Changes changes = Changes::kApply);

  // Renders again from output frame `frame`: the voices go back
  // to where they were there, and the control calls made since the last Render or Rewind take
  // effect there, so that rendering on gives, bit for bit, what Render would have given with the
  // calls made at that frame. `frame` is kept between the last frame changes took effect at and
  // the head. With no call waiting nothing moves. Returns the head. The mixer keeps the sums of
  // the frames it rendered last, so that only the voices of the calls are rendered again (every
  // voice is when `frame` is older than what it keeps, or after a voice that may be in them was
  // removed), and Render writes the kept frames from their sums until it passes them.
  std::uint64_t Rewind(std::uint64_t frame);
  // The head: the output frame the next Render writes first.
  std::uint64_t Head() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mixer
