#pragma once
// Second-order IIR sections after the audio EQ cookbook, Q form for every shape.
#include <cstddef>

namespace te_audio::dsp {

struct Biquad {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0;
  double a1 = 0.0, a2 = 0.0;
  double z1 = 0.0, z2 = 0.0;

  static Biquad identity() { return Biquad{}; }
  static Biquad low_pass(double freq, double q, double rate);
  static Biquad high_pass(double freq, double q, double rate);
  static Biquad low_shelf(double freq, double gain_db, double q, double rate);
  static Biquad high_shelf(double freq, double gain_db, double q, double rate);
  static Biquad peaking(double freq, double gain_db, double q, double rate);

  // Samples until the slowest pole decays to a billionth; SIZE_MAX means never.
  static std::size_t settling(const Biquad& section);

  // Transposed direct form II.
  double step(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
  // Copies the coefficients of another section, keeping this one's state.
  void take_coefficients(const Biquad& o) {
    b0 = o.b0; b1 = o.b1; b2 = o.b2; a1 = o.a1; a2 = o.a2;
  }
};

}  // namespace te_audio::dsp
