#pragma once
// Strict UTF-8 decoding for everything that counts or reports code points: overlong forms,
// surrogates, code points above U+10FFFF and truncated sequences are refused.

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

namespace te_types::utf8 {

// Where the first invalid sequence starts, as a byte offset.
struct Utf8Error {
  std::size_t offset = 0;
  friend constexpr bool operator==(Utf8Error, Utf8Error) noexcept = default;
};

// Decodes the code point at pos and advances pos past it; nullopt (pos unchanged) when the
// bytes at pos are not a valid sequence or pos is at the end.
std::optional<char32_t> decode(std::string_view text, std::size_t& pos) noexcept;

// The first invalid sequence, if any.
std::optional<Utf8Error> validate(std::string_view text) noexcept;

inline bool valid(std::string_view text) noexcept { return !validate(text).has_value(); }

// The number of code points of a valid text.
std::expected<std::size_t, Utf8Error> count_code_points(std::string_view text) noexcept;

}  // namespace te_types::utf8
