/*
 * Computes containment, overlap, common part and hull of half-open time spans held as a start and
 * a duration. The end is not stored; it is recomputed as start plus duration, and a failure of
 * that sum travels out as an error value. Ordering goes through less(), which compares instants
 * across different rates, and the operations that yield a new span finish in from_bounds().
 */
#include "te_time/range.hpp"

#include <ostream>

#include "te_time/messages.hpp"

namespace te_time::range {

std::string_view message(const RangeError& error) noexcept {
  if (error.kind == RangeError::Kind::NegativeDuration) {
    return messages::negative_duration;
  }
  return te_time::time::message(error.time);
}

std::string debug(const RangeError& error) {
  if (error.kind == RangeError::Kind::NegativeDuration) {
    return "NegativeDuration";
  }
  return "Time(" + std::string(te_time::time::debug_name(error.time)) + ")";
}

std::ostream& operator<<(std::ostream& out, const RangeError& error) { return out << debug(error); }

namespace {

std::unexpected<RangeError> fail(TimeError error) { return std::unexpected(RangeError::from_time(error)); }

// a < b as a value, refusing invalid rates.
std::expected<bool, TimeError> less(const RationalTime& a, const RationalTime& b) noexcept {
  auto order = te_time::time::compare(a, b);
  if (!order) {
    return std::unexpected(order.error());
  }
  return *order < 0;
}

}  // namespace

// The duration is end minus start at the common rate of both, while the start keeps its own rate.
// Equal bounds give an empty range; an end before the start gives NegativeDuration.
std::expected<TimeRange, RangeError> TimeRange::from_bounds(const RationalTime& start, const RationalTime& end) noexcept {
  auto duration = end.checked_sub(start);
  if (!duration) {
    return fail(duration.error());
  }
  if (duration->ticks < 0) {
    return std::unexpected(RangeError::negative_duration());
  }
  return TimeRange{start, *duration};
}

std::expected<RationalTime, TimeError> TimeRange::end_exclusive() const noexcept { return start.checked_add(duration); }

std::expected<bool, TimeError> TimeRange::contains(const RationalTime& time) const noexcept {
  // The start is tested first, so a time before it yields false without the end being computed,
  // even if that sum would overflow.
  auto before = less(time, start);
  if (!before) {
    return before;
  }
  if (*before) {
    return false;
  }
  auto end = end_exclusive();
  if (!end) {
    return std::unexpected(end.error());
  }
  return less(time, *end);
}

std::expected<bool, TimeError> TimeRange::intersects(const TimeRange& other) const noexcept {
  auto other_end = other.end_exclusive();
  if (!other_end) {
    return std::unexpected(other_end.error());
  }
  // Two ranges overlap when each starts before the other ends. Both tests are strict, so ranges
  // that only touch do not overlap: for [0, 10) and [10, 20) at one rate, 0 < 20 holds but 10 < 10
  // does not.
  auto first = less(start, *other_end);
  if (!first || !*first) {
    return first;
  }
  auto end = end_exclusive();
  if (!end) {
    return std::unexpected(end.error());
  }
  return less(other.start, *end);
}

std::expected<std::optional<TimeRange>, RangeError> TimeRange::intersection(const TimeRange& other) const noexcept {
  auto end = end_exclusive();
  if (!end) {
    return fail(end.error());
  }
  auto other_end = other.end_exclusive();
  if (!other_end) {
    return fail(other_end.error());
  }
  auto a_before_b_end = less(start, *other_end);
  if (!a_before_b_end) {
    return fail(a_before_b_end.error());
  }
  auto b_before_a_end = less(other.start, *end);
  if (!b_before_a_end) {
    return fail(b_before_a_end.error());
  }
  if (!*a_before_b_end || !*b_before_a_end) {
    return std::optional<TimeRange>{};
  }
  auto starts = less(other.start, start);  // valid rates are established above
  // The common part runs from the later start to the earlier end: [0, 10) and [4, 20) at one rate
  // give start 4 and duration 6.
  const RationalTime& lo = *starts ? start : other.start;
  auto ends = less(*other_end, *end);
  const RationalTime& hi = *ends ? *other_end : *end;
  auto result = from_bounds(lo, hi);
  if (!result) {
    return std::unexpected(result.error());
  }
  return std::optional<TimeRange>{*result};
}

std::expected<TimeRange, RangeError> TimeRange::extended_by(const TimeRange& other) const noexcept {
  auto end = end_exclusive();
  if (!end) {
    return fail(end.error());
  }
  auto other_end = other.end_exclusive();
  if (!other_end) {
    return fail(other_end.error());
  }
  auto starts = less(other.start, start);
  if (!starts) {
    return fail(starts.error());
  }
  // The hull runs from the earlier start to the later end and so covers a gap between the two: [0,
  // 10) and [20, 30) at one rate give start 0 and duration 30.
  const RationalTime& lo = *starts ? other.start : start;
  auto ends = less(*other_end, *end);
  if (!ends) {
    return fail(ends.error());
  }
  const RationalTime& hi = *ends ? *end : *other_end;
  return from_bounds(lo, hi);
}

std::string debug(const TimeRange& range) {
  return "TimeRange { start: " + te_time::time::to_string(range.start) +
         ", duration: " + te_time::time::to_string(range.duration) + " }";
}

std::ostream& operator<<(std::ostream& out, const TimeRange& range) { return out << debug(range); }

}  // namespace te_time::range
