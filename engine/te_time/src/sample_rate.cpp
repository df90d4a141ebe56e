/*
 * Converts between sample indices and times: sample() uses the audio rate itself as the tick rate,
 * and sample_number() rescales a time at another rate and rounds.
 */
#include "te_time/sample_rate.hpp"

#include <ostream>

#include "wide.hpp"

namespace te_time::sample_rate {

using detail::i128;

std::expected<RationalTime, TimeError> SampleRate::sample(std::int64_t index) const noexcept {
  if (value == 0) {
    return std::unexpected(TimeError::NonPositiveRate);
  }
  return RationalTime{index, as_rational()};
}

std::expected<std::int64_t, TimeError> SampleRate::sample_number(const RationalTime& time, Rounding rounding) const noexcept {
  if (value == 0 || !time.valid()) {
    return std::unexpected(TimeError::NonPositiveRate);
  }
  if (time.rate.den() == 1 && time.rate.num() == static_cast<std::int64_t>(value)) {
    return time.ticks;
  }
  // The index is ticks * den * value / num. One tick at 30000/1001 against 48000 is 48048000 /
  // 30000 = 1601.6, so Floor gives 1601 and Nearest 1602. The first product fits 128 bits; the
  // second can exceed them and is checked.
  auto dividend = detail::mul(i128(time.ticks) * time.rate.den(), i128(value));
  if (!dividend) {
    return std::unexpected(TimeError::Overflow);
  }
  auto q = detail::round_quotient(*dividend, time.rate.num(), rounding);
  if (!q || !detail::fits_i64(*q)) {
    return std::unexpected(TimeError::Overflow);
  }
  return static_cast<std::int64_t>(*q);
}

std::string debug(SampleRate rate) { return "SampleRate(" + std::to_string(rate.value) + ")"; }

std::ostream& operator<<(std::ostream& out, SampleRate rate) { return out << debug(rate); }

}  // namespace te_time::sample_rate
