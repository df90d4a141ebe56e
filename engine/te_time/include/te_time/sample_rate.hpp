#pragma once
// Audio sample rates and conversion between sample indices and times.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>

#include "te_time/time.hpp"

namespace te_time::sample_rate {

using te_time::rational::Rational;
using te_time::time::RationalTime;
using te_time::time::Rounding;
using te_time::time::TimeError;

struct SampleRate {
  std::uint32_t value = 0;  // samples per second

  constexpr Rational as_rational() const noexcept {
    return Rational::constant(static_cast<std::int64_t>(value), 1);
  }
  // The time of sample number index: index ticks at value/1.
  std::expected<RationalTime, TimeError> sample(std::int64_t index) const noexcept;
  // The sample index of a time; there is no exact mode, every remainder is rounded.
  std::expected<std::int64_t, TimeError> sample_number(const RationalTime& time, Rounding rounding) const noexcept;

  friend constexpr bool operator==(SampleRate, SampleRate) noexcept = default;
  friend constexpr auto operator<=>(SampleRate, SampleRate) noexcept = default;
};

// "SampleRate(48000)"
std::string debug(SampleRate rate);
std::ostream& operator<<(std::ostream& out, SampleRate rate);

}  // namespace te_time::sample_rate
