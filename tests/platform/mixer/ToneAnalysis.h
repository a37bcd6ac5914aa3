// A small FFT for the mixer's quality tests: the power spectrum of a signal under a window whose
// sidelobes lie far below -100 dB (7-term Blackman-Harris, about -180 dB).
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace mixer_test {

// In-place iterative radix-2 FFT; the size must be a power of two.
inline void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  const double pi = std::acos(-1.0);
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * pi / static_cast<double>(len));
    for (std::size_t start = 0; start < n; start += len) {
      std::complex<double> w = 1;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[start + k], v = a[start + k + len / 2] * w;
        a[start + k] = u + v;
        a[start + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

// Power of each bin from 0 to the Nyquist frequency, of the windowed signal.
inline std::vector<double> PowerSpectrum(const std::vector<double>& signal) {
  static const double kTerms[7] = {0.27105140069342, 0.43329793923448, 0.21812299954311,
                                   0.06592544638803, 0.01081174209837, 0.00077658482522,
                                   0.00001388721735};
  const std::size_t n = signal.size();
  const double pi = std::acos(-1.0);
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    double w = 0;
    for (int k = 0; k < 7; ++k) w += (k % 2 ? -1 : 1) * kTerms[k] * std::cos(2 * pi * k * i / n);
    a[i] = signal[i] * w;
  }
  Fft(a);
  std::vector<double> power(n / 2 + 1);
  for (std::size_t i = 0; i <= n / 2; ++i) power[i] = std::norm(a[i]);
  return power;
}

// The strongest bin, and the strongest bin more than `guard` bins away from it, in dB below it.
struct ToneAndRest {
  std::size_t toneBin;
  double restBelowToneDb;
  std::size_t restBin;
};

inline ToneAndRest Analyse(const std::vector<double>& power, std::size_t guard) {
  std::size_t tone = 0;
  for (std::size_t i = 1; i < power.size(); ++i) {
    if (power[i] > power[tone]) tone = i;
  }
  std::size_t rest = tone == 0 ? power.size() - 1 : 0;
  for (std::size_t i = 0; i < power.size(); ++i) {
    const std::size_t distance = i > tone ? i - tone : tone - i;
    if (distance > guard && power[i] > power[rest]) rest = i;
  }
  return {tone, 10 * std::log10(power[tone] / power[rest]), rest};
}

}  // namespace mixer_test
