#pragma once
// What a text asks for: a family, a weight and a style. Kept apart from fonts.hpp so the error
// type can carry an identity without the catalogue.
#include <compare>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>

namespace te_text::error {
struct TextError;
}

namespace te_text::fonts {

enum class FontStyle : std::uint8_t { Normal = 0, Italic = 1 };

inline constexpr std::size_t max_family_bytes = 128;

struct FontIdentity {
  std::string family;
  std::uint16_t weight = 400;
  FontStyle style = FontStyle::Normal;

  // Checks, in this order: empty family, over 128 bytes, each character for a control character
  // (U+0000..U+001F, U+007F..U+009F) or a path separator, then the weight (1..1000).
  static std::expected<FontIdentity, error::TextError> make(std::string family, std::uint16_t weight, bool italic);

  bool italic() const noexcept { return style == FontStyle::Italic; }

  // Family by bytes (a prefix first), then weight, then style.
  friend bool operator==(const FontIdentity&, const FontIdentity&) = default;
  friend std::strong_ordering operator<=>(const FontIdentity& a, const FontIdentity& b) noexcept;
};

std::string_view style_word(FontStyle style) noexcept;  // "normal" or "italic"

// „Family" 700 italic
std::string to_string(const FontIdentity& id);
std::ostream& operator<<(std::ostream& out, const FontIdentity& id);

}  // namespace te_text::fonts

#include "te_text/error.hpp"
