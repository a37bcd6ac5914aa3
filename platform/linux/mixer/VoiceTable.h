// The mixer's voices: a fixed table of slots with a free list, the play state of each voice, the
// schedule it follows in output frames and the control calls waiting to take effect.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FilterDesign.h"
#include "Resampler.h"
#include "SampleDecode.h"

namespace mixer {

// What a voice does from output frame `at` on: plays (or rests) from `time` in its play mode.
// Its cursor at any later frame follows in exact integer steps, so that a stretch of output
// renders the same whenever it is rendered.
struct Schedule {
  std::uint64_t at = 0;
  SourceTime time{0, 0};
  bool playing = false;
  bool looping = false;
};

// The control calls made since the voice's last change took effect: a new cursor, a new mode.
struct Change {
  enum class Mode { kKeep, kPlay, kStop };
  bool move = false;
  SourceTime time{0, 0};
  Mode mode = Mode::kKeep;
  bool looping = false;
};

struct Voice {
  SourceView source;
  std::uint32_t sampleRate = 0;
  std::shared_ptr<const PolyphaseFilter> filter;  // null when the source is at the output rate
  // The play cursor; frame in [0, source.frames], or a frame beyond for a voice put on its rate's
  // grid (OnGrid) half a frame before its first or after its last.
  SourceTime time{0, 0};
  bool inUse = false;
  bool playing = false;
  bool looping = false;
  Schedule schedule;
  Change change;
  bool changeListed = false;  // the voice is in the table's list of changes
};

class VoiceTable {
 public:
  explicit VoiceTable(int capacity);

  // The new voice's id, or -1 when every slot is taken.
  int Add(const SourceView& source, std::uint32_t sampleRate,
          std::shared_ptr<const PolyphaseFilter> filter);
  // Frees the slot; returns its filter so that the caller lets go of it outside any lock.
  std::shared_ptr<const PolyphaseFilter> Remove(int id);

  Voice* Find(int id);  // null for an id that is no voice
  const Voice* Find(int id) const;

  // The control calls, noted as the voice's change until ApplyChanges; constant time.
  void Play(Voice& voice, bool looping);
  void Stop(Voice& voice);
  void MoveTo(Voice& voice, SourceTime time);
  // A voice's cursor and mode at some output frame.
  struct Playhead {
    SourceTime time;
    bool playing;
    bool looping;
  };
  // The voice found in `now` as it is once its change has taken effect there.
  static Playhead Next(const Voice& voice, Playhead now);

  bool HasChanges() const { return !changed_.empty(); }
  // The noted changes take effect at output frame `frame`, where the voices now are.
  void ApplyChanges(std::uint64_t frame);
  // The same one voice at a time: the ids of the voices with a noted change (a removed one among
  // them has none left), the change of one of them, and the list let go once all are applied.
  const std::vector<int>& Changed() const { return changed_; }
  void ApplyChange(int id, std::uint64_t frame);
  void ClearChanges() { changed_.clear(); }
  // Puts one voice where its schedule has it at output frame `frame`, at or after its start.
  void Follow(Voice& voice, std::uint64_t frame);
  // Where the schedule has the voice at output frame `frame`, the voice left as it is.
  static Playhead Where(const Voice& voice, std::uint64_t frame);
  // Puts every voice where its schedule has it at output frame `frame`, which is at or after
  // every schedule's start.
  void Reschedule(std::uint64_t frame);
  // The voice stays where it is with a new cursor from output frame `frame` on (a new output
  // rate puts the phase back to 0).
  void Restart(Voice& voice, SourceTime time, std::uint64_t frame);

  // Rendering: a one-shot that ran out is stopped, its cursor back at the start.
  void StopAtEnd(Voice& voice);

  int PlayingCount() const { return playing_; }
  // Slots [0, SlotsUsed()) are all the ones ever handed out.
  int SlotsUsed() const { return used_; }
  Voice& Slot(int index) { return voices_[index]; }

 private:
  void SetPlaying(Voice& voice, bool playing);
  // A resampled voice playing from output frame `frame` on starts on its rate's grid (OnGrid); one
  // already playing is on it.
  static void PutOnGrid(Voice& voice, std::uint64_t frame);
  void List(Voice& voice, int id);

  std::vector<Voice> voices_;
  std::vector<int>
      free_;  // taken from the back, where the lowest ids start, so used slots stay packed
  std::vector<int> changed_;  // ids of the voices with a noted change, each once
  int playing_ = 0;
  int used_ = 0;
};

}  // namespace mixer
