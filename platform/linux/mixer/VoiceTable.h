// The mixer's voices: a fixed table of slots with a free list, and the play state of each voice.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FilterDesign.h"
#include "Resampler.h"
#include "SampleDecode.h"
#include "WholeFactor.h"

namespace mixer {

struct Voice {
  SourceView source;
  std::uint32_t sampleRate = 0;
  std::shared_ptr<const PolyphaseFilter> filter;  // null when the source is at the output rate
  SourceTime time{0, 0};                          // the play cursor; frame in [0, source.frames]
  bool inUse = false;
  bool playing = false;
  bool looping = false;
  GroupRest rest;  // frames already mixed from `time` on, for a whole factor's filter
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

  // Every change of a voice's cursor or play mode but rendering lets go of its kept frames.
  void MoveTo(Voice& voice, SourceTime time);
  void Play(Voice& voice, bool looping);
  void Stop(Voice& voice);
  // A one-shot that ran out: stopped, its cursor back at the start.
  void Finish(Voice& voice);

  int PlayingCount() const { return playing_; }
  // Slots [0, SlotsUsed()) are all the ones ever handed out.
  int SlotsUsed() const { return used_; }
  Voice& Slot(int index) { return voices_[index]; }

 private:
  std::vector<Voice> voices_;
  std::vector<int>
      free_;  // taken from the back, where the lowest ids start, so used slots stay packed
  int playing_ = 0;
  int used_ = 0;
};

}  // namespace mixer
