#pragma once
// A point in time as a whole number of ticks at a rational tick rate.

#include <compare>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "te_time/rational.hpp"

namespace te_time::time {

using te_time::rational::Rational;
using te_time::rational::RationalError;

enum class TimeError : std::uint8_t { NonPositiveRate, Overflow, Inexact };

std::string_view message(TimeError error) noexcept;
std::string_view debug_name(TimeError error) noexcept;
inline std::string to_string(TimeError error) { return std::string(message(error)); }
std::ostream& operator<<(std::ostream& out, TimeError error);

// How a conversion that does not come out whole is rounded; an empty optional means exact.
enum class Rounding : std::uint8_t { Floor, Ceil, TowardZero, Nearest };

// Integer rounding codes of the engine interface: 0 floor, 1 ceil, 2 toward zero, 3 nearest,
// anything else exact.
constexpr std::optional<Rounding> rounding_from_code(std::int64_t code) noexcept {
  switch (code) {
    case 0: return Rounding::Floor;
    case 1: return Rounding::Ceil;
    case 2: return Rounding::TowardZero;
    case 3: return Rounding::Nearest;
    default: return std::nullopt;
  }
}

struct RationalTime {
  std::int64_t ticks = 0;
  Rational rate = Rational::constant(1, 1);  // ticks per second; valid when positive

  constexpr bool valid() const noexcept { return rate.num() > 0; }

  std::expected<RationalTime, TimeError> checked_add(const RationalTime& other) const noexcept;
  std::expected<RationalTime, TimeError> checked_sub(const RationalTime& other) const noexcept;
  std::expected<RationalTime, TimeError> rescaled_to(Rational target) const noexcept;
  std::expected<RationalTime, TimeError> rescaled_to_rounded(Rational target,
                                                             std::optional<Rounding> rounding) const noexcept;
  std::expected<RationalTime, TimeError> scaled_by(Rational factor) const noexcept;
  std::expected<RationalTime, TimeError> scaled_by_rounded(Rational factor,
                                                           std::optional<Rounding> rounding) const noexcept;
  std::expected<Rational, RationalError> as_seconds() const noexcept;

  // Same ticks and same rate (two times may denote one instant without being identical).
  constexpr bool identical(const RationalTime& other) const noexcept {
    return ticks == other.ticks && rate == other.rate;
  }
};

// Order and equality by instant across rates; unordered when either rate is not positive.
std::partial_ordering operator<=>(const RationalTime& a, const RationalTime& b) noexcept;
inline bool operator==(const RationalTime& a, const RationalTime& b) noexcept {
  return (a <=> b) == std::partial_ordering::equivalent;
}
// The same order as an error value, for callers that must report invalid rates.
std::expected<std::strong_ordering, TimeError> compare(const RationalTime& a, const RationalTime& b) noexcept;

// "ticks@rate"; the debug form is the same.
std::string to_string(const RationalTime& value);
inline std::string debug(const RationalTime& value) { return to_string(value); }
std::ostream& operator<<(std::ostream& out, const RationalTime& value);

}  // namespace te_time::time
