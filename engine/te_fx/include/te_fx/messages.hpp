#pragma once
// Every user-visible text of the effect kernels, exact UTF-8.
#include <string_view>

namespace te_fx::messages {

// The colour-management kernel's refusals: "instancja efektu `talvo.colour.ocio` w wersji 3, a
// ten build ma 1" and "`input = p3` — ten build zna: rec709, srgb, ...".
inline constexpr std::string_view ocio_version_prefix = "instancja efektu `";
inline constexpr std::string_view ocio_version_middle = "` w wersji ";
inline constexpr std::string_view ocio_version_suffix = ", a ten build ma ";
inline constexpr std::string_view space_prefix = "`";
inline constexpr std::string_view space_equals = " = ";
inline constexpr std::string_view space_known = "` — ten build zna: ";
inline constexpr std::string_view space_separator = ", ";

}  // namespace te_fx::messages
