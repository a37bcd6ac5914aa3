// The score of the background loop and its wrap-around rendering: every note that rings past the
// end of the fourth bar carries on at the start, so the loop has no seam.
#include "tools/kitgen/Groove.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "tools/kitgen/GrooveVoices.h"
#include "tools/kitgen/LoopMix.h"
#include "tools/kitgen/Random.h"

namespace kitgen {
namespace {

constexpr int kBeatsPerMinute = 105;
constexpr int kStepsPerBeat = 4;  // sixteenth notes
constexpr int kStepsPerBar = 16;
constexpr int kBars = 4;
static_assert(kSampleRate * 60 % (kBeatsPerMinute * kStepsPerBeat) == 0,
              "a sixteenth note must be a whole number of frames");
constexpr std::size_t kStepFrames = kSampleRate * 60 / (kBeatsPerMinute * kStepsPerBeat);
constexpr double kStepSeconds = static_cast<double>(kStepFrames) / kSampleRate;

struct Chord {
  int bass;                // MIDI note of the bass line's root
  std::array<int, 3> pad;  // the held chord
  std::array<int, 5> arp;  // chord tones the arpeggio walks over, low to high
};

constexpr std::array<Chord, kBars> kChords = {{
    {33, {57, 60, 64}, {69, 72, 76, 81, 84}},  // A minor
    {29, {57, 60, 65}, {65, 69, 72, 77, 81}},  // F major
    {36, {55, 60, 64}, {67, 72, 76, 79, 84}},  // C major
    {31, {55, 59, 62}, {67, 71, 74, 79, 83}},  // G major
}};

struct BassStep {
  int step;
  int steps;     // length in sixteenths
  int interval;  // semitones above the root
};

constexpr std::array<BassStep, 8> kBassLine = {{
    {0, 3, 0},
    {3, 1, 0},
    {4, 2, 12},
    {6, 2, 0},
    {8, 3, 0},
    {11, 1, 7},
    {12, 2, 12},
    {14, 2, 7},
}};

constexpr std::array<int, kStepsPerBar> kArpPattern = {0, 1, 2, 3, 2, 1, 0, 1,
                                                       0, 1, 2, 3, 4, 3, 2, 1};

// Son clave, 3-2, over two bars of sixteenths.
constexpr std::array<int, 5> kClaveSteps = {0, 6, 12, 20, 24};

double Hz(int midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0); }

std::size_t StepFrame(int step) { return static_cast<std::size_t>(step) * kStepFrames; }

void AddBass(LoopMix& mix) {
  for (int bar = 0; bar < kBars; ++bar) {
    for (const BassStep& note : kBassLine) {
      const double gate = 0.8 * note.steps * kStepSeconds;
      mix.Add(StepFrame(bar * kStepsPerBar + note.step),
              BassNote(Hz(kChords[bar].bass + note.interval), gate), 0.55, 0.0);
    }
  }
}

void AddPad(LoopMix& mix) {
  const double gate = kStepsPerBar * kStepSeconds - 0.1;
  for (int bar = 0; bar < kBars; ++bar) {
    for (int note : kChords[bar].pad) {
      // Two slightly detuned voices, one each side, for width.
      const double hz = Hz(note);
      mix.Add(StepFrame(bar * kStepsPerBar), PadNote(hz * 0.9965, gate), 0.09, -0.6);
      mix.Add(StepFrame(bar * kStepsPerBar), PadNote(hz * 1.0035, gate), 0.09, 0.6);
    }
  }
}

void AddArpeggio(LoopMix& mix) {
  const double gate = 0.6 * kStepSeconds;
  for (int bar = 0; bar < kBars; ++bar) {
    for (int step = 0; step < kStepsPerBar; ++step) {
      const Mono note = ArpNote(Hz(kChords[bar].arp[kArpPattern[step]]), gate);
      const int at = bar * kStepsPerBar + step;
      mix.Add(StepFrame(at), note, 0.16, 0.3);
      // Echoes a dotted eighth apart, bouncing between the sides.
      mix.Add(StepFrame(at + 3), note, 0.07, -0.7);
      mix.Add(StepFrame(at + 6), note, 0.03, 0.7);
    }
  }
}

void AddPercussion(LoopMix& mix) {
  Random random(0x5A4CE12u);
  for (int step = 0; step < kBars * kStepsPerBar; ++step) {
    const double accent = step % kStepsPerBeat == 2 ? 1.0 : 0.45;
    mix.Add(StepFrame(step), ShakerHit(random), 0.22 * accent, -0.35);
  }
  const Mono clave = ClaveHit();
  for (int pair = 0; pair < kBars / 2; ++pair) {
    for (int step : kClaveSteps) {
      mix.Add(StepFrame(pair * 2 * kStepsPerBar + step), clave, 0.12, 0.45);
    }
  }
}

}  // namespace

Stereo MakeGroove() {
  LoopMix mix(StepFrame(kBars * kStepsPerBar));
  AddBass(mix);
  AddPad(mix);
  AddArpeggio(mix);
  AddPercussion(mix);
  return mix.Sound();
}

}  // namespace kitgen
