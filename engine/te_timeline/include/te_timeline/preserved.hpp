#pragma once
// Document fields this engine does not read but writes back, kept as bytes.

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "te_timeline/error.hpp"

namespace te_timeline::preserved {

inline constexpr std::size_t max_preserved_bytes = 4194304;

// Immutable bytes; copies share the one buffer, which nobody can change.
class Preserved {
public:
    Preserved() = default;

    static std::expected<Preserved, error::TimelineError> make(std::string bytes);

    std::string_view bytes() const { return bytes_ ? std::string_view(*bytes_) : std::string_view(); }
    bool empty() const { return bytes().empty(); }

    friend bool operator==(const Preserved& a, const Preserved& b) { return a.bytes() == b.bytes(); }

private:
    std::shared_ptr<const std::string> bytes_;
};

}  // namespace te_timeline::preserved
