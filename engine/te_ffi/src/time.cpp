/*
 * Turns engine times into the C struct and JSON. The rate is flipped into a tick length: 50 ticks
 * at 25/1 become value 50, num 1, den 25.
 */
#include "te_ffi/time.hpp"

#include <nlohmann/json.hpp>

namespace te_ffi::time {

TeTime from_time(const te_time::time::RationalTime& time) noexcept {
  return TeTime{time.ticks, time.rate.den(), time.rate.num()};
}

nlohmann::json as_json(const TeTime& time) {
  nlohmann::json out = nlohmann::json::object();
  out["value"] = time.value;
  out["num"] = time.num;
  out["den"] = time.den;
  return out;
}

}  // namespace te_ffi::time
