/*
 * Writes versions as dotted text and reads engine versions leniently: a part that is missing or
 * unreadable becomes 0 instead of an error.
 */
#include "te_timeline/version.hpp"

#include <array>

namespace te_timeline::version {

std::string SchemaVersion::text() const {
    return std::to_string(major) + "." + std::to_string(minor);
}

namespace {

std::uint16_t part_value(std::string_view p) {
    // One leading plus is dropped, so "+7" reads as 7.
    if (!p.empty() && p.front() == '+') p.remove_prefix(1);
    if (p.empty()) return 0;
    std::uint32_t v = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
        // Testing after each digit keeps v at or below 655359, so 32 bits cannot overflow.
        if (v > 0xFFFF) return 0;
    }
    return static_cast<std::uint16_t>(v);
}

}  // namespace

// Reads at most three parts, so "1.2" gives 1.2.0 and whatever follows a third dot is ignored.
EngineVersion EngineVersion::from_text(std::string_view text) {
    std::array<std::uint16_t, 3> parts{0, 0, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        std::string_view p = text.substr(0, dot);
        parts[i] = part_value(p);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return EngineVersion{parts[0], parts[1], parts[2], std::nullopt};
}

EngineVersion EngineVersion::current() { return from_text(engine_version_text); }

std::string EngineVersion::text() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (suffix) s += "+" + *suffix;
    return s;
}

}  // namespace te_timeline::version
