#pragma once
// Revision counter and the version records of a project document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace te_timeline::version {

// Document revision; every object stamps the revision of its last change.
using Revision = std::uint64_t;

struct SchemaVersion {
    std::uint16_t major = 1;
    std::uint16_t minor = 0;

    static SchemaVersion current() { return {1, 0}; }
    std::string text() const;
    friend bool operator==(const SchemaVersion&, const SchemaVersion&) = default;
};

struct EngineVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;
    std::optional<std::string> suffix;

    // Built from the engine's own version text.
    static EngineVersion current();
    // "a.b.c": each part an unsigned 16-bit decimal (optional leading "+"); bad parts count as 0.
    static EngineVersion from_text(std::string_view text);
    std::string text() const;
    friend bool operator==(const EngineVersion&, const EngineVersion&) = default;
};

// The engine's own version text.
inline constexpr std::string_view engine_version_text = "0.0.0";

}  // namespace te_timeline::version
