/*
 * Implements exact fractions with 64-bit parts, kept in lowest terms with a positive denominator.
 * make(), parse() and checked_mul() hand their parts to canonical(), which works in 128 bits, sets
 * the sign, reduces and only then checks the range; lcm_with() reduces its own result. Text goes
 * through trim() and parse_integer(), once for each side of the slash, before it reaches
 * canonical(). Failures come back as error values.
 */
#include "te_time/rational.hpp"

#include <array>
#include <ostream>

#include "te_time/messages.hpp"
#include "wide.hpp"

namespace te_time::rational {

namespace detail {
// Builds a value already known to be canonical.
struct RationalAccess {
  static constexpr Rational raw(std::int64_t num, std::int64_t den) noexcept { return Rational(num, den); }
};
}  // namespace detail

using te_time::detail::i128;
using te_time::detail::u128;
namespace wide = te_time::detail;

std::string_view message(RationalError error) noexcept {
  switch (error) {
    case RationalError::ZeroDenominator: return messages::zero_denominator;
    case RationalError::Overflow: return messages::overflow;
    case RationalError::DivisionByZero: return messages::division_by_zero;
  }
  return messages::overflow;
}

std::string_view debug_name(RationalError error) noexcept {
  switch (error) {
    case RationalError::ZeroDenominator: return "ZeroDenominator";
    case RationalError::Overflow: return "Overflow";
    case RationalError::DivisionByZero: return "DivisionByZero";
  }
  return "Overflow";
}

std::ostream& operator<<(std::ostream& out, RationalError error) { return out << debug_name(error); }

namespace {

// Canonical form of a 128-bit fraction; the denominator must not be zero.
std::expected<Rational, RationalError> canonical(i128 num, i128 den) noexcept {
  if (den == 0) {
    return std::unexpected(RationalError::ZeroDenominator);
  }
  // gcd(0, den) is the magnitude of den, so a zero becomes 0/1. For 6/-4 the gcd is 2, the sign
  // moves up to give -6/4, and the division leaves -3/2.
  u128 g = wide::gcd(wide::magnitude(num), wide::magnitude(den));
  if (den < 0) {
    num = -num;
    den = -den;
  }
  if (g > 1) {
    num /= static_cast<i128>(g);
    den /= static_cast<i128>(g);
  }
  // The range is checked after reduction, so -2^63 over -2 succeeds as 2^62, while -2^63 over -1
  // is refused because 2^63 does not fit.
  if (!wide::fits_i64(num) || !wide::fits_i64(den)) {
    return std::unexpected(RationalError::Overflow);
  }
  return detail::RationalAccess::raw(static_cast<std::int64_t>(num), static_cast<std::int64_t>(den));
}

// The Unicode White_Space code points.
constexpr std::array<char32_t, 25> white_space = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_white_space(char32_t c) noexcept {
  for (char32_t w : white_space) {
    if (w == c) {
      return true;
    }
  }
  return false;
}

// Length of a white-space character encoded at the front of text, or 0.
std::size_t leading_space(std::string_view text) noexcept {
  if (text.empty()) {
    return 0;
  }
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) {
    return is_white_space(c0) ? 1 : 0;
  }
  // The second byte must be a continuation byte, and the c >= 0x80 test below refuses overlong
  // encodings.
  if ((c0 & 0xE0) == 0xC0 && text.size() >= 2 && (b(1) & 0xC0) == 0x80) {
    char32_t c = (char32_t(c0 & 0x1F) << 6) | (b(1) & 0x3F);
    return c >= 0x80 && is_white_space(c) ? 2 : 0;
  }
  if ((c0 & 0xF0) == 0xE0 && text.size() >= 3 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
    char32_t c = (char32_t(c0 & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return c >= 0x800 && is_white_space(c) ? 3 : 0;
  }
  return 0;  // no white space needs four bytes
}

// Length of a white-space character encoded at the end of text, or 0.
std::size_t trailing_space(std::string_view text) noexcept {
  // Tries tails of one to three bytes and accepts one only if the character fills it exactly. For
  // the bytes C2 A0, the tail A0 alone does not start a character and gives 0; then both bytes
  // decode to U+00A0 and give 2.
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    std::string_view tail = text.substr(text.size() - n);
    if (leading_space(tail) == n) {
      return n;
    }
  }
  return 0;
}

std::string_view trim(std::string_view text) noexcept {
  while (std::size_t n = leading_space(text)) {
    text.remove_prefix(n);
  }
  while (std::size_t n = trailing_space(text)) {
    text.remove_suffix(n);
  }
  return text;
}

std::expected<std::int64_t, RationalError> parse_integer(std::string_view text) noexcept {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    // Text without digits, such as an empty side of a slash or a lone sign, is reported as
    // Overflow, and so is a stray character below.
    return std::unexpected(RationalError::Overflow);
  }
  i128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::unexpected(RationalError::Overflow);
    }
    value = value * 10 + (c - '0');
    // The bound is one past the largest int64 so that the digits of -2^63 get through; without a
    // minus sign fits_i64() refuses that value later. Stopping here also keeps value small however
    // many digits follow.
    if (value > wide::i64_max + 1) {
      return std::unexpected(RationalError::Overflow);
    }
  }
  if (negative) {
    value = -value;
  }
  if (!wide::fits_i64(value)) {
    return std::unexpected(RationalError::Overflow);
  }
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::expected<Rational, RationalError> Rational::make(std::int64_t num, std::int64_t den) noexcept {
  return canonical(num, den);
}

