#pragma once
// User text: names, labels and marker texts.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "te_timeline/error.hpp"

namespace te_timeline::text {

inline constexpr std::size_t max_text_bytes = 4096;

// At most 4096 bytes of valid UTF-8 without control characters other than tab and line feed.
class Text {
public:
    Text() = default;

    static std::expected<Text, error::TimelineError> make(std::string value);

    const std::string& str() const { return value_; }
    std::string_view view() const { return value_; }
    bool empty() const { return value_.empty(); }

    friend bool operator==(const Text&, const Text&) = default;

private:
    explicit Text(std::string v) : value_(std::move(v)) {}
    std::string value_;
};

}  // namespace te_timeline::text
