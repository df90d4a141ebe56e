/*
 * Reads colour lookup tables from text and evaluates them by interpolation. The parsers first
 * require valid UTF-8, then walk the lines once, collecting entries as the header values arrive.
 * The number of entries is compared with the declared size after the last line, so a table is
 * returned whole or not at all. Both apply methods rely on a full table and on an input range
 * whose start lies below its end. Cubes are stored with red varying fastest, the order from_grid
 * expects of a ready table.
 */
#include "te_image/lut.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "te_image/messages.hpp"
#include "te_time/numeric.hpp"
#include "text_lines.hpp"

namespace te_image::lut {

namespace {

namespace m = messages;
using detail::parse_float;
using detail::parse_unsigned;

// Merges the lambdas into one callable, so std::visit picks the handler by the type held; an error
// type without a matching handler fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// The view borrows the caller's bytes and is valid only as long as they are.
std::optional<std::string_view> as_text(std::span<const std::uint8_t> bytes) {
  std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!te_types::utf8::valid(s)) return std::nullopt;
  return s;
}

LutError at(std::uint64_t line, std::string_view message) { return AtLine{line, message}; }

// Room for what the file could hold at most: a table never reserves more entries than the
// file has bytes to describe them.
std::size_t affordable(std::uint64_t wanted, std::size_t file_bytes, std::size_t bytes_per_entry) {
  // A 600-byte file at 6 bytes per entry reserves at most 101 entries, even if it declares 65 per
  // side, which is 274625. This bounds the reservation alone; push_back can still grow the table
  // past it.
  const std::uint64_t cap = file_bytes / bytes_per_entry + 1;
  return static_cast<std::size_t>(wanted < cap ? wanted : cap);
}

// A number converted to a machine word by truncation: negative and NaN give 0, too large the
// largest value.
std::uint64_t truncated(float v) { return te_time::numeric::saturating_cast<std::uint64_t>(static_cast<double>(v)); }

}  // namespace

std::string LutError::text() const {
  return std::visit(
      Overload{
          [](const NotText&) { return std::string(m::not_text); },
          [](const MissingSize&) { return std::string(m::lut_missing_size); },
          [](const OneDimensional&) { return std::string(m::lut_one_dimensional); },
          [](const BadSize& e) {
            return fmt::format("{}{}{}{}{}{}", m::lut_bad_size_prefix, e.size, m::lut_bad_size_middle, min_size,
                               m::lut_bad_size_to, max_size);
          },
          [](const AtLine& e) { return fmt::format("{}{}{}{}", m::line_prefix, e.line, m::line_sep, e.message); },
          [](const Count& e) {
            return fmt::format("{}{}{}{}", m::lut_count_prefix, e.expected, m::lut_count_middle, e.found);
          },
          [](const EmptyDomain&) { return std::string(m::lut_empty_domain); },
          [](const NotSpi&) { return std::string(m::lut_not_spi); },
          [](const BadComponents& e) { return fmt::format("{}{}", e.count, m::lut_bad_components); },
          [](const BadLength& e) {
            return fmt::format("{}{}{}{}", m::lut_bad_length_prefix, e.length, m::lut_bad_length_middle, max_length);
          },
      },
      value);
}

// Needs exactly three finite numbers. The surplus is tested last, so a bad value among the first
// three is reported ahead of a fourth token.
std::expected<Rgb, LutError> triple(std::span<const std::string_view> tokens, std::uint64_t line) {
  Rgb out{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (i >= tokens.size()) return std::unexpected(at(line, m::lut_three_numbers));
    auto v = parse_float(tokens[i]);
    if (!v) return std::unexpected(at(line, m::lut_not_number));
    if (!std::isfinite(*v)) return std::unexpected(at(line, m::lut_no_value));
    out[i] = *v;
  }
  if (tokens.size() > 3) return std::unexpected(at(line, m::lut_more_than_three));
  return out;
}

// The size is checked before it is cubed, which bounds the product by the cube of max_size. The
// domain keeps the defaults of Lut3d.
std::expected<Lut3d, LutError> Lut3d::from_grid(std::uint64_t size, std::vector<Rgb> table) {
  if (size < min_size || size > max_size) return std::unexpected(BadSize{size});
  const std::uint64_t want = size * size * size;
  if (table.size() != want) return std::unexpected(Count{want, table.size()});
  Lut3d l;
  l.size = static_cast<std::size_t>(size);
  l.table = std::move(table);
  return l;
}

