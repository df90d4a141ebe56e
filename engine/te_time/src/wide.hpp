#pragma once
// 128-bit helpers of the time arithmetic (private to the library).

#include <cstdint>
#include <limits>
#include <optional>

#include "te_time/time.hpp"

namespace te_time::detail {

using i128 = __int128;
using u128 = unsigned __int128;

inline constexpr i128 i64_min = std::numeric_limits<std::int64_t>::min();
inline constexpr i128 i64_max = std::numeric_limits<std::int64_t>::max();

constexpr bool fits_i64(i128 v) noexcept { return v >= i64_min && v <= i64_max; }

constexpr u128 magnitude(i128 v) noexcept { return v < 0 ? u128(0) - u128(v) : u128(v); }

constexpr u128 gcd(u128 a, u128 b) noexcept {
  while (b != 0) {
    u128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

inline std::optional<i128> mul(i128 a, i128 b) noexcept {
  i128 r;
  if (__builtin_mul_overflow(a, b, &r)) {
    return std::nullopt;
  }
  return r;
}

struct FloorDiv {
  i128 quotient;
  i128 remainder;  // 0 <= remainder < divisor
};

// Floor division by a positive divisor.
constexpr FloorDiv floor_div(i128 dividend, i128 divisor) noexcept {
  i128 q = dividend / divisor;
  i128 r = dividend % divisor;
  if (r < 0) {
    q -= 1;
    r += divisor;
  }
  return {q, r};
}

// Adjusts a floor quotient by the rounding mode; nullopt when no mode is given and the division
// was not exact.
constexpr std::optional<i128> round_quotient(i128 dividend, i128 divisor, std::optional<time::Rounding> rounding) noexcept {
  FloorDiv d = floor_div(dividend, divisor);
  if (d.remainder == 0) {
    return d.quotient;
  }
  if (!rounding) {
    return std::nullopt;
  }
  switch (*rounding) {
    case time::Rounding::Floor:
      return d.quotient;
    case time::Rounding::Ceil:
      return d.quotient + 1;
    case time::Rounding::TowardZero:
      return dividend < 0 ? d.quotient + 1 : d.quotient;
    case time::Rounding::Nearest: {
      // Twice the remainder against the divisor, without doubling (it could leave 128 bits).
      i128 rest = divisor - d.remainder;
      if (d.remainder < rest) {
        return d.quotient;
      }
      if (d.remainder > rest) {
        return d.quotient + 1;
      }
      return dividend >= 0 ? d.quotient + 1 : d.quotient;
    }
  }
  return d.quotient;
}

}  // namespace te_time::detail
