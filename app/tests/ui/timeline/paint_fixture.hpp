#pragma once
// The background the timeline's painter tests paint on, and colours laid over it.
#include <cstdint>

#include "tests/ui/support/shots.hpp"

namespace timeline_paint_test {

inline constexpr std::uint32_t kDark = 0xFF1B1B1E;

inline std::uint32_t over(std::uint32_t argb, double alpha, std::uint32_t under = kDark) {
    return talvo::ui::testing::blendOver(argb, alpha, under);
}

}  // namespace timeline_paint_test
