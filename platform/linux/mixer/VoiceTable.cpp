// The voice table: constant-time adds, removes and play-state changes.
#include "VoiceTable.h"

#include <utility>

namespace mixer {

// Ids are pushed from high to low so that the first Add takes 0. The list never holds more than
// capacity ids, so Remove's push_back does not reallocate.
VoiceTable::VoiceTable(int capacity) : voices_(capacity) {
  free_.reserve(capacity);
  for (int id = capacity - 1; id >= 0; --id) free_.push_back(id);
}

int VoiceTable::Add(const SourceView& source, std::uint32_t sampleRate,
                    std::shared_ptr<const PolyphaseFilter> filter) {
  if (free_.empty()) return -1;
  const int id = free_.back();
  free_.pop_back();
  Voice& v = voices_[id];
  v.source = source;
  v.sampleRate = sampleRate;
  v.filter = std::move(filter);
  // Also drops any kept frames of the slot's previous voice.
  MoveTo(v, {0, 0});
  v.inUse = true;
  v.playing = false;
  v.looping = false;
  // Only ever grows: removing a voice leaves its slot in the range, so users of Slot must check
  // inUse.
  if (id >= used_) used_ = id + 1;
  return id;
}

std::shared_ptr<const PolyphaseFilter> VoiceTable::Remove(int id) {
  Voice* v = Find(id);
  if (!v) return nullptr;
  // Stopped while still in the table, so that playing_ stays right.
  Stop(*v);
  v->inUse = false;
  free_.push_back(id);
  return std::move(v->filter);
}

Voice* VoiceTable::Find(int id) {
  if (id < 0 || id >= static_cast<int>(voices_.size()) || !voices_[id].inUse) return nullptr;
  return &voices_[id];
}

const Voice* VoiceTable::Find(int id) const {
  if (id < 0 || id >= static_cast<int>(voices_.size()) || !voices_[id].inUse) return nullptr;
  return &voices_[id];
}

void VoiceTable::MoveTo(Voice& voice, SourceTime time) {
  voice.time = time;
  voice.rest.frames = 0;
}

// A voice without frames never starts. Playing a voice again changes its looping but counts it
// once.
void VoiceTable::Play(Voice& voice, bool looping) {
  if (voice.source.frames == 0) return;
  voice.rest.frames = 0;
  if (!voice.playing) ++playing_;
  voice.playing = true;
  voice.looping = looping;
}

// The cursor stays, so a later Play goes on from there.
void VoiceTable::Stop(Voice& voice) {
  if (voice.playing) --playing_;
  voice.playing = false;
}

void VoiceTable::Finish(Voice& voice) {
  Stop(voice);
  MoveTo(voice, {0, 0});
}

}  // namespace mixer
