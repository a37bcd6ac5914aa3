// A note's loudness over time: linear attack, exponential decay towards a sustain level while the
// note is held, then a linear release that ends exactly at zero.
#pragma once

namespace kitgen {

struct Envelope {
  double attack;   // seconds from 0 to full level
  double decay;    // time constant of the fall towards the sustain level, seconds
  double sustain;  // level while held, 0 to 1
  double release;  // seconds from the end of the hold to silence

  // Level at time t of a note held for gate seconds.
  double At(double t, double gate) const;
  // Seconds from the start of such a note to its silence.
  double Length(double gate) const { return gate + release; }

 private:
  double Held(double t) const;
};

}  // namespace kitgen
