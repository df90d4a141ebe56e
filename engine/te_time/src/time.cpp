/*
 * Does arithmetic, rescaling and ordering on times held as ticks at a rational rate, where the
 * instant is ticks / rate seconds. Addition and subtraction move both operands to a common rate;
 * rescaling and scaling form a 128-bit dividend and leave the rounding to divide_rounded().
 * Ordering needs no common rate. Rates that are not positive are refused before the arithmetic
 * starts, since the division helpers need a positive divisor.
 */
#include "te_time/time.hpp"

#include <ostream>

#include "te_time/messages.hpp"
#include "wide.hpp"

namespace te_time::time {

using detail::i128;
using detail::u128;

std::string_view message(TimeError error) noexcept {
  switch (error) {
    case TimeError::NonPositiveRate: return messages::non_positive_rate;
    case TimeError::Overflow: return messages::overflow;
    case TimeError::Inexact: return messages::inexact;
  }
  return messages::overflow;
}

std::string_view debug_name(TimeError error) noexcept {
  switch (error) {
    case TimeError::NonPositiveRate: return "NonPositiveRate";
    case TimeError::Overflow: return "Overflow";
    case TimeError::Inexact: return "Inexact";
  }
  return "Overflow";
}

std::ostream& operator<<(std::ostream& out, TimeError error) { return out << debug_name(error); }

namespace {

std::expected<std::int64_t, TimeError> narrow(i128 value) noexcept {
  if (!detail::fits_i64(value)) {
    return std::unexpected(TimeError::Overflow);
  }
  return static_cast<std::int64_t>(value);
}

// Ticks of t at a rate that is a whole multiple of t's rate (the common rate of an addition).
std::expected<std::int64_t, TimeError> to_multiple_rate(const RationalTime& t, Rational common) noexcept {
  if (t.rate == common) {
    return t.ticks;
  }
  // The ratio common / own is a whole number k, so the result is ticks * k; forming k first
  // keeps the intermediate inside 128 bits whenever the result can fit.
  i128 top = i128(t.rate.den()) * common.num();
  i128 bottom = i128(t.rate.num()) * common.den();
  // Truncating here would shift the instant, so a rate that does not divide common is an error.
  if (top % bottom != 0) {
    return std::unexpected(TimeError::Inexact);
  }
  auto product = detail::mul(t.ticks, top / bottom);
  if (!product) {
    return std::unexpected(TimeError::Overflow);
  }
  return narrow(*product);
}

std::expected<RationalTime, TimeError> add_or_sub(const RationalTime& a, const RationalTime& b, bool subtract) noexcept {
  // This must precede lcm_with(), which works on magnitudes and would turn a negative rate into a
  // positive common one.
  if (!a.valid() || !b.valid()) {
    return std::unexpected(TimeError::NonPositiveRate);
  }
  Rational common = a.rate;
  std::int64_t x = a.ticks;
  std::int64_t y = b.ticks;
  if (a.rate != b.rate) {
    // For 1@24 plus 1@30000/1001 the common rate is 30000, the ticks become 1250 and 1001, and the
    // sum is 2251@30000. Overflow is also reported when the common rate itself does not fit.
    auto lcm = a.rate.lcm_with(b.rate);
    if (!lcm) {
      return std::unexpected(TimeError::Overflow);
    }
    common = *lcm;
    auto cx = to_multiple_rate(a, common);
    if (!cx) {
      return std::unexpected(cx.error());
    }
    auto cy = to_multiple_rate(b, common);
    if (!cy) {
      return std::unexpected(cy.error());
    }
    x = *cx;
    y = *cy;
  }
  std::int64_t result;
  bool overflow = subtract ? __builtin_sub_overflow(x, y, &result) : __builtin_add_overflow(x, y, &result);
  if (overflow) {
    return std::unexpected(TimeError::Overflow);
  }
  return RationalTime{result, common};
}

std::expected<std::int64_t, TimeError> divide_rounded(i128 dividend, i128 divisor,
                                                      std::optional<Rounding> rounding) noexcept {
  // round_quotient() gives no value only when no mode was passed and a remainder is left, so that
  // case is Inexact; a quotient outside int64 becomes Overflow in narrow().
  auto q = detail::round_quotient(dividend, divisor, rounding);
  if (!q) {
    return std::unexpected(TimeError::Inexact);
  }
  return narrow(*q);
}

}  // namespace

std::expected<RationalTime, TimeError> RationalTime::checked_add(const RationalTime& other) const noexcept {
  return add_or_sub(*this, other, false);
}

std::expected<RationalTime, TimeError> RationalTime::checked_sub(const RationalTime& other) const noexcept {
  return add_or_sub(*this, other, true);
}

std::expected<RationalTime, TimeError> RationalTime::rescaled_to(Rational target) const noexcept {
  return rescaled_to_rounded(target, std::nullopt);
}

std::expected<RationalTime, TimeError> RationalTime::rescaled_to_rounded(Rational target,
                                                                         std::optional<Rounding> rounding) const noexcept {
  if (target.num() <= 0 || !valid()) {
    return std::unexpected(TimeError::NonPositiveRate);
  }
  if (target == rate) {
    return *this;
  }
  // 48@24 at 30000/1001 is 1440000 / 24024, about 59.94 ticks: Inexact without a mode, 59 with
  // Floor, 60 with Nearest. Ticks times den fits 128 bits, but the third factor can exceed them,
  // hence the checked mul().
  auto dividend = detail::mul(i128(ticks) * rate.den(), target.num());
  if (!dividend) {
    return std::unexpected(TimeError::Overflow);
  }
  i128 divisor = i128(rate.num()) * target.den();
  auto q = divide_rounded(*dividend, divisor, rounding);
  if (!q) {
    return std::unexpected(q.error());
  }
  return RationalTime{*q, target};
}

std::expected<RationalTime, TimeError> RationalTime::scaled_by(Rational factor) const noexcept {
  return scaled_by_rounded(factor, std::nullopt);
}

std::expected<RationalTime, TimeError> RationalTime::scaled_by_rounded(Rational factor,
                                                                       std::optional<Rounding> rounding) const noexcept {
  if (!valid() || factor.den() <= 0) {
    return std::unexpected(TimeError::NonPositiveRate);
  }
  // A product of two 64-bit factors fits 128 bits, so no overflow check is needed. The rate stays
  // and only the ticks change: 10@24 by 3/4 is 7.5 ticks, which Nearest rounds away from zero to 8
  // and exact mode refuses.
  i128 dividend = i128(ticks) * factor.num();
  auto q = divide_rounded(dividend, factor.den(), rounding);
  if (!q) {
    return std::unexpected(q.error());
  }
  return RationalTime{*q, rate};
}

std::expected<Rational, RationalError> RationalTime::as_seconds() const noexcept {
  // A rate that is not positive has no instant; the rational error set names it as a zero
  // denominator.
  if (!valid()) {
    return std::unexpected(RationalError::ZeroDenominator);
  }
  i128 top = i128(ticks) * rate.den();
  // make() takes 64-bit parts, so the product must fit before reduction. 48@24 gives 48/24, which
  // reduces to 2.
  if (!detail::fits_i64(top)) {
    return std::unexpected(RationalError::Overflow);
  }
  return Rational::make(static_cast<std::int64_t>(top), rate.num());
}

std::expected<std::strong_ordering, TimeError> compare(const RationalTime& a, const RationalTime& b) noexcept {
  if (!a.valid() || !b.valid()) {
    return std::unexpected(TimeError::NonPositiveRate);
  }
  if (a.rate == b.rate) {
    return a.ticks <=> b.ticks;
  }
  // Compare (ticks1 * den1) / num1 with (ticks2 * den2) / num2 by continued fractions, so no
  // product across the two fractions is ever formed.
  i128 x1 = i128(a.ticks) * a.rate.den();
  i128 y1 = a.rate.num();
  i128 x2 = i128(b.ticks) * b.rate.den();
  i128 y2 = b.rate.num();
  bool reversed = false;
  // Each round compares the floors. If they are equal and both sides leave a remainder, the
  // fractions r/y are compared through their inverses y/r, which reverses the order. For 1@24
  // against 1@30000/1001, 1/24 and 1001/30000 both have floor 0; inverted, the floors are 24 and
  // 29, which is less, and the one reversal makes it greater. The divisors shrink every round, so
  // the loop ends.
  while (true) {
    detail::FloorDiv d1 = detail::floor_div(x1, y1);
    detail::FloorDiv d2 = detail::floor_div(x2, y2);
    std::strong_ordering order = std::strong_ordering::equal;
    if (d1.quotient != d2.quotient) {
      order = d1.quotient <=> d2.quotient;
    } else if (d1.remainder == 0 && d2.remainder == 0) {
      return std::strong_ordering::equal;
    } else if (d1.remainder == 0) {
      // The floors are equal and only the second side has a fraction left, so the second side is
      // larger.
      order = std::strong_ordering::less;
    } else if (d2.remainder == 0) {
      order = std::strong_ordering::greater;
    } else {
      x1 = y1;
      y1 = d1.remainder;
      x2 = y2;
      y2 = d2.remainder;
      reversed = !reversed;
      continue;
    }
    if (reversed) {
      return order == std::strong_ordering::less ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    return order;
  }
}

std::partial_ordering operator<=>(const RationalTime& a, const RationalTime& b) noexcept {
  auto order = compare(a, b);
  if (!order) {
    // With an invalid rate ==, < and > are all false, even for a time compared with itself.
    return std::partial_ordering::unordered;
  }
  return *order;
}

std::string to_string(const RationalTime& value) {
  return std::to_string(value.ticks) + "@" + te_time::rational::to_string(value.rate);
}

std::ostream& operator<<(std::ostream& out, const RationalTime& value) { return out << to_string(value); }

}  // namespace te_time::time
