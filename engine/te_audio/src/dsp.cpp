/*
 * Computes coefficients for second-order filters and estimates how long such a filter rings. Each
 * builder takes shared terms from prepare and forms six raw coefficients, which normalised divides
 * by a0 so that five remain. settling reads a1 and a2 of the result and relies on that scaling.
 */
#include "te_audio/dsp.hpp"

#include <cmath>
#include <limits>

#include <te_time/numeric.hpp>

namespace te_audio::dsp {

namespace {

struct Prep {
  double cosw, alpha, a;
};

Prep prepare(double freq, double q, double rate, double gain_db) {
  freq = te_time::numeric::clamp_crossing(freq, 1.0, 0.49 * rate);
  q = te_time::numeric::clamp_crossing(q, 0.05, 40.0);
  const double w0 = 6.283185307179586 * freq / rate;
  // Dividing by 40 makes a the square root of the amplitude gain: 12 dB gives about 1.995, and a
  // peaking filter reaches a * a, about 3.98, at its centre.
  return Prep{std::cos(w0), std::sin(w0) / (2.0 * q), std::pow(10.0, gain_db / 40.0)};
}

Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
  Biquad s;
  s.b0 = b0 / a0;
  s.b1 = b1 / a0;
  s.b2 = b2 / a0;
  s.a1 = a1 / a0;
  s.a2 = a2 / a0;
  return s;
}

}  // namespace

Biquad Biquad::low_pass(double freq, double q, double rate) {
  auto p = prepare(freq, q, rate, 0.0);
  return normalised((1 - p.cosw) / 2, 1 - p.cosw, (1 - p.cosw) / 2, 1 + p.alpha, -2 * p.cosw, 1 - p.alpha);
}

Biquad Biquad::high_pass(double freq, double q, double rate) {
  auto p = prepare(freq, q, rate, 0.0);
  return normalised((1 + p.cosw) / 2, -(1 + p.cosw), (1 + p.cosw) / 2, 1 + p.alpha, -2 * p.cosw, 1 - p.alpha);
}

// At 0 dB a is 1, numerator and denominator match, and the signal passes unchanged.
Biquad Biquad::peaking(double freq, double gain_db, double q, double rate) {
  auto p = prepare(freq, q, rate, gain_db);
  return normalised(1 + p.alpha * p.a, -2 * p.cosw, 1 - p.alpha * p.a, 1 + p.alpha / p.a, -2 * p.cosw,
                    1 - p.alpha / p.a);
}

Biquad Biquad::low_shelf(double freq, double gain_db, double q, double rate) {
  auto p = prepare(freq, q, rate, gain_db);
  const double A = p.a, c = p.cosw, s = 2 * std::sqrt(A) * p.alpha;
  return normalised(A * ((A + 1) - (A - 1) * c + s), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - s),
                    (A + 1) + (A - 1) * c + s, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - s);
}

Biquad Biquad::high_shelf(double freq, double gain_db, double q, double rate) {
  auto p = prepare(freq, q, rate, gain_db);
  const double A = p.a, c = p.cosw, s = 2 * std::sqrt(A) * p.alpha;
  return normalised(A * ((A + 1) + (A - 1) * c + s), -2 * A * ((A - 1) + (A + 1) * c),
                    A * ((A + 1) + (A - 1) * c - s), (A + 1) - (A - 1) * c + s, 2 * ((A - 1) - (A + 1) * c),
                    (A + 1) - (A - 1) * c - s);
}

// Finds the largest pole radius r, then the smallest n for which r to the n falls to about 1e-9.
// For r = 0.9 that is 197 samples.
std::size_t Biquad::settling(const Biquad& s) {
  constexpr std::size_t never = std::numeric_limits<std::size_t>::max();
  const double d = s.a1 * s.a1 - 4 * s.a2;
  double r;
  // Complex poles share one radius, the root of their product a2. A NaN d fails this test and ends
  // as never below.
  if (d < 0) {
    r = std::sqrt(std::fabs(s.a2));
  } else {
    const double sd = std::sqrt(d);
    const double r1 = std::fabs((-s.a1 + sd) / 2), r2 = std::fabs((-s.a1 - sd) / 2);
    r = std::isnan(r1) || std::isnan(r2) ? r1 : std::max(r1, r2);
    if (std::isnan(r)) r = r1;
  }
  // A pole on or outside the unit circle does not decay.
  if (std::isnan(r) || r < 0 || r >= 1) return never;
  if (r <= 2.220446049250313e-16) return 0;
  const double n = std::ceil(-20.72326583694641 / std::log(r));
  return te_time::numeric::saturating_cast<std::size_t>(std::max(n, 0.0));
}

}  // namespace te_audio::dsp
