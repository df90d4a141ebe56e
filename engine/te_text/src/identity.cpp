/*
 * Builds checked font identities and gives them an order and a text form. Identities made through
 * make hold a non-empty UTF-8 family of limited length and a weight from 1 to 1000.
 */
#include "te_text/identity.hpp"

#include <fmt/format.h>

#include <ostream>

#include "te_text/messages.hpp"
#include "te_types/utf8.hpp"

namespace te_text::fonts {

namespace {
// Rejects both blocks of control characters, the delete character between them, and both slashes.
bool forbidden(char32_t c) noexcept {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U'/' || c == U'\\';
}
}  // namespace

std::expected<FontIdentity, error::TextError> FontIdentity::make(std::string family, std::uint16_t weight,
                                                                 bool italic) {
  if (family.empty()) {
    return std::unexpected(error::BadName{messages::empty_name});
  }
  // The limit counts bytes, not characters, so a name with accented letters reaches it sooner.
  if (family.size() > max_family_bytes) {
    return std::unexpected(error::BadName{messages::name_too_long});
  }
  // Bytes that are not UTF-8 count as forbidden too: a family is text.
  std::string_view text = family;
  std::size_t pos = 0;
  // decode moves pos past each character it accepts, which ends the loop; the first refusal
  // returns at once.
  while (pos < text.size()) {
    auto c = te_types::utf8::decode(text, pos);
    if (!c || forbidden(*c)) {
      return std::unexpected(error::BadName{messages::forbidden_character});
    }
  }
  if (weight < 1 || weight > 1000) {
    return std::unexpected(error::BadWeight{weight});
  }
  return FontIdentity{std::move(family), weight, italic ? FontStyle::Italic : FontStyle::Normal};
}

// Families compare byte by byte, without regard to language. FontCatalogue::faces relies on this
// order to bring equal identities together.
std::strong_ordering operator<=>(const FontIdentity& a, const FontIdentity& b) noexcept {
  if (auto c = a.family.compare(b.family); c != 0) {
    return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (auto c = a.weight <=> b.weight; c != 0) {
    return c;
  }
  return a.style <=> b.style;
}

std::string_view style_word(FontStyle style) noexcept { return style == FontStyle::Italic ? "italic" : "normal"; }

std::string to_string(const FontIdentity& id) {
  return fmt::format("\u201E{}\" {} {}", id.family, id.weight, style_word(id.style));
}

std::ostream& operator<<(std::ostream& out, const FontIdentity& id) { return out << to_string(id); }

}  // namespace te_text::fonts
