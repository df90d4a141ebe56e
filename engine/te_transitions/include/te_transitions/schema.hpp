#pragma once
// The transition table: every transition the engine builds, as constant rows sharing their
// parameter descriptors. The one source of the transitions the engine publishes.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <te_fx/schema.hpp>

namespace te_transitions::schema {

using te_fx::schema::Medium;
using te_fx::schema::Param;
using te_fx::schema::Params;

struct Transition {
  std::string_view id;        // "talvo.transition.dip"
  std::string_view name_key;  // "transition.dip"
  Params params;              // in editor order
  std::uint32_t version = 1;
  Medium medium = Medium::Video;  // Audio for the two crossfades

  const Param* param(std::string_view name) const { return te_fx::schema::find(params, name); }
  std::optional<double> default_scalar(std::string_view name) const {
    return te_fx::schema::default_scalar(params, name);
  }
  std::optional<te_types::anim::Point2> default_vec2(std::string_view name) const {
    return te_fx::schema::default_vec2(params, name);
  }
  std::optional<te_image::generator::Rgba> default_colour(std::string_view name) const {
    return te_fx::schema::default_colour(params, name);
  }
  std::optional<std::int64_t> default_integer(std::string_view name) const {
    return te_fx::schema::default_integer(params, name);
  }
};

// The fourteen rows in table order.
std::span<const Transition> transitions();

// The row whose id equals the text byte for byte, or none.
const Transition* describe(std::string_view id);

// Every transition has this version.
inline constexpr std::uint32_t version_one = 1;

}  // namespace te_transitions::schema
