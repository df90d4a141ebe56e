#pragma once
// Small text helpers private to the library.

#include <cstdint>
#include <string>
#include <string_view>

namespace te_types::detail {

// Replaces the {} placeholders of a message template in order.
inline std::string fill(std::string_view pattern, std::string_view a, std::string_view b = {}) {
  std::string out;
  out.reserve(pattern.size() + a.size() + b.size());
  int used = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && used < 2) {
      out += used == 0 ? a : b;
      ++used;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

inline void append_hex(std::string& out, const std::uint8_t* bytes, std::size_t count) {
  static constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
}

// A debug form of a text: quoted, with quotes and backslashes escaped.
inline std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace te_types::detail
