// Rational and time arithmetic checked against exact big-number arithmetic on random inputs,
// many of them at the edges of the 64-bit range.

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <cstdint>
#include <limits>
#include <random>

#include "te_time/rational.hpp"
#include "te_time/time.hpp"

namespace mp = boost::multiprecision;
using te_time::rational::Rational;
using te_time::time::RationalTime;
using te_time::time::Rounding;
using te_time::time::TimeError;

namespace {

// Held as big integers so that a comparison with an out-of-range value is exact instead of
// wrapping in 64 bits.
const mp::cpp_int i64_lo = std::numeric_limits<std::int64_t>::min();
const mp::cpp_int i64_hi = std::numeric_limits<std::int64_t>::max();

bool fits(const mp::cpp_int& v) { return v >= i64_lo && v <= i64_hi; }

mp::cpp_rational exact(Rational r) { return mp::cpp_rational(mp::cpp_int(r.num())) / mp::cpp_rational(mp::cpp_int(r.den())); }
// Ticks divided by the rate gives seconds, so the rate's denominator multiplies and its numerator
// divides: 1001 ticks at 30000/1001 are 1001 * 1001 / 30000 s. The numerator must not be zero.
mp::cpp_rational instant(const RationalTime& t) {
  return mp::cpp_rational(mp::cpp_int(mp::cpp_int(t.ticks) * t.rate.den())) / mp::cpp_rational(mp::cpp_int(t.rate.num()));
}

// Values that reach every part of the range: edges, small numbers, powers of two, random.
struct Source {
  // The fixed seed and a fresh Source per test make a failure repeatable with the same build.
  std::mt19937_64 rng{20251215};
  std::int64_t any() {
    switch (rng() % 6) {
      case 0: {
        static const std::int64_t edges[] = {std::numeric_limits<std::int64_t>::min(),
                                             std::numeric_limits<std::int64_t>::min() + 1,
                                             std::numeric_limits<std::int64_t>::max(),
                                             std::numeric_limits<std::int64_t>::max() - 1,
                                             -1, 0, 1, 2, 1001, 30000, 48000, 4294967296LL};
        return edges[rng() % std::size(edges)];
      }
      // Gives -1000 to 1000. The cast comes before the subtraction, because the remainder is
      // unsigned and would wrap below zero.
      case 1: return static_cast<std::int64_t>(rng() % 2001) - 1000;
      case 2: {
        // The shift stops at 62, since 2^63 does not fit in a signed 64-bit integer.
        std::int64_t p = std::int64_t{1} << (rng() % 63);
        return rng() % 2 ? p : -p;
      }
      // A random shift varies the bit length, so short and long values both turn up. With a shift
      // of 0 the top bit may stay set and the result is negative.
      case 3: return static_cast<std::int64_t>(rng() >> (rng() % 64));
      default: return static_cast<std::int64_t>(rng());
    }
  }
  // Returns 1 up to the 64-bit maximum. The minimum has no positive counterpart in 64 bits, so it
  // is replaced before the negation, and zero becomes 1.
  std::int64_t positive() {
    std::int64_t v = any();
    if (v == std::numeric_limits<std::int64_t>::min()) {
      return std::numeric_limits<std::int64_t>::max();
    }
    v = v < 0 ? -v : v;
    return v == 0 ? 1 : v;
  }
  // Draws again when make refuses the pair, either for a zero denominator or because the reduced
  // fraction leaves 64 bits.
  Rational rational() {
    for (;;) {
      auto r = Rational::make(any(), any());
      if (r) {
        return *r;
      }
    }
  }
  // Dereferenced without a check: both parts are at least 1 and reducing can only shrink them, so
  // the fraction fits.
  Rational rate() { return *Rational::make(positive(), positive()); }
  // Rates of the kinds the engine meets: small frame and sample rates, NTSC rates.
  Rational common_rate() {
    static const Rational rates[] = {Rational::constant(24, 1), Rational::constant(25, 1), Rational::constant(30, 1),
                                     Rational::constant(30000, 1001), Rational::constant(24000, 1001),
                                     Rational::constant(48000, 1), Rational::constant(44100, 1),
                                     Rational::constant(1, 1), Rational::constant(90000, 1)};
    return rng() % 2 ? rates[rng() % std::size(rates)] : rate();
  }
};

mp::cpp_int floor_of(const mp::cpp_rational& q) {
  mp::cpp_int n = mp::numerator(q);
  mp::cpp_int d = mp::denominator(q);
  mp::cpp_int f = n / d;
  // Big-integer division truncates toward zero, so a negative quotient with a remainder is one too
  // high. For -7/2, n / d is -3, -3 * 2 differs from -7, and f becomes -4.
  if (f * d != n && n < 0) {
    f -= 1;
  }
  return f;
}

// The reference rounding for the rescale and scale checks. Without a mode the value must be whole,
// and an empty result stands for the Inexact error.
std::optional<mp::cpp_int> round_exact(const mp::cpp_rational& q, std::optional<Rounding> mode) {
  mp::cpp_int f = floor_of(q);
  if (mp::cpp_rational(f) == q) {
    return f;
  }
  if (!mode) {
    return std::nullopt;
  }
  switch (*mode) {
    case Rounding::Floor: return f;
    case Rounding::Ceil: return f + 1;
    // The floor of a negative fraction lies further from zero, so the next integer up is the
    // truncated one: -0.5 has floor -1 and gives 0.
    case Rounding::TowardZero: return q < 0 ? f + 1 : f;
    case Rounding::Nearest: {
      mp::cpp_rational frac = q - mp::cpp_rational(f);
      mp::cpp_rational half(1, 2);
      if (frac < half) return f;
      if (frac > half) return f + 1;
      // Ties go away from zero: 2.5 has floor 2 and gives 3, while -2.5 has floor -3 and keeps it.
      return q >= 0 ? f + 1 : f;
    }
  }
  return f;
}

constexpr int rounds = 20000;

TEST(Differential, RationalMakeAndMul) {
  Source s;
  for (int i = 0; i < rounds; ++i) {
    std::int64_t n = s.any(), d = s.any();
    auto r = Rational::make(n, d);
    if (d == 0) {
      ASSERT_FALSE(r);
      continue;
    }
    mp::cpp_rational q = mp::cpp_rational(mp::cpp_int(n)) / mp::cpp_rational(mp::cpp_int(d));
    bool ok = fits(mp::numerator(q)) && fits(mp::denominator(q));
    // The reduced fraction decides, not the raw inputs. The minimum over 2 becomes -2^62 and must
    // be accepted, while 1 over the minimum needs the denominator 2^63 and must be refused.
    ASSERT_EQ(r.has_value(), ok) << n << "/" << d;
    if (ok) {
      ASSERT_EQ(exact(*r), q);
      ASSERT_GT(r->den(), 0);
    }
    Rational a = s.rational(), b = s.rational();
    auto p = a.checked_mul(b);
    // Reduced before the range check, so a product that fits after cancelling must succeed even if
    // the plain 64-bit products of its parts would not.
    mp::cpp_rational pq = exact(a) * exact(b);
    bool pok = fits(mp::numerator(pq)) && fits(mp::denominator(pq));
    ASSERT_EQ(p.has_value(), pok) << to_string(a) << " * " << to_string(b);
    if (pok) {
      ASSERT_EQ(exact(*p), pq);
    }
  }
}

TEST(Differential, TimeAddSubCompare) {
  Source s;
  for (int i = 0; i < rounds; ++i) {
    RationalTime a{s.any(), s.common_rate()};
    RationalTime b{s.any(), s.common_rate()};
    SCOPED_TRACE(to_string(a) + " , " + to_string(b));
    auto order = a <=> b;
    mp::cpp_rational x = instant(a), y = instant(b);
    ASSERT_EQ(order == std::partial_ordering::less, x < y);
    ASSERT_EQ(order == std::partial_ordering::equivalent, x == y);
    for (bool sub : {false, true}) {
      auto r = sub ? a.checked_sub(b) : a.checked_add(b);
      // The explicit conversions give both branches one type, as Boost's expression templates make
      // x - y and x + y different types.
      mp::cpp_rational want = sub ? mp::cpp_rational(x - y) : mp::cpp_rational(x + y);
      if (r) {
        ASSERT_EQ(instant(*r), want);
        // The right instant is not enough: the result must also be counted at the least common
        // multiple of both rates.
        ASSERT_EQ(r->rate, *a.rate.lcm_with(b.rate));
      } else {
        ASSERT_EQ(r.error(), TimeError::Overflow);
        // Overflow only where an operand or the result leaves 64 bits at the common rate.
        auto lcm = a.rate.lcm_with(b.rate);
        // If the common rate itself does not fit, Overflow is already justified and nothing more
        // is checked.
        if (lcm) {
          // True when the instant is a whole number of ticks at the common rate and that number
          // fits in 64 bits. At least one of the two operands and the result has to fail this.
          auto whole = [&](const mp::cpp_rational& seconds) {
            mp::cpp_rational ticks = seconds * exact(*lcm);
            return fits(mp::numerator(ticks)) && mp::denominator(ticks) == 1;
          };
          ASSERT_FALSE(whole(want) && whole(x) && whole(y));
        }
      }
    }
  }
}

TEST(Differential, RescaleAndScale) {
  Source s;
  const std::optional<Rounding> modes[] = {std::nullopt, Rounding::Floor, Rounding::Ceil, Rounding::TowardZero,
                                           Rounding::Nearest};
  for (int i = 0; i < rounds; ++i) {
    RationalTime a{s.any(), s.common_rate()};
    Rational to = s.common_rate();
    Rational factor = s.rational();
    auto mode = modes[i % 5];
    SCOPED_TRACE(to_string(a) + " -> " + to_string(to) + " / x " + to_string(factor));

    auto r = a.rescaled_to_rounded(to, mode);
    auto want = round_exact(instant(a) * exact(to), mode);
    // The whole numerator of the conversion before division. It can pass 128 bits even though each
    // factor fits in 64.
    mp::cpp_int dividend = mp::cpp_int(a.ticks) * a.rate.den() * to.num();
    const mp::cpp_int i128_hi = (mp::cpp_int(1) << 127) - 1;
    // The order of these branches is the expected precedence. An equal rate returns the time
    // untouched however large the dividend is, a dividend beyond 128 bits is Overflow even if the
    // quotient would fit, and Inexact comes before the 64-bit range check.
    if (a.rate == to) {
      ASSERT_TRUE(r && r->identical(a));
    } else if (mp::abs(dividend) > i128_hi) {
      ASSERT_EQ(r.error(), TimeError::Overflow);
    } else if (!want) {
      ASSERT_EQ(r.error(), TimeError::Inexact);
    } else if (!fits(*want)) {
      ASSERT_EQ(r.error(), TimeError::Overflow);
    } else {
      ASSERT_TRUE(r);
      ASSERT_EQ(mp::cpp_int(r->ticks), *want);
    }

    auto sc = a.scaled_by_rounded(factor, mode);
    // No dividend check is needed here: ticks times the factor's numerator is at most 2^126 in
    // magnitude, which fits in 128 bits.
    auto swant = round_exact(mp::cpp_rational(mp::cpp_int(a.ticks)) * exact(factor), mode);
    if (!swant) {
      ASSERT_EQ(sc.error(), TimeError::Inexact);
    } else if (!fits(*swant)) {
      ASSERT_EQ(sc.error(), TimeError::Overflow);
    } else {
      ASSERT_TRUE(sc);
      ASSERT_EQ(mp::cpp_int(sc->ticks), *swant);
    }
  }
}

}  // namespace
