/*
 * Turns an OCIO config written in YAML into a flat chain of colour steps and runs colours through
 * it. Config::parse builds the colour spaces with their transform trees. Config::plan then
 * resolves two space names through route and flatten, which call each other, into a Plan whose
 * steps have their direction settled. The tables named by Plan::files are to be read with
 * Table::read and handed to Plan::apply, which matches them by name. Plan::bake samples apply over
 * a grid to get a single cube.
 */
#include "te_image/ocio.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "te_image/messages.hpp"
#include "text_lines.hpp"

namespace te_image::ocio {

namespace {

namespace m = messages;
using lut::Rgb;

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// Absent keys, parents that are not maps and values that are not scalars all give null, so callers
// treat them alike as missing. The pointer leads into the parsed tree and lives no longer than it
// does.
const yaml::Value* scalar_at(const yaml::Value& v, std::string_view key) {
  const yaml::Value* f = v.is_map() ? v.find(key) : nullptr;
  return f != nullptr && f->is_scalar() ? f : nullptr;
}

bool ends_with_ci(std::string_view name, std::string_view ending) {
  return name.size() >= ending.size() && detail::ieq(name.substr(name.size() - ending.size()), ending);
}

struct KindName {
  std::string_view name;
  Transform::Kind kind;
};
// transform refuses a tag that is not listed here, so a new kind needs an entry as well as a case
// in transform and in flatten.
constexpr KindName kinds[] = {
    {"GroupTransform", Transform::Kind::Group},       {"FileTransform", Transform::Kind::File},
    {"MatrixTransform", Transform::Kind::Matrix},     {"ExponentTransform", Transform::Kind::Exponent},
    {"LogTransform", Transform::Kind::Log},           {"ColorSpaceTransform", Transform::Kind::ColorSpace},
};

}  // namespace

std::string OcioError::text() const {
  return std::visit(
      Overload{
          [](const Yaml& e) { return e.error.text(); },
          [](const NoColorSpaces&) { return std::string(m::ocio_no_spaces); },
          [](const TooManySpaces& e) { return fmt::format("{}{}{}", e.count, m::ocio_too_many, max_spaces); },
          [](const UnknownSpace& e) { return fmt::format("{}{}{}", m::ocio_unknown_prefix, e.name, m::ocio_tick); },
          [](const UnsupportedTransform& e) {
            return fmt::format("{}{}{}{}", m::ocio_unsupported_prefix, e.kind, m::ocio_unsupported_middle,
                               m::ocio_known_kinds);
          },
          [](const Field& e) { return fmt::format("{}{}{}{}", m::ocio_tick, e.owner, m::ocio_field_middle, e.message); },
          [](const RouteTooLong&) {
            return fmt::format("{}{}{}{}{}", m::ocio_route_prefix, max_steps, m::ocio_route_middle, max_transfers,
                               m::ocio_route_suffix);
          },
          [](const MissingFile& e) { return fmt::format("{}{}{}", m::ocio_missing_prefix, e.name, m::ocio_missing_suffix); },
          [](const Lut& e) { return fmt::format("{}{}{}{}", m::ocio_lut_prefix, e.name, m::ocio_field_middle, e.error.text()); },
          [](const Lut3dBackwards& e) { return fmt::format("{}{}{}", m::ocio_tick, e.name, m::ocio_backwards); },
          [](const NotIncreasing& e) { return fmt::format("{}{}{}", m::ocio_tick, e.name, m::ocio_not_increasing); },
          [](const SingularMatrix&) { return std::string(m::ocio_singular); },
      },
      value);
}

// All or nothing: a wrong number of items or a single unreadable one gives nullopt, so callers can
// index the result up to n without further checks.
std::optional<std::vector<float>> floats(const yaml::Value& v, std::size_t n) {
  if (!v.is_seq() || v.items.size() != n) return std::nullopt;
  std::vector<float> out;
  out.reserve(n);
  for (const auto& item : v.items) {
    if (!item.is_scalar()) return std::nullopt;
    auto f = detail::parse_float(detail::trim(item.text));
    if (!f) return std::nullopt;
    out.push_back(*f);
  }
  return out;
}

// Builds one node from the YAML tag and its fields, recursing into groups. A missing direction, or
// one that does not match "inverse", means forward. An error in a child fails the whole tree.
std::expected<Transform, OcioError> transform(const yaml::Value& v) {
  const std::string kind = v.tag.value_or("");
  Transform t;
  const yaml::Value* dir = scalar_at(v, "direction");
  t.inverse = dir != nullptr && detail::ieq(dir->text, "inverse");
  bool known = false;
  for (const auto& k : kinds)
    if (k.name == kind) t.kind = k.kind, known = true;
  if (!known) return std::unexpected(UnsupportedTransform{kind});
  auto key = [&](std::string_view name) { return v.is_map() ? v.find(name) : nullptr; };
  switch (t.kind) {
    case Transform::Kind::Group:
      // A group without a list of children is accepted and later contributes no steps.
      if (const auto* c = key("children"); c != nullptr && c->is_seq())
        for (const auto& child : c->items) {
          auto ct = transform(child);
          if (!ct) return std::unexpected(ct.error());
          t.children.push_back(std::move(*ct));
        }
      break;
    case Transform::Kind::File: {
      const auto* src = scalar_at(v, "src");
      if (src == nullptr) return std::unexpected(Field{m::ocio_file_owner, m::ocio_file_no_src});
      t.src = src->text;
      break;
    }
    case Transform::Kind::Matrix: {
      const auto* mx = key("matrix");
      const auto* off = key("offset");
      auto mv = mx != nullptr ? floats(*mx, 16) : std::nullopt;
      auto ov = off != nullptr ? floats(*off, 4) : std::nullopt;
      if (!mv || !ov) return std::unexpected(Field{m::ocio_matrix_owner, m::ocio_matrix_fields});
      // Takes the upper left 3x3 of a row-major 4x4 matrix, dropping the fourth row and column.
      // The offset and the exponents lose their fourth entry in the same way, though it must be
      // present.
      constexpr int pick[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
      for (int i = 0; i < 9; ++i) t.m[static_cast<std::size_t>(i)] = (*mv)[static_cast<std::size_t>(pick[i])];
      for (int i = 0; i < 3; ++i) t.offset[static_cast<std::size_t>(i)] = (*ov)[static_cast<std::size_t>(i)];
      break;
    }
    case Transform::Kind::Exponent: {
      const auto* val = key("value");
      auto vv = val != nullptr ? floats(*val, 4) : std::nullopt;
      if (!vv) return std::unexpected(Field{m::ocio_exponent_owner, m::ocio_exponent_fields});
      for (int i = 0; i < 3; ++i) t.value[static_cast<std::size_t>(i)] = (*vv)[static_cast<std::size_t>(i)];
      break;
    }
    case Transform::Kind::Log: {
      const auto* b = scalar_at(v, "base");
      auto f = b != nullptr ? detail::parse_float(detail::trim(b->text)) : std::nullopt;
      // A base that is missing or unreadable counts as 2.
      t.base = f.value_or(2.0f);
      break;
    }
    case Transform::Kind::ColorSpace: {
      const auto* src = scalar_at(v, "src");
      const auto* dst = scalar_at(v, "dst");
      if (src == nullptr || dst == nullptr) return std::unexpected(Field{m::ocio_cst_owner, m::ocio_cst_fields});
      t.src = src->text;
      t.dst = dst->text;
      break;
    }
  }
  return t;
}

// Reads version, roles and colour spaces into a Config. Names used inside transforms are not
// looked up here; an unknown one shows up when plan reaches it.
std::expected<Config, OcioError> Config::parse(std::span<const std::uint8_t> bytes) {
  auto doc = yaml::parse(bytes);
  if (!doc) return std::unexpected(Yaml{doc.error()});
  if (!doc->is_map() || doc->entries.empty()) return std::unexpected(NoColorSpaces{});
  Config c;
  if (const auto* ver = scalar_at(*doc, "ocio_profile_version")) {
    std::string_view text = ver->text;
    // Keeps the part before the first dot, so "2.1" gives 2. Without a dot, find returns npos and
    // the whole text stays. If that is no number, the default version remains.
    text = text.substr(0, text.find('.'));
    auto n = detail::parse_unsigned(text);
    if (n && *n <= UINT32_MAX) c.version = static_cast<std::uint32_t>(*n);
  }
  if (const auto* roles = doc->find("roles"); roles != nullptr && roles->is_map())
    for (const auto& e : roles->entries)
      if (e.value.is_scalar()) c.roles.emplace_back(e.key, e.value.text);
  const auto* list = doc->find("colorspaces");
  if (list == nullptr || !list->is_seq() || list->items.empty()) return std::unexpected(NoColorSpaces{});
  if (list->items.size() > max_spaces) return std::unexpected(TooManySpaces{list->items.size()});
  for (const auto& item : list->items) {
    const auto* name = scalar_at(item, "name");
    if (!item.is_map() || item.entries.empty() || name == nullptr || name->text.empty())
      return std::unexpected(Field{m::ocio_space_owner, m::ocio_space_no_name});
    Space s;
    s.name = name->text;
    if (const auto* fam = scalar_at(item, "family")) s.family = fam->text;
    if (const auto* data = scalar_at(item, "isdata")) s.isdata = data->text.size() == 4 && detail::ieq(data->text, "true");
    // The slots point into s, so s must not be moved until both keys are handled. A transform that
    // cannot be read fails the whole config, even if no route would use that space.
    for (auto [key, slot] : {std::pair{"to_reference", &s.to_reference}, std::pair{"from_reference", &s.from_reference}})
      if (const auto* v = item.find(key)) {
        auto t = transform(*v);
        if (!t) return std::unexpected(t.error());
        *slot = std::move(*t);
      }
    c.spaces.push_back(std::move(s));
  }
  return c;
}

// Space names win over roles of the same name. A role's target is looked up among the spaces
// alone, so roles cannot chain or loop, and a role with an unknown target gives null. The pointer
// leads into this Config.
const Space* Config::space(std::string_view name) const {
  for (const auto& s : spaces)
    if (s.name == name) return &s;
  for (const auto& [role, target] : roles)
    if (role == name) {
      for (const auto& s : spaces)
        if (s.name == target) return &s;
      return nullptr;
    }
  return nullptr;
}

// The walk appends straight to the steps of p. An empty plan is a valid result and leaves colours
// unchanged.
std::expected<Plan, OcioError> Config::plan(std::string_view source, std::string_view destination) const {
  Plan p;
  Walk walk{p.steps};
  if (auto r = route(source, destination, walk, 0); !r) return std::unexpected(r.error());
  return p;
}

// Goes from the source to the shared reference space and from there to the destination, appending
// steps on the way. ColorSpace transforms come back here through flatten.
std::expected<void, OcioError> Config::route(std::string_view source, std::string_view destination, Walk& walk,
                                             std::uint32_t transfers) const {
  // The depth limit stops spaces that refer to each other in a circle. The visit count spans the
  // whole walk, because groups with two transfers each double the calls with every level, which
  // depth alone would let grow fast.
  if (transfers >= max_transfers || ++walk.visits > max_route_visits) return std::unexpected(RouteTooLong{});
  const Space* from = space(source);
  if (from == nullptr) return std::unexpected(UnknownSpace{std::string(source)});
  const Space* to = space(destination);
  if (to == nullptr) return std::unexpected(UnknownSpace{std::string(destination)});
  // Data spaces pass through unconverted. Comparing the resolved names, not the arguments, also
  // catches a role and the space it stands for.
  if (from->isdata || to->isdata || from->name == to->name) return {};
  // Without a transform towards the reference, the one leading away from it is run backwards. A
  // space with neither adds no steps and so counts as the reference itself.
  if (from->to_reference) {
    if (auto r = flatten(*from->to_reference, false, walk, transfers); !r) return r;
  } else if (from->from_reference) {
    if (auto r = flatten(*from->from_reference, true, walk, transfers); !r) return r;
  }
  if (to->from_reference) {
    if (auto r = flatten(*to->from_reference, false, walk, transfers); !r) return r;
  } else if (to->to_reference) {
    if (auto r = flatten(*to->to_reference, true, walk, transfers); !r) return r;
  }
  return {};
}

// Appends the steps of one transform tree in the order they have to run, with direction settled,
// so that apply needs to know neither groups nor spaces.
std::expected<void, OcioError> Config::flatten(const Transform& t, bool inverse, Walk& walk,
                                               std::uint32_t transfers) const {
  auto& steps = walk.steps;
  if (steps.size() > max_steps) return std::unexpected(RouteTooLong{});
  // Two reversals cancel: a transform marked inverse inside a reversed parent runs forward.
  const bool eff = inverse != t.inverse;
  switch (t.kind) {
    case Transform::Kind::File:
    case Transform::Kind::Matrix:
    case Transform::Kind::Exponent:
    case Transform::Kind::Log: {
      Step s;
      s.inverse = eff;
      s.kind = t.kind == Transform::Kind::File       ? Step::Kind::File
               : t.kind == Transform::Kind::Matrix   ? Step::Kind::Matrix
               : t.kind == Transform::Kind::Exponent ? Step::Kind::Exponent
                                                     : Step::Kind::Log;
      // All parameters are copied whatever the kind; apply reads those that belong to the step's
      // kind.
      s.file = t.src;
      s.m = t.m;
      s.offset = t.offset;
      s.value = t.value;
      s.base = t.base;
      steps.push_back(std::move(s));
      break;
    }
    case Transform::Kind::Group:
      if (!eff) {
        for (const auto& c : t.children)
          if (auto r = flatten(c, false, walk, transfers); !r) return r;
      } else {
        // Undoing A then B means undoing B first and then A, so the children run from last to
        // first, each reversed.
        for (auto it = t.children.rbegin(); it != t.children.rend(); ++it)
          if (auto r = flatten(*it, true, walk, transfers); !r) return r;
      }
      break;
    case Transform::Kind::ColorSpace:
      // A reversed transfer is the route with its ends swapped, so route needs no direction flag.
      // The raised count is what limits nesting.
      if (auto r = eff ? route(t.dst, t.src, walk, transfers + 1) : route(t.src, t.dst, walk, transfers + 1); !r)
        return r;
      break;
  }
  // Tested after appending, so exactly max_steps steps pass and one more fails.
  if (steps.size() > max_steps) return std::unexpected(RouteTooLong{});
  return {};
}

// The ending of the name, in any case, picks the parser; the content is not used to guess. An
// unknown ending is reported as NotSpi under the table's name.
std::expected<Table, OcioError> Table::read(std::string_view name, std::span<const std::uint8_t> bytes) {
  // Generic because the parsers return different table types; both outcomes become a Table or an
  // error that carries the name.
  auto wrap = [&](auto r) -> std::expected<Table, OcioError> {
    if (!r) return std::unexpected(Lut{std::string(name), r.error()});
    return Table{std::move(*r)};
  };
  if (ends_with_ci(name, ".spi1d")) return wrap(lut::Lut1d::parse_spi1d(bytes));
  if (ends_with_ci(name, ".spi3d")) return wrap(lut::Lut3d::parse_spi3d(bytes));
  if (ends_with_ci(name, ".cube")) return wrap(lut::Lut3d::parse_cube(bytes));
  return std::unexpected(Lut{std::string(name), lut::NotSpi{}});
}

// Lists each file once, in order of first use, spelled as in the config. apply compares against
// this same spelling.
std::vector<std::string> Plan::files() const {
  std::vector<std::string> out;
  for (const auto& s : steps)
    if (s.kind == Step::Kind::File && std::find(out.begin(), out.end(), s.file) == out.end()) out.push_back(s.file);
  return out;
}

// Runs the colour through the steps in order and stops at the first that fails. Values are not
// clamped between steps, except where a step does so itself.
std::expected<Rgb, OcioError> Plan::apply(std::span<const NamedTable> tables, float r, float g, float b) const {
  Rgb v{r, g, b};
  for (const auto& s : steps) {
    switch (s.kind) {
      case Step::Kind::Matrix: {
        const auto& mm = s.m;
        if (!s.inverse) {
          v = {mm[0] * v[0] + mm[1] * v[1] + mm[2] * v[2] + s.offset[0],
               mm[3] * v[0] + mm[4] * v[1] + mm[5] * v[2] + s.offset[1],
               mm[6] * v[0] + mm[7] * v[1] + mm[8] * v[2] + s.offset[2]};
          break;
        }
        // The backward matrix takes off the offset first, then multiplies by the adjugate divided
        // by the determinant. Doubles limit the loss from subtracting products that are nearly
        // equal.
        const double a = mm[0], bb = mm[1], c = mm[2], d = mm[3], e = mm[4], f = mm[5], g2 = mm[6], h = mm[7],
                     i = mm[8];
        const double det = a * (e * i - f * h) - bb * (d * i - f * g2) + c * (d * h - e * g2);
        // The negated comparison also refuses a determinant that is NaN.
        if (!(std::fabs(det) >= 1e-12)) return std::unexpected(SingularMatrix{});
        const double x = v[0] - s.offset[0], y = v[1] - s.offset[1], z = v[2] - s.offset[2];
        v = {static_cast<float>(((e * i - f * h) * x + (c * h - bb * i) * y + (bb * f - c * e) * z) / det),
             static_cast<float>(((f * g2 - d * i) * x + (a * i - c * g2) * y + (c * d - a * f) * z) / det),
             static_cast<float>(((d * h - e * g2) * x + (bb * g2 - a * h) * y + (a * e - bb * d) * z) / det)};
        break;
      }
      case Step::Kind::Exponent:
        for (int c = 0; c < 3; ++c) {
          const float in = v[c] > 0.0f ? v[c] : 0.0f;  // negative and NaN count as 0
          // A value of 2.2 raises to 2.2 forwards and to 1 / 2.2 backwards.
          v[c] = std::pow(in, s.inverse ? 1.0f / s.value[c] : s.value[c]);
        }
        break;
      case Step::Kind::Log:
        for (int c = 0; c < 3; ++c) {
          if (!s.inverse) {
            // Zero, negative and NaN inputs are lifted to the smallest normal float, which keeps
            // the logarithm finite: with base 2 a black input gives about -126.
            const float floor = std::numeric_limits<float>::min();
            v[c] = std::log(v[c] > floor ? v[c] : floor) / std::log(s.base);
          } else {
            v[c] = std::pow(s.base, v[c]);
          }
        }
        break;
      case Step::Kind::File: {
        const Table* table = nullptr;
        // If two tables share a name, the first one is used.
        for (const auto& [name, t] : tables)
          if (name == s.file) {
            table = &t;
            break;
          }
        if (table == nullptr) return std::unexpected(MissingFile{s.file});
        if (const auto* cube = std::get_if<lut::Lut3d>(&table->lut)) {
          // Cubes run forwards only; there is no search for the colour that would produce a given
          // output.
          if (s.inverse) return std::unexpected(Lut3dBackwards{s.file});
          v = cube->apply(v[0], v[1], v[2]);
          break;
        }
        const auto& line = std::get<lut::Lut1d>(table->lut);
        if (!s.inverse) {
          v = line.apply(v[0], v[1], v[2]);
          break;
        }
        // A 1D table is run backwards by searching, per channel, for the input whose output is the
        // target. That needs the output at the end of the range to lie above the output at its
        // start. Only these two ends are compared, and a table that dips in between is still
        // searched.
        for (int c = 0; c < 3; ++c) {
          const float lo = line.apply(line.from_min, line.from_min, line.from_min)[c];
          const float hi = line.apply(line.from_max, line.from_max, line.from_max)[c];
          if (!(lo < hi)) return std::unexpected(NotIncreasing{s.file});
          const float target = v[c];
          // Targets at or beyond the table's outputs take the matching end of the input range, as
          // the forward direction cannot produce anything past them there.
          if (target <= lo) {
            v[c] = line.from_min;
          } else if (target >= hi) {
            v[c] = line.from_max;
          } else {
            float low = line.from_min, high = line.from_max;
            // Bisection: each round halves the interval, so forty shrink it by about 10^12, past
            // what a float of the range's own size can resolve. For a straight table from 0 to 1
            // and target 0.3, the midpoints are 0.5, 0.25, 0.375 and so on. A NaN target fails all
            // comparisons, so high keeps falling and the result ends at from_min.
            for (int k = 0; k < 40; ++k) {
              const float mid = (low + high) / 2.0f;
              if (line.apply(mid, mid, mid)[c] < target)
                low = mid;
              else
                high = mid;
            }
            v[c] = (low + high) / 2.0f;
          }
        }
        break;
      }
    }
  }
  return v;
}

// Samples the plan at n evenly spaced inputs per channel from 0 to 1. The first failing colour
// ends the bake, so a missing table shows up at once.
std::expected<lut::Lut3d, OcioError> Plan::bake(std::span<const NamedTable> tables, std::uint64_t n) const {
  // Checked before the reservation, which would otherwise ask for n cubed entries of an arbitrary
  // n.
  if (n < lut::min_size || n > lut::max_size)
    return std::unexpected(Lut{std::string(m::ocio_bake_name), lut::BadSize{n}});
  std::vector<Rgb> grid;
  grid.reserve(static_cast<std::size_t>(n * n * n));
  const float top = static_cast<float>(n - 1);
  // Blue outermost and red innermost give the order in which the cube is stored; other nesting
  // would swap channels in the result. With n = 33, index 16 stands for 16 / 32 = 0.5.
  for (std::uint64_t b = 0; b < n; ++b)
    for (std::uint64_t g = 0; g < n; ++g)
      for (std::uint64_t r = 0; r < n; ++r) {
        auto v = apply(tables, static_cast<float>(r) / top, static_cast<float>(g) / top, static_cast<float>(b) / top);
        if (!v) return std::unexpected(v.error());
        grid.push_back(*v);
      }
  auto l = lut::Lut3d::from_grid(n, std::move(grid));
  if (!l) return std::unexpected(Lut{std::string(m::ocio_bake_name), l.error()});
  return std::move(*l);
}

}  // namespace te_image::ocio
