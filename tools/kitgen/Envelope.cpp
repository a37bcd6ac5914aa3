// Attack, decay, sustain and release of a note.
#include "tools/kitgen/Envelope.h"

#include <cmath>

namespace kitgen {

double Envelope::Held(double t) const {
  if (t < attack) return t / attack;
  return sustain + (1.0 - sustain) * std::exp(-(t - attack) / decay);
}

double Envelope::At(double t, double gate) const {
  if (t < gate) return Held(t);
  const double left = 1.0 - (t - gate) / release;
  return left > 0.0 ? Held(gate) * left : 0.0;
}

}  // namespace kitgen
