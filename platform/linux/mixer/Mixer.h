// The software mixer core: renders the playing voices into interleaved PCM frames in memory.
// The main thread adds, controls and removes voices; one rendering thread calls Render.
#pragma once

#include <cstdint>
#include <memory>

namespace mixer {

struct PcmFormat {
  std::uint32_t samplesPerSec;
  std::uint16_t channels;       // sources 1 to 8; the output 1 or 2
  std::uint16_t bitsPerSample;  // 8 (unsigned), 16, 24 or 32 (signed)
};

class Mixer {
 public:
  // Voices that can exist at once: more than the program's 2048 sound slots.
  static constexpr int kMaxVoices = 4096;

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

  // Each takes effect at the next rendered frame. Play starts from the current position; a voice
  // of no whole frame never plays. A one-shot that plays to its end stops there and its position
  // goes back to 0, as a buffer's play cursor wraps at its end.
  void Play(int voice, bool looping);
  void Stop(int voice);
  void SetPosition(int voice, std::uint32_t byteOffset);

  std::uint32_t Position(int voice) const;  // the play cursor in bytes, a whole number of frames
  bool IsPlaying(int voice) const;
  bool IsLooping(int voice) const;  // playing, and looping

  // The format of what Render writes; changed only while no Render runs.
  void SetOutputFormat(PcmFormat output);
  PcmFormat OutputFormat() const;

  // Writes `frames` output frames; called from the rendering thread.
  void Render(void* out, std::uint32_t frames);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mixer
