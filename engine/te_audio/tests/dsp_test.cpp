/*
 * Checks second-order filter sections against their analogue models, their settling lengths and
 * their first output samples. The response is computed twice, from the digital coefficients and
 * from the analogue formula at the warped frequency, and the two must agree. Unusual frequencies
 * and Q values are included to pin the clamping.
 */
#include <gtest/gtest.h>

#include <complex>
#include <limits>

#include <te_audio/dsp.hpp>

using te_audio::dsp::Biquad;

namespace {

// |H(e^jw)| of a section's coefficients.
double magnitude(const Biquad& s, double f, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / rate), z2 = z1 * z1;
  return std::abs((s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2));
}

// Analogue prototypes of the cookbook designs, evaluated at the pre-warped frequency: the
// bilinear transform maps them exactly onto the digital response.
double prototype(const char* shape, double f0, double gain_db, double q, double f, double rate) {
  const double w0 = 2 * M_PI * f0 / rate, w = 2 * M_PI * f / rate;
  // Equals 1 when f is f0, whatever the rate, so the formulas below need no frequency of their
  // own.
  const double s = std::tan(w / 2) / std::tan(w0 / 2);  // normalised analogue frequency
  const std::complex<double> S(0, s);
  // Divided by 40 because the gain appears as A squared: 6 dB gives A near 1.413, and the peak at
  // S = i is A² near 1.995.
  const double A = std::pow(10.0, gain_db / 40);
  std::complex<double> h;
  const std::string k = shape;
  if (k == "lp") h = 1.0 / (S * S + S / q + 1.0);
  if (k == "hp") h = S * S / (S * S + S / q + 1.0);
  if (k == "peak") h = (S * S + S * (A / q) + 1.0) / (S * S + S / (A * q) + 1.0);
  if (k == "ls") h = A * (S * S + std::sqrt(A) / q * S + A) / (A * S * S + std::sqrt(A) / q * S + 1.0);
  if (k == "hs") h = A * (A * S * S + std::sqrt(A) / q * S + 1.0) / (S * S + std::sqrt(A) / q * S + A);
  return std::abs(h);
}

}  // namespace

TEST(Biquad, MagnitudeMatchesTheAnaloguePrototypes) {
  const double rate = 48000;
  // The trailing numbers feed the prototype, so for clamped cases they are the values after
  // clamping: 30000 Hz becomes 23520, which is 0.49 of the rate, and Q 100 becomes 40.
  struct Case {
    const char* shape;
    Biquad s;
    double f0, gain, q;
  } cases[] = {
      {"lp", Biquad::low_pass(1000, 0.7071, rate), 1000, 0, 0.7071},
      {"hp", Biquad::high_pass(80, 2, rate), 80, 0, 2},
      {"peak", Biquad::peaking(3000, 6, 1.5, rate), 3000, 6, 1.5},
      {"peak", Biquad::peaking(500, -12, 0.5, rate), 500, -12, 0.5},
      {"ls", Biquad::low_shelf(200, 9, 0.7071, rate), 200, 9, 0.7071},
      {"hs", Biquad::high_shelf(8000, -6, 0.7071, rate), 8000, -6, 0.7071},
      // out-of-range frequency and Q are clamped first
      {"lp", Biquad::low_pass(30000, 100, rate), 23520, 0, 40},
      {"hp", Biquad::high_pass(-5, 0, rate), 1, 0, 0.05},
  };
  for (const auto& c : cases)
    for (double f : {20.0, 100.0, 440.0, 1000.0, 5000.0, 15000.0, 22000.0})
      EXPECT_NEAR(magnitude(c.s, f, rate), prototype(c.shape, c.f0, c.gain, c.q, f, rate), 1e-6)
          << c.shape << " f0=" << c.f0 << " at " << f;
}

TEST(Biquad, ZeroGainPeakingIsAPassThrough) {
  // With no gain the numerator equals the denominator, so the section cancels to 1.
  auto s = Biquad::peaking(1000, 0, 1, 48000);
  EXPECT_NEAR(s.b0, 1, 1e-15);
  EXPECT_NEAR(s.b1, s.a1, 1e-15);
  EXPECT_NEAR(s.b2, s.a2, 1e-15);
}

TEST(Biquad, Settling) {
  // These coefficients put the poles at ±i, on the unit circle, where the response never decays;
  // hence the maximum value as the answer.
  Biquad circle;
  circle.a1 = 0;
  circle.a2 = 1;
  struct Case {
    Biquad s;
    std::size_t want;
  } cases[] = {
      {Biquad::low_pass(1000, 0.7071, 48000), 224},
      {Biquad::low_pass(40, 0.7071, 48000), 5598},
      {circle, std::numeric_limits<std::size_t>::max()},
      {Biquad::identity(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Biquad::settling(c.s), c.want);
}

TEST(Biquad, ImpulseResponseFollowsTheStep) {
  auto s = Biquad::peaking(2000, 4, 0.9, 44100);
  const Biquad fresh = s;
  EXPECT_EQ(s.step(1.0), fresh.b0);
  // The second output is b1·x0 - a1·y0 with x0 = 1 and y0 = b0, which shows that the state carries
  // over between steps.
  EXPECT_DOUBLE_EQ(s.step(0.0), fresh.b1 - fresh.a1 * fresh.b0);
}