// Keywords may come in any order, but the size has to precede the first data line. A line whose
// first word is not a known keyword is read as data, so an unknown keyword ends as a number error
// on that line.
std::expected<Lut3d, LutError> Lut3d::parse_cube(std::span<const std::uint8_t> bytes) {
  auto text = as_text(bytes);
  if (!text) return std::unexpected(NotText{});
  Lut3d l;
  std::optional<std::uint64_t> size;
  const auto lines = detail::split_lines(*text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::uint64_t line = n + 1;
    std::string_view s = lines[n];
    if (auto hash = s.find('#'); hash != std::string_view::npos) s = s.substr(0, hash);
    s = detail::trim(s);
    if (s.empty()) continue;
    const auto tok = detail::tokens(s);
    const std::string_view head = tok[0];
    const std::span<const std::string_view> rest(tok.data() + 1, tok.size() - 1);
    if (head == "TITLE") continue;
    if (head == "DOMAIN_MIN" || head == "DOMAIN_MAX") {
      auto v = triple(rest, line);
      if (!v) return std::unexpected(v.error());
      (head == "DOMAIN_MIN" ? l.domain_min : l.domain_max) = *v;
      continue;
    }
    if (head == "LUT_1D_SIZE") return std::unexpected(OneDimensional{});
    if (head == "LUT_3D_SIZE") {
      std::optional<std::uint64_t> v;
      if (!rest.empty()) v = parse_unsigned(rest[0]);
      if (!v) return std::unexpected(at(line, m::lut_size_no_number));
      if (*v < min_size || *v > max_size) return std::unexpected(BadSize{*v});
      size = *v;
      const std::uint64_t want = *v * *v * *v;
      // The shortest data line, "0 0 0" and its line end, takes 6 bytes. A repeated size line
      // replaces the earlier one, and the final count is checked against the last.
      if (want > l.table.size()) l.table.reserve(affordable(want, bytes.size(), 6));
      continue;
    }
    // The numbers are read before the size is asked for, so a malformed line reports its own error
    // and a valid one ahead of the size reports MissingSize.
    auto v = triple(tok, line);
    if (!v) return std::unexpected(v.error());
    if (!size) return std::unexpected(MissingSize{});
    l.table.push_back(*v);
  }
  if (!size) return std::unexpected(MissingSize{});
  const std::uint64_t want = *size * *size * *size;
  if (l.table.size() != want) return std::unexpected(Count{want, l.table.size()});
  // apply divides by this difference, so it has to be above zero on all three channels. Done after
  // the loop because either bound may come late or keep its default.
  for (int c = 0; c < 3; ++c)
    if (!(l.domain_min[c] < l.domain_max[c])) return std::unexpected(EmptyDomain{});
  l.size = static_cast<std::size_t>(*size);
  return l;
}

// The first three significant lines are headers recognised by position; the rest carry their own
// grid index, so they may come in any order.
std::expected<Lut3d, LutError> Lut3d::parse_spi3d(std::span<const std::uint8_t> bytes) {
  auto text = as_text(bytes);
  if (!text) return std::unexpected(NotText{});
  const auto lines = detail::split_lines(*text);
  int significant = 0;
  std::uint64_t n = 0;
  struct Point {
    std::uint64_t index;
    Rgb value;
  };
  // Data lines are kept as read and placed on the grid only once their count matches, so a
  // small file declaring a big cube never allocates the cube.
  std::vector<Point> points;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::uint64_t line = k + 1;
    const std::string_view s = detail::trim(lines[k]);
    // Here '#' counts as a comment only at the start of a line, unlike in the other two parsers,
    // which cut a line at it.
    if (s.empty() || s[0] == '#') continue;
    ++significant;
    const auto tok = detail::tokens(s);
    if (significant == 1) {
      if (!s.starts_with("SPILUT")) return std::unexpected(NotSpi{});
      continue;
    }
    if (significant == 2) {
      if (tok.size() != 2 || parse_unsigned(tok[0]).value_or(0) != 3 || parse_unsigned(tok[1]).value_or(0) != 3)
        return std::unexpected(at(line, m::spi_only_3_3));
      continue;
    }
    if (significant == 3) {
      if (tok.size() != 3) return std::unexpected(at(line, m::spi_three_axes));
      const std::uint64_t a = parse_unsigned(tok[0]).value_or(0), b = parse_unsigned(tok[1]).value_or(0),
                          c = parse_unsigned(tok[2]).value_or(0);
      // An unreadable axis counts as 0. One among good ones fails this comparison; three of them
      // compare equal and go on to the range check.
      if (a != b || b != c) return std::unexpected(at(line, m::spi_unequal_axes));
      if (a < min_size || a > max_size) return std::unexpected(BadSize{a});
      n = a;
      // Six one-digit numbers, five blanks and the line end make 12 bytes, the shortest data line.
      points.reserve(affordable(n * n * n, bytes.size(), 12));
      continue;
    }
    std::uint64_t idx[3];
    for (std::size_t i = 0; i < 3; ++i) {
      std::optional<std::uint64_t> v;
      if (i < tok.size()) v = parse_unsigned(tok[i]);
      // Also refuses a line with fewer than three tokens, so taking the subspan from 3 below stays
      // within bounds.
      if (!v || *v >= n) return std::unexpected(at(line, m::spi_index_outside));
      idx[i] = *v;
    }
    auto rgb = triple(std::span<const std::string_view>(tok).subspan(3), line);
    if (!rgb) return std::unexpected(rgb.error());
    // Flattens with the first index fastest, as apply reads it: for n = 32, indices 1 2 3 give 1 +
    // 32 * (2 + 32 * 3) = 3137.
    points.push_back({idx[0] + n * (idx[1] + n * idx[2]), *rgb});
  }
  // Without the third header line n is still 0, and zero points would match a count of zero.
  if (significant < 3) return std::unexpected(NotSpi{});
  const std::uint64_t want = n * n * n;
  if (points.size() != want) return std::unexpected(Count{want, points.size()});
  // A matching count still allows one index twice and another absent. The later duplicate wins,
  // and the absent node stays NaN instead of passing for black.
  const float q = std::numeric_limits<float>::quiet_NaN();
  std::vector<Rgb> grid(static_cast<std::size_t>(want), Rgb{q, q, q});
  for (const auto& p : points) grid[static_cast<std::size_t>(p.index)] = p.value;
  return from_grid(n, std::move(grid));
}

