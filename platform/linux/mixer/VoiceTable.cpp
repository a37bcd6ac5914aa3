// The voice table: constant-time adds, removes and control calls; changes and schedules applied
// once per Render or Rewind.
#include "VoiceTable.h"

#include <utility>

namespace mixer {

// Keeps voices in a fixed array of slots and ties each one's cursor and mode to output frames.
// Play, Stop and MoveTo only note a Change and list the voice; ApplyChange later merges the note
// into the voice's state through Next and starts a new Schedule. Where computes the cursor at a
// later frame straight from that schedule, and Follow and Reschedule store the result. Changes
// build on the voice's current state, so it must already stand at the frame where they are
// applied.
VoiceTable::VoiceTable(int capacity) : voices_(capacity) {
  free_.reserve(capacity);
  changed_.reserve(capacity);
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
  v.time = {0, 0};
  v.inUse = true;
  v.playing = false;
  v.looping = false;
  v.schedule = Schedule{};
  // changeListed is not reset: if the slot's previous voice is still listed, the flag keeps the id
  // from being listed twice.
  v.change = Change{};
  if (id >= used_) used_ = id + 1;
  return id;
}

std::shared_ptr<const PolyphaseFilter> VoiceTable::Remove(int id) {
  Voice* v = Find(id);
  if (!v) return nullptr;
  // Goes through SetPlaying so that a voice removed while playing leaves the playing count.
  SetPlaying(*v, false);
  v->inUse = false;
  v->change = Change{};  // stays listed, if it is, as a change of nothing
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

void VoiceTable::List(Voice& voice, int id) {
  if (voice.changeListed) return;
  voice.changeListed = true;
  changed_.push_back(id);
}

void VoiceTable::Play(Voice& voice, bool looping) {
  // An empty source never starts, which keeps the remainder in Where from dividing by zero.
  if (voice.source.frames == 0) return;
  voice.change.mode = Change::Mode::kPlay;
  voice.change.looping = looping;
  List(voice, static_cast<int>(&voice - voices_.data()));
}

void VoiceTable::Stop(Voice& voice) {
  voice.change.mode = Change::Mode::kStop;
  List(voice, static_cast<int>(&voice - voices_.data()));
}

void VoiceTable::MoveTo(Voice& voice, SourceTime time) {
  voice.change.move = true;
  voice.change.time = time;
  List(voice, static_cast<int>(&voice - voices_.data()));
}

VoiceTable::Playhead VoiceTable::Next(const Voice& voice, Playhead now) {
  const Change& c = voice.change;
  if (c.move) now.time = c.time;
  // A stop leaves the cursor and loop flag alone, and of several Play and Stop calls the last one
  // counts.
  if (c.mode != Change::Mode::kKeep) now.playing = c.mode == Change::Mode::kPlay;
  if (c.mode == Change::Mode::kPlay) now.looping = c.looping;
  return now;
}

void VoiceTable::ApplyChange(int id, std::uint64_t frame) {
  Voice& v = voices_[id];
  v.changeListed = false;
  // The slot may have been freed since it was listed; its flag is already cleared, so a later
  // voice there can be listed again.
  if (!v.inUse) return;
  const Playhead next = Next(v, {v.time, v.playing, v.looping});
  v.time = next.time;
  v.looping = next.looping;
  SetPlaying(v, next.playing);
  // Comes after SetPlaying, as it acts only on playing voices, and before the schedule, which must
  // record the aligned cursor.
  PutOnGrid(v, frame);
  v.schedule = {frame, v.time, v.playing, v.looping};
  v.change = Change{};
}

void VoiceTable::ApplyChanges(std::uint64_t frame) {
  for (const int id : changed_) ApplyChange(id, frame);
  changed_.clear();
}

VoiceTable::Playhead VoiceTable::Where(const Voice& v, std::uint64_t frame) {
  const Schedule& s = v.schedule;
  Playhead at{s.time, s.playing, s.looping};
  if (!s.playing) return at;
  // Unsigned, so a frame before the schedule's start would wrap to a huge distance.
  const std::uint64_t elapsed = frame - s.at;
  if (v.filter) {
    at.time = Advance(*v.filter, s.time, elapsed);
  } else {
    at.time.frame = s.time.frame + static_cast<std::int64_t>(elapsed);
  }
  const std::int64_t end = v.source.frames;
  // With 1000 frames, 250 steps from frame 900 reach 1150: a loop continues at 150, a one-shot has
  // ended and rests at 0.
  if (s.looping) {
    at.time.frame %= end;
  } else if (at.time.frame >= end) {
    at.playing = false;
    at.time = {0, 0};
  }
  return at;
}

void VoiceTable::Follow(Voice& v, std::uint64_t frame) {
  const Playhead at = Where(v, frame);
  v.time = at.time;
  v.looping = at.looping;
  SetPlaying(v, at.playing);
}

void VoiceTable::Reschedule(std::uint64_t frame) {
  for (int i = 0; i < used_; ++i) {
    Voice& v = voices_[i];
    if (v.inUse) Follow(v, frame);
  }
}

void VoiceTable::Restart(Voice& voice, SourceTime time, std::uint64_t frame) {
  voice.time = time;
  PutOnGrid(voice, frame);
  voice.schedule = {frame, voice.time, voice.playing, voice.looping};
}

void VoiceTable::PutOnGrid(Voice& voice, std::uint64_t frame) {
  if (voice.playing && voice.filter) voice.time = OnGrid(*voice.filter, voice.time, frame);
}

void VoiceTable::StopAtEnd(Voice& voice) {
  SetPlaying(voice, false);
  voice.time = {0, 0};
}

void VoiceTable::SetPlaying(Voice& voice, bool playing) {
  // Only a real change of state is counted, so repeated calls do not skew the total.
  if (voice.playing != playing) playing_ += playing ? 1 : -1;
  voice.playing = playing;
}

}  // namespace mixer
