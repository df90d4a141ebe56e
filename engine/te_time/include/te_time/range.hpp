/*
 * Describes a stretch of time by its start and duration, which may use different rates, and
 * declares the interval operations on it. from_bounds() makes a range from two instants, and the
 * other operations work on finished ranges. Failures come back as values: plain time arithmetic
 * reports a TimeError, while operations that build a new range report a RangeError, which can wrap
 * one.
 */
#pragma once
// Half-open time ranges [start, start + duration).

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "te_time/time.hpp"

namespace te_time::range {

using te_time::time::RationalTime;
using te_time::time::TimeError;

struct RangeError {
  enum class Kind : std::uint8_t { Time, NegativeDuration };
  Kind kind = Kind::Time;
  TimeError time = TimeError::NonPositiveRate;  // meaningful for Kind::Time only

  static constexpr RangeError from_time(TimeError error) noexcept { return {Kind::Time, error}; }
  // The time member is only filled in with a default here, and equality ignores it for this kind.
  static constexpr RangeError negative_duration() noexcept { return {Kind::NegativeDuration, {}}; }

  friend constexpr bool operator==(const RangeError& a, const RangeError& b) noexcept {
    return a.kind == b.kind && (a.kind != Kind::Time || a.time == b.time);
  }
};

std::string_view message(const RangeError& error) noexcept;
inline std::string to_string(const RangeError& error) { return std::string(message(error)); }
// "Time(Overflow)" or "NegativeDuration".
std::string debug(const RangeError& error);
std::ostream& operator<<(std::ostream& out, const RangeError& error);

// A plain aggregate: filling it with braces checks nothing, so whoever does that must keep the
// duration from going negative.
struct TimeRange {
  RationalTime start;
  RationalTime duration;  // never negative

  static std::expected<TimeRange, RangeError> from_bounds(const RationalTime& start,
                                                          const RationalTime& end) noexcept;
  // Zero ticks at the time's own rate, so the range ends where it starts.
  static TimeRange empty_at(const RationalTime& time) noexcept { return {time, {0, time.rate}}; }

  // The end is not stored but worked out from start and duration, which can fail.
  std::expected<RationalTime, TimeError> end_exclusive() const noexcept;
  std::expected<bool, TimeError> contains(const RationalTime& time) const noexcept;
  std::expected<bool, TimeError> intersects(const TimeRange& other) const noexcept;
  // An empty optional is a normal answer, kept apart from an error in the calculation.
  std::expected<std::optional<TimeRange>, RangeError> intersection(const TimeRange& other) const noexcept;
  std::expected<TimeRange, RangeError> extended_by(const TimeRange& other) const noexcept;

  // Start and duration equal by instant.
  friend bool operator==(const TimeRange& a, const TimeRange& b) noexcept {
    return a.start == b.start && a.duration == b.duration;
  }
};

// "TimeRange { start: 0@25, duration: 10@25 }"
std::string debug(const TimeRange& range);
std::ostream& operator<<(std::ostream& out, const TimeRange& range);

}  // namespace te_time::range
