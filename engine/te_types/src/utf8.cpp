/*
 * Strict UTF-8 decoding, one code point at a time, with validation and counting built as loops
 * over the same decoder. The decoder moves the position only on success, so after a failure it
 * still marks the start of the bad sequence, which becomes the reported offset.
 */
#include "te_types/utf8.hpp"

namespace te_types::utf8 {

std::optional<char32_t> decode(std::string_view text, std::size_t& pos) noexcept {
  // The end of the text also gives nullopt, so the loops below test the position first and can
  // treat nullopt as an error.
  if (pos >= text.size()) {
    return std::nullopt;
  }
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    value = b0 & 0x1F;
    minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    value = b0 & 0x0F;
    minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    value = b0 & 0x07;
    minimum = 0x10000;
  } else {
    return std::nullopt;  // continuation byte, overlong lead C0/C1, or F5..FF
  }
  if (text.size() - pos < length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      return std::nullopt;
    }
    value = (value << 6) | (b & 0x3F);
  }
  // The lead byte alone cannot rule out every overlong form: E0 80 AF decodes to 0x2F, below the
  // 0x800 that three bytes must reach.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  pos += length;
  return value;
}

std::optional<Utf8Error> validate(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!decode(text, pos)) {
      return Utf8Error{pos};
    }
  }
  return std::nullopt;
}

std::expected<std::size_t, Utf8Error> count_code_points(std::string_view text) noexcept {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size()) {
    if (!decode(text, pos)) {
      return std::unexpected(Utf8Error{pos});
    }
    ++count;
  }
  return count;
}

}  // namespace te_types::utf8
