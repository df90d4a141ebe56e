#pragma once
// Numeric helpers every engine area shares, so that float-to-integer conversion, rounding and
// clamping behave the same everywhere and never hit undefined behaviour.

#include <cmath>
#include <concepts>
#include <limits>

namespace te_time::numeric {

// Converts a double to an integer type: NaN gives 0, values beyond the type's range saturate to
// its minimum or maximum, everything else truncates toward zero (like a cast, but defined for
// every input).
template <std::integral Int>
constexpr Int saturating_cast(double value) noexcept {
  if (value != value) {
    return 0;
  }
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  // max + 1 is a power of two, so it is exact in a double even where max itself is not.
  constexpr double hi_excl = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
  if (value <= lo) {
    return std::numeric_limits<Int>::min();
  }
  if (value >= hi_excl) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(value);
}

// Rounds to the nearest integer with exact halves going away from zero, then saturates like
// saturating_cast (NaN gives 0).
template <std::integral Int>
constexpr Int round_half_away(double value) noexcept {
  if (value != value) {
    return 0;
  }
  // Adding 0.5 and truncating would misround 0.49999999999999994 (the sum rounds up to 1), so
  // the fractional part is compared instead.
  double whole = value < 0 ? -value : value;
  double floor_part = whole;
  if (whole < 4503599627370496.0) {  // 2^52: above it every double is already whole
    floor_part = static_cast<double>(static_cast<long long>(whole));
    if (whole - floor_part >= 0.5) {
      floor_part += 1.0;
    }
  }
  return saturating_cast<Int>(value < 0 ? -floor_part : floor_part);
}

// Clamps value into [lo, hi]. Unlike std::clamp it is defined when the bounds cross (lo > hi):
// the lower bound then wins and the result is lo. A NaN value passes through unchanged.
template <typename T>
constexpr T clamp_crossing(T value, T lo, T hi) noexcept {
  T upper_limited = hi < value ? hi : value;
  return upper_limited < lo ? lo : upper_limited;
}

}  // namespace te_time::numeric
