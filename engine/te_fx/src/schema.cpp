/*
 * Looks up effects and generators by id and parameters by name, and reads the default a parameter
 * carries. The typed default functions go through find and then ask for one payload type, so a
 * missing name and a parameter of another type both end in nullopt. Pointers returned by the
 * lookups refer to the tables themselves, not to copies.
 */
#include "te_fx/schema.hpp"

namespace te_fx::schema {

std::string_view kind_text(Kind kind) {
  // Indexed by the enum's number with no bounds check, so the order must follow Kind and a new
  // enumerator needs its text here.
  static constexpr std::string_view names[] = {"scalar", "integer", "vec2",  "vec3",   "colour", "text",
                                               "font",   "bool",    "asset", "points", "choice"};
  return names[static_cast<std::size_t>(kind)];
}

std::string_view unit_text(Unit unit) {
  // Follows the order of Unit in the same way.
  static constexpr std::string_view names[] = {"", "stops", "px", "deg", "s", "dB", "Hz", "ms"};
  return names[static_cast<std::size_t>(unit)];
}

std::string_view medium_text(Medium medium) { return medium == Medium::Video ? "video" : "audio"; }

// Packs one extra fact about the payload into a byte: the unit's number for Scalar, Vec2 and Vec3,
// and 0 or 1 for the flag in Bool, Colour and Text. The byte therefore means nothing without the
// payload type. Other types give 0.
std::uint8_t Param::companion() const {
  return std::visit(
      [](const auto& p) -> std::uint8_t {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Scalar> || std::is_same_v<T, Vec2> || std::is_same_v<T, Vec3>)
          return static_cast<std::uint8_t>(p.unit);
        else if constexpr (std::is_same_v<T, Bool>)
          return p.value ? 1 : 0;
        else if constexpr (std::is_same_v<T, Colour>)
          return p.alpha ? 1 : 0;
        else if constexpr (std::is_same_v<T, Text>)
          return p.multiline ? 1 : 0;
        else
          return 0;
      },
      payload);
}

const Param* find(Params params, std::string_view name) {
  // The first match wins, so a repeated id would hide the later row.
  for (const Param& p : params)
    if (p.id == name) return &p;
  return nullptr;
}

namespace {
template <class P>
const P* first_as(Params params, std::string_view name) {
  const Param* p = find(params, name);
  // The null check lets callers treat a missing name and a wrong type alike.
  return p ? p->as<P>() : nullptr;
}
}  // namespace

std::optional<bool> default_bool(Params params, std::string_view name) {
  if (auto* p = first_as<Bool>(params, name)) return p->value;
  return std::nullopt;
}

std::optional<std::int64_t> default_integer(Params params, std::string_view name) {
  if (auto* p = first_as<Integer>(params, name)) return p->value;
  return std::nullopt;
}

std::optional<double> default_scalar(Params params, std::string_view name) {
  if (auto* p = first_as<Scalar>(params, name)) return p->value;
  return std::nullopt;
}

std::optional<te_types::anim::Point2> default_vec2(Params params, std::string_view name) {
  if (auto* p = first_as<Vec2>(params, name)) return te_types::anim::Point2{p->value[0], p->value[1]};
  return std::nullopt;
}

std::optional<te_types::anim::Point3> default_vec3(Params params, std::string_view name) {
  if (auto* p = first_as<Vec3>(params, name)) return te_types::anim::Point3{p->value[0], p->value[1], p->value[2]};
  return std::nullopt;
}

std::optional<te_image::generator::Rgba> default_colour(Params params, std::string_view name) {
  if (auto* p = first_as<Colour>(params, name)) return te_image::generator::Rgba{p->value[0], p->value[1], p->value[2], p->value[3]};
  return std::nullopt;
}

std::optional<std::string_view> default_words(Params params, std::string_view name) {
  const Param* p = find(params, name);
  if (!p) return std::nullopt;
  // Three payload types carry their default as text, so they are tried in turn; other types fall
  // through to nullopt.
  if (auto* t = p->as<Text>()) return t->value;
  if (auto* f = p->as<Font>()) return f->value;
  if (auto* c = p->as<Choice>()) return c->value;
  return std::nullopt;
}

std::optional<std::span<const XY>> default_points(Params params, std::string_view name) {
  if (auto* p = first_as<Points>(params, name)) return p->value;
  return std::nullopt;
}

std::optional<std::span<const std::string_view>> asset_accepts(Params params, std::string_view name) {
  if (auto* p = first_as<Asset>(params, name)) return p->accepts;
  return std::nullopt;
}

const Effect* effect(std::string_view id) {
  // Compares the full id, such as "talvo.colour.lut3d", not the label key "fx.colour.lut3d".
  for (const Effect& e : effects())
    if (e.id == id) return &e;
  return nullptr;
}

const Generator* generator(std::string_view id) {
  for (const Generator& g : generators())
    if (g.id == id) return &g;
  return nullptr;
}

}  // namespace te_fx::schema
