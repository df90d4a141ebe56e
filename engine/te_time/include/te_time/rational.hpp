#pragma once
// Exact reduced fractions of 64-bit integers: tick rates, frame rates and scale factors.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>

namespace te_time::rational {

namespace detail {
struct RationalAccess;
}

enum class RationalError : std::uint8_t { ZeroDenominator, Overflow, DivisionByZero };

std::string_view message(RationalError error) noexcept;
std::string_view debug_name(RationalError error) noexcept;
inline std::string to_string(RationalError error) { return std::string(message(error)); }
std::ostream& operator<<(std::ostream& out, RationalError error);

// Always canonical: positive denominator, sign on the numerator, no common factor (0 is 0/1),
// so equality is member-wise.
class Rational {
 public:
  constexpr Rational() noexcept = default;

  static std::expected<Rational, RationalError> make(std::int64_t num, std::int64_t den) noexcept;

  // For the engine's fixed constants (60/1, 30000/1001, 1/2); never given a zero denominator.
  static constexpr Rational constant(std::int64_t num, std::int64_t den) noexcept {
    if (den < 0) {
      num = -num;
      den = -den;
    }
    std::uint64_t a = num < 0 ? 0 - static_cast<std::uint64_t>(num) : static_cast<std::uint64_t>(num);
    std::uint64_t b = static_cast<std::uint64_t>(den);
    while (b != 0) {
      std::uint64_t t = a % b;
      a = b;
      b = t;
    }
    if (a > 1) {
      num /= static_cast<std::int64_t>(a);
      den /= static_cast<std::int64_t>(a);
    }
    return Rational(num, den);
  }

  // Text: an optional sign and digits, optionally "/" and a second such number; white space
  // around each number is allowed. Every malformed number reports Overflow.
  static std::expected<Rational, RationalError> parse(std::string_view text) noexcept;

  constexpr std::int64_t num() const noexcept { return num_; }
  constexpr std::int64_t den() const noexcept { return den_; }

  std::expected<Rational, RationalError> checked_mul(Rational other) const noexcept;
  // Least common multiple of two rates: lcm of the numerators over gcd of the denominators.
  std::expected<Rational, RationalError> lcm_with(Rational other) const noexcept;

  friend constexpr bool operator==(Rational, Rational) noexcept = default;

 private:
  friend struct detail::RationalAccess;
  constexpr Rational(std::int64_t num, std::int64_t den) noexcept : num_(num), den_(den) {}

  std::int64_t num_ = 0;
  std::int64_t den_ = 1;
};

// "n" when the denominator is 1, else "n/d"; the debug form is the same.
std::string to_string(Rational value);
inline std::string debug(Rational value) { return to_string(value); }
std::ostream& operator<<(std::ostream& out, Rational value);

}  // namespace te_time::rational
