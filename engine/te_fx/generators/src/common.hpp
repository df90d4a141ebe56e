#pragma once
// Pieces the three generators' sources share.
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace te_fx::generators::detail {

inline std::string quoted(std::string_view text) { return fmt::format("\"{}\"", text); }

}  // namespace te_fx::generators::detail