std::expected<Rational, RationalError> Rational::parse(std::string_view text) noexcept {
  std::string_view num_text = text;
  std::string_view den_text;
  bool has_den = false;
  // Splits at the first slash; a second one lands in the denominator text and is refused there as
  // a non-digit. Each side is trimmed on its own, so "3 / 4" is accepted, and without a slash the
  // denominator is 1.
  if (std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    num_text = text.substr(0, slash);
    den_text = text.substr(slash + 1);
    has_den = true;
  }
  auto num = parse_integer(num_text);
  if (!num) {
    return std::unexpected(num.error());
  }
  std::int64_t den = 1;
  if (has_den) {
    auto d = parse_integer(den_text);
    if (!d) {
      return std::unexpected(d.error());
    }
    den = *d;
  }
  return canonical(*num, den);
}

std::expected<Rational, RationalError> Rational::checked_mul(Rational other) const noexcept {
  // Cross-reduction keeps the products small; canonical() removes whatever factor remains.
  i128 a = num_, b = den_, c = other.num_, d = other.den_;
  // For 2/3 times 9/4, 2 and 4 share 2, then 9 and 3 share 3, which leaves 1/1 times 3/2.
  if (i128 g = static_cast<i128>(wide::gcd(wide::magnitude(a), wide::magnitude(d))); g > 1) {
    a /= g;
    d /= g;
  }
  if (i128 g = static_cast<i128>(wide::gcd(wide::magnitude(c), wide::magnitude(b))); g > 1) {
    c /= g;
    b /= g;
  }
  // Each factor is below 2^63 in magnitude, so both products fit 128 bits.
  return canonical(a * c, b * d);
}

std::expected<Rational, RationalError> Rational::lcm_with(Rational other) const noexcept {
  if (num_ == 0 || other.num_ == 0) {
    return Rational{};
  }
  u128 a = wide::magnitude(num_);
  u128 c = wide::magnitude(other.num_);
  // The smallest positive rate that is a whole multiple of both is the lcm of the numerators over
  // the gcd of the denominators. For 24/1 and 30000/1001 that is 30000/1, 1250 times the first and
  // 1001 times the second. Signs are already dropped by magnitude().
  u128 lcm = a / wide::gcd(a, c) * c;
  u128 den = wide::gcd(wide::magnitude(den_), wide::magnitude(other.den_));
  if (den < 1) {
    den = 1;
  }
  u128 g = wide::gcd(lcm, den);
  lcm /= g;
  den /= g;
  if (lcm > static_cast<u128>(wide::i64_max)) {
    return std::unexpected(RationalError::Overflow);
  }
  return detail::RationalAccess::raw(static_cast<std::int64_t>(lcm), static_cast<std::int64_t>(den));
}

std::string to_string(Rational value) {
  std::string out = std::to_string(value.num());
  if (value.den() != 1) {
    out += '/';
    out += std::to_string(value.den());
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, Rational value) { return out << to_string(value); }

}  // namespace te_time::rational