// Header lines and data rows are told apart by the braces, which must stand alone on their lines.
// Version and Length are required; From and Components fall back to their initial values.
std::expected<Lut1d, LutError> Lut1d::parse_spi1d(std::span<const std::uint8_t> bytes) {
  auto text = as_text(bytes);
  if (!text) return std::unexpected(NotText{});
  Lut1d l;
  bool open = false, version = false;
  std::optional<std::uint64_t> length;
  std::uint64_t components = 3;
  const auto lines = detail::split_lines(*text);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::uint64_t line = k + 1;
    std::string_view s = lines[k];
    if (auto hash = s.find('#'); hash != std::string_view::npos) s = s.substr(0, hash);
    s = detail::trim(s);
    if (s.empty()) continue;
    if (s == "{") {
      open = true;
      continue;
    }
    if (s == "}") {
      open = false;
      continue;
    }
    const auto tok = detail::tokens(s);
    if (open) {
      float v[3];
      std::uint64_t got = 0;
      for (auto t : tok) {
        auto f = parse_float(t);
        // Tokens that are not numbers are skipped. Numbers past the third are counted but not
        // stored, so a row that is too long fails the comparison below without writing beyond v.
        if (!f) continue;
        if (got < 3) v[got] = *f;
        ++got;
      }
      if (got != components) return std::unexpected(at(line, m::spi_component_count));
      // A single column serves all three channels, so apply needs no separate case for it.
      l.table.push_back(components == 1 ? Rgb{v[0], v[0], v[0]} : Rgb{v[0], v[1], v[2]});
      continue;
    }
    const std::string_view head = tok[0];
    auto number = [&](std::size_t i) -> std::optional<float> {
      if (i >= tok.size()) return std::nullopt;
      return parse_float(tok[i]);
    };
    if (head == "Version") {
      if (!number(1)) return std::unexpected(at(line, m::spi_version));
      version = true;
    } else if (head == "From") {
      auto a = number(1);
      if (!a) return std::unexpected(at(line, m::spi_from_start));
      auto b = number(2);
      if (!b) return std::unexpected(at(line, m::spi_from_end));
      l.from_min = *a;
      l.from_max = *b;
    } else if (head == "Length") {
      auto a = number(1);
      if (!a) return std::unexpected(at(line, m::spi_length));
      // The length is read as a float and cut: 1024.7 counts as 1024, while -3 becomes 0 and is
      // refused. The minimum of 2 gives apply a pair of rows to interpolate between.
      const std::uint64_t v = truncated(*a);
      if (v < 2 || v > max_length) return std::unexpected(BadLength{v});
      length = v;
      // One digit and a line end make 2 bytes, the shortest row of a one-component table.
      if (v > l.table.size()) l.table.reserve(affordable(v, bytes.size(), 2));
    } else if (head == "Components") {
      auto a = number(1);
      if (!a) return std::unexpected(at(line, m::spi_components));
      const std::uint64_t v = truncated(*a);
      if (v != 1 && v != 3) return std::unexpected(BadComponents{v});
      // Applies to the rows that follow; rows already read stay as they are.
      components = v;
    } else {
      return std::unexpected(NotSpi{});
    }
  }
  if (!version) return std::unexpected(NotSpi{});
  // A file that never states its length lacks a header line like any other.
  if (!length) return std::unexpected(NotSpi{});
  if (l.table.size() != *length) return std::unexpected(Count{*length, l.table.size()});
  // Written as a negation so that a NaN bound is refused too.
  if (!(l.from_min < l.from_max)) return std::unexpected(EmptyDomain{});
  return l;
}

