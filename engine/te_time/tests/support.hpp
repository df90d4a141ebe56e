#pragma once
// Small values shared by the time tests.
#include <cstdint>
#include <limits>

namespace te_time::test {

inline constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();

}  // namespace te_time::test
