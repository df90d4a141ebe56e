#pragma once
// The catalogue of every effect and generator the engine builds: constant rows with their
// parameter descriptors and the lookups the node factory and the engine interface make.
// Lookups scan in table order and compare names byte for byte; none of them fails.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include <te_image/generator.hpp>
#include <te_types/anim.hpp>

namespace te_fx::schema {

// Kind codes as published, in this order.
enum class Kind : std::uint8_t {
  Scalar = 0,
  Integer = 1,
  Vec2 = 2,
  Vec3 = 3,
  Colour = 4,
  Text = 5,
  Font = 6,
  Bool = 7,
  Asset = 8,
  Points = 9,
  Choice = 10,
};

enum class Unit : std::uint8_t { None = 0, Stops = 1, Px = 2, Deg = 3, S = 4, DB = 5, Hz = 6, Ms = 7 };

enum class Medium : std::uint8_t { Video = 0, Audio = 1 };

// "scalar", "integer", ... "choice".
std::string_view kind_text(Kind kind);
// "" for Unit::None (no unit is published), then "stops", "px", "deg", "s", "dB", "Hz", "ms".
std::string_view unit_text(Unit unit);
// "video", "audio".
std::string_view medium_text(Medium medium);

using XY = std::pair<double, double>;

// Payloads, one per kind, in the order of the kind codes.
struct Scalar {
  Unit unit = Unit::None;
  double min = 0, max = 0, step = 0;
  double value = 0;
};
struct Integer {
  std::int64_t min = 0, max = 0;  // the step is 1
  std::int64_t value = 0;
};
struct Vec2 {
  Unit unit = Unit::None;
  double min = 0, max = 0, step = 0;  // every component
  std::array<double, 2> value{};
};
struct Vec3 {
  Unit unit = Unit::None;
  double min = 0, max = 0, step = 0;
  std::array<double, 3> value{};
};
struct Colour {
  bool alpha = false;                // whether the alpha component is editable
  std::array<float, 4> value{};      // red, green, blue, alpha; range 0..1, step 1/255
};
struct Text {
  bool multiline = false;
  std::string_view value;
};
struct Font {
  std::string_view value;  // a family name
};
struct Bool {
  bool value = false;
};
struct Asset {
  std::span<const std::string_view> accepts;  // lower-case extensions without the dot; no default
};
struct Points {
  std::uint64_t min_len = 0, max_len = 0;
  std::span<const XY> value;
};
struct Choice {
  std::span<const std::string_view> options;
  std::string_view value;  // one of the options
};

using Payload = std::variant<Scalar, Integer, Vec2, Vec3, Colour, Text, Font, Bool, Asset, Points, Choice>;

// One parameter descriptor: the kind with its payload, then id, group, label key, animatable.
struct Param {
  Payload payload;
  std::string_view id;
  std::string_view group;
  std::string_view name_key;
  bool animatable = false;

  constexpr Kind kind() const { return static_cast<Kind>(payload.index()); }
  // The one byte published beside the kind: the unit of the numeric kinds, the default of a
  // bool, the alpha flag of a colour, the multiline flag of a text; 0 for the others.
  std::uint8_t companion() const;
  // The payload when the descriptor has that kind.
  template <class P>
  constexpr const P* as() const {
    return std::get_if<P>(&payload);
  }
};

using Params = std::span<const Param>;

// The first descriptor with that id, or none.
const Param* find(Params params, std::string_view name);

// Defaults of the first descriptor with that id when it has the matching kind; none when no
// descriptor has the id or the first one has another kind (the search stops there).
std::optional<bool> default_bool(Params params, std::string_view name);
std::optional<std::int64_t> default_integer(Params params, std::string_view name);
std::optional<double> default_scalar(Params params, std::string_view name);
std::optional<te_types::anim::Point2> default_vec2(Params params, std::string_view name);
std::optional<te_types::anim::Point3> default_vec3(Params params, std::string_view name);
std::optional<te_image::generator::Rgba> default_colour(Params params, std::string_view name);
// Text, font and choice descriptors.
std::optional<std::string_view> default_words(Params params, std::string_view name);
std::optional<std::span<const XY>> default_points(Params params, std::string_view name);
std::optional<std::span<const std::string_view>> asset_accepts(Params params, std::string_view name);

struct Effect {
  std::string_view id;        // "talvo.colour.grade"
  std::string_view name_key;  // "fx.colour.grade"
  Params params;
  std::span<const std::string_view> requires_;  // capabilities; empty in every row
  std::uint32_t version = 1;
  Medium medium = Medium::Video;

  const Param* param(std::string_view name) const { return find(params, name); }
  std::optional<bool> default_bool(std::string_view n) const { return schema::default_bool(params, n); }
  std::optional<double> default_scalar(std::string_view n) const { return schema::default_scalar(params, n); }
  std::optional<te_types::anim::Point2> default_vec2(std::string_view n) const {
    return schema::default_vec2(params, n);
  }
  std::optional<te_types::anim::Point3> default_vec3(std::string_view n) const {
    return schema::default_vec3(params, n);
  }
  std::optional<te_image::generator::Rgba> default_colour(std::string_view n) const {
    return schema::default_colour(params, n);
  }
  std::optional<std::string_view> default_words(std::string_view n) const {
    return schema::default_words(params, n);
  }
  std::optional<std::span<const XY>> default_points(std::string_view n) const {
    return schema::default_points(params, n);
  }
};

struct Generator {
  std::string_view id;        // "talvo.generator.title"
  std::string_view name_key;  // "generator.title"
  Params params;
  std::uint32_t version = 1;

  const Param* param(std::string_view name) const { return find(params, name); }
  std::optional<bool> default_bool(std::string_view n) const { return schema::default_bool(params, n); }
  std::optional<std::int64_t> default_integer(std::string_view n) const {
    return schema::default_integer(params, n);
  }
  std::optional<double> default_scalar(std::string_view n) const { return schema::default_scalar(params, n); }
  std::optional<te_types::anim::Point2> default_vec2(std::string_view n) const {
    return schema::default_vec2(params, n);
  }
  std::optional<te_image::generator::Rgba> default_colour(std::string_view n) const {
    return schema::default_colour(params, n);
  }
  std::optional<std::string_view> default_words(std::string_view n) const {
    return schema::default_words(params, n);
  }
};

// Every row, in table order: 34 effects (the six audio ones first) and 3 generators.
std::span<const Effect> effects();
std::span<const Generator> generators();

// The row whose id equals the text exactly, or none.
const Effect* effect(std::string_view id);
const Generator* generator(std::string_view id);

}  // namespace te_fx::schema
