#pragma once
// Line, white-space and number rules shared by the text readers of LUT and configuration files.
#include <cstdint>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "te_types/utf8.hpp"

namespace te_image::detail {

// Lines split at line feeds, one carriage return before a line feed dropped.
inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = lf + 1;
  }
  // A final line feed ends the last line; it starts no empty one.
  if (out.size() > 1 && out.back().empty() && !text.empty() && text.back() == '\n') out.pop_back();
  return out;
}

// The position after the character at pos: ASCII without a call, else the UTF-8 sequence
// (one byte when it is not one).
inline std::size_t next_char(std::string_view s, std::size_t pos) {
  if (static_cast<unsigned char>(s[pos]) < 0x80) return pos + 1;
  std::size_t p = pos;
  if (!te_types::utf8::decode(s, p)) p = pos + 1;
  return p;
}

// Length of the Unicode white-space character at pos (valid UTF-8 assumed), 0 if none.
inline std::size_t space_at(std::string_view s, std::size_t pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c < 0x80) return 0;
  std::size_t p = pos;
  auto cp = te_types::utf8::decode(s, p);
  if (!cp) return 0;
  const char32_t u = *cp;
  const bool ws = u == 0x85 || u == 0xa0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200a) || u == 0x2028 ||
                  u == 0x2029 || u == 0x202f || u == 0x205f || u == 0x3000;
  return ws ? p - pos : 0;
}

inline std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t n = space_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return s.substr(i);
}

inline std::string_view trim(std::string_view s) {
  s = trim_start(s);
  // Walk forward, remembering the end of the last non-space character.
  std::size_t i = 0, end = 0;
  while (i < s.size()) {
    const std::size_t n = space_at(s, i);
    if (n != 0) {
      i += n;
      continue;
    }
    i = next_char(s, i);
    end = i;
  }
  return s.substr(0, end);
}

inline std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size()) {
      const std::size_t n = space_at(s, i);
      if (n == 0) break;
      i += n;
    }
    if (i >= s.size()) break;
    const std::size_t start = i;
    while (i < s.size() && space_at(s, i) == 0) i = next_char(s, i);
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

inline bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Decimal floating point: sign, digits with an optional point, optional exponent; the words
// inf, infinity and nan in any case.
inline std::optional<float> parse_float(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::string_view body = t.substr(i);
  if (ieq(body, "inf") || ieq(body, "infinity") || ieq(body, "nan")) {
    const bool neg = i == 1 && t[0] == '-';
    if (ieq(body, "nan")) return neg ? -__builtin_nanf("") : __builtin_nanf("");
    return neg ? -__builtin_inff() : __builtin_inff();
  }
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t ed = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++ed;
    if (ed == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  // from_chars is locale-free; it takes no leading plus.
  std::string_view n = t[0] == '+' ? t.substr(1) : t;
  const bool neg = !n.empty() && n[0] == '-';
  float f = 0.0f;
  auto r = std::from_chars(n.data(), n.data() + n.size(), f);
  if (r.ec == std::errc()) return f;
  double d = 0.0;
  auto rd = std::from_chars(n.data(), n.data() + n.size(), d);
  if (rd.ec == std::errc()) return static_cast<float>(d);
  const std::size_t e = n.find_first_of("eE");
  const bool tiny = e != std::string_view::npos && e + 1 < n.size() && n[e + 1] == '-';
  const float mag = tiny ? 0.0f : __builtin_inff();
  return neg ? -mag : mag;
}

// Decimal machine word with an optional single "+"; overflow fails.
inline std::optional<std::uint64_t> parse_unsigned(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace te_image::detail