// Tetrahedral interpolation: the cell around the colour is split into six tetrahedra, and the
// result blends the four corners of the one that holds the point. Inputs outside the domain are
// held at its edge.
Rgb Lut3d::apply(float r, float g, float b) const {
  const float in[3] = {r, g, b};
  std::size_t i[3];
  float f[3];
  const float top = static_cast<float>(size - 1);
  for (int c = 0; c < 3; ++c) {
    float t = (in[c] - domain_min[c]) / (domain_max[c] - domain_min[c]);
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;  // NaN is held at 0
    const float p = t * top;
    std::size_t fl = static_cast<std::size_t>(p);
    // At the upper edge the cell steps back by one, so the corner at +1 still exists. With size 33
    // and t = 1, p is 32, the cell becomes 31 and the fraction 1, which lands exactly on the last
    // node.
    if (fl > size - 2) fl = size - 2;
    i[c] = fl;
    f[c] = p - static_cast<float>(fl);
  }
  const std::size_t s = size;
  auto C = [&](std::size_t a, std::size_t bb, std::size_t cc) -> const Rgb& {
    return table[(i[0] + a) + s * ((i[1] + bb) + s * (i[2] + cc))];
  };
  const float fr = f[0], fg = f[1], fb = f[2];
  const Rgb& c000 = C(0, 0, 0);
  const Rgb& c111 = C(1, 1, 1);
  Rgb out{};
  auto mix = [&](const Rgb& a1, float w1, const Rgb& a2, float w2, const Rgb& a3, float w3) {
    // C000 + w1·(A1 − C000) + w2·(A2 − A1) + w3·(C111 − A2)
    for (int c = 0; c < 3; ++c)
      out[c] = c000[c] + w1 * (a1[c] - c000[c]) + w2 * (a2[c] - a1[c]) + w3 * (c111[c] - a2[c]);
  };
  // The branches sort the fractions and walk from C000 to C111 along the axis with the largest
  // fraction first; later ones rely on the earlier tests having failed. For fractions 0.5, 0.25
  // and 0.125 the corners C000, C100, C110 and C111 weigh 0.5, 0.25, 0.125 and 0.125. On a tie the
  // corner between the two equal axes gets weight 0, so either branch gives the same colour.
  if (fr > fg && fg > fb) {
    mix(C(1, 0, 0), fr, C(1, 1, 0), fg, C(1, 1, 1), fb);
  } else if (fr > fg && fr > fb) {
    mix(C(1, 0, 0), fr, C(1, 0, 1), fb, C(1, 1, 1), fg);
  } else if (fr > fg) {
    mix(C(0, 0, 1), fb, C(1, 0, 1), fr, C(1, 1, 1), fg);
  } else if (fb > fg) {
    mix(C(0, 0, 1), fb, C(0, 1, 1), fg, C(1, 1, 1), fr);
  } else if (fb > fr) {
    mix(C(0, 1, 0), fg, C(0, 1, 1), fb, C(1, 1, 1), fr);
  } else {
    mix(C(0, 1, 0), fg, C(1, 1, 0), fr, C(1, 1, 1), fb);
  }
  return out;
}

// Each channel is interpolated in its own column. Inputs beyond the range take the end rows, and
// NaN takes the first. With 5 rows, t = 0.3 gives p = 1.2: row 1 plus 0.2 of the step to row 2.
Rgb Lut1d::apply(float r, float g, float b) const {
  const float in[3] = {r, g, b};
  const std::size_t n = table.size();
  Rgb out{};
  for (int c = 0; c < 3; ++c) {
    float t = (in[c] - from_min) / (from_max - from_min);
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    const float p = t * static_cast<float>(n - 1);
    std::size_t i = static_cast<std::size_t>(p);
    // Keeps row i + 1 inside the table when t is 1; the unsigned n - 2 needs at least two rows.
    if (i > n - 2) i = n - 2;
    out[c] = table[i][c] + (table[i + 1][c] - table[i][c]) * (p - static_cast<float>(i));
  }
  return out;
}

}  // namespace te_image::lut
