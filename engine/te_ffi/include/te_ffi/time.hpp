#pragma once
// TeTime: engine times (ticks at a rate) as the C record and as JSON.

#include <nlohmann/json_fwd.hpp>

#include "te_engine.h"
#include "te_time/time.hpp"

namespace te_ffi::time {

// value = ticks, num = the rate's denominator, den = the rate's numerator.
TeTime from_time(const te_time::time::RationalTime& time) noexcept;
// {"den", "num", "value"}, each a signed integer.
nlohmann::json as_json(const TeTime& time);

}  // namespace te_ffi::time
