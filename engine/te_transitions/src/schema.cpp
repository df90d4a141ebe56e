// The transition table. Lists with the same parameters are one array, so rows that share a
// list share its very descriptors.
#include "te_transitions/schema.hpp"

#include <array>

namespace te_transitions::schema {
namespace {

using namespace te_fx::schema;  // NOLINT: payload kinds

constexpr Param ease_in{Scalar{Unit::None, 0.0, 1.0, 0.01, 0.0}, "ease_in", "timing", "transition.param.ease_in",
                        false};
constexpr Param ease_out{Scalar{Unit::None, 0.0, 1.0, 0.01, 0.0}, "ease_out", "timing", "transition.param.ease_out",
                         false};
// The closing flag is true for colour, angle, centre and start_angle, the values the renderers
// sample at a time. Parameters flagged false, such as midpoint and softness, are plain values
// fixed when the node is made.
constexpr Param colour{Colour{false, {0.0f, 0.0f, 0.0f, 1.0f}}, "colour", "basic", "transition.dip.colour", true};
// The range 0.05 to 0.95 lies inside the 0.01 to 0.99 that Dip::make keeps, so a midpoint within
// it reaches the renderer unchanged.
constexpr Param midpoint{Scalar{Unit::None, 0.05, 0.95, 0.01, 0.5}, "midpoint", "basic", "transition.dip.midpoint",
                         false};
constexpr Param angle{Scalar{Unit::Deg, 0.0, 360.0, 1.0, 0.0}, "angle", "basic", "transition.param.angle", true};
constexpr Param invert{Bool{false}, "invert", "basic", "transition.param.invert", false};
// The bounds 0 and 0.5 are the same ones Wipe::make clamps softness to.
constexpr Param softness{Scalar{Unit::None, 0.0, 0.5, 0.01, 0.0}, "softness", "basic", "transition.param.softness",
                         false};
constexpr Param centre{Vec2{Unit::None, -2.0, 2.0, 0.001, {0.0, 0.0}}, "centre", "basic", "transition.param.centre",
                       true};
// The lower bound 1 agrees with Wipe::make, which raises a count of 0 to 1.
constexpr Param count{Integer{1, 64, 6}, "count", "basic", "transition.param.count", false};
constexpr Param start_angle{Scalar{Unit::Deg, 0.0, 360.0, 1.0, 0.0}, "start_angle", "basic",
                            "transition.param.start_angle", true};
constexpr std::string_view image_files[] = {"png", "jpg", "jpeg", "webp", "tif", "tiff"};
constexpr Param map{Asset{image_files}, "map", "basic", "transition.param.map", false};

// Each of these lists ends with the two ease parameters, after those that belong to the transition
// itself.
constexpr Param eased[] = {ease_in, ease_out};
constexpr Param dip_list[] = {colour, midpoint, ease_in, ease_out};
constexpr Param edge_list[] = {angle, invert, softness, ease_in, ease_out};  // wipe and barn
constexpr Param iris_list[] = {centre, invert, softness, ease_in, ease_out};
constexpr Param blinds_list[] = {angle, count, invert, softness, ease_in, ease_out};
constexpr Param clock_list[] = {centre, start_angle, invert, softness, ease_in, ease_out};
constexpr Param luma_list[] = {map, invert, softness, ease_in, ease_out};
constexpr Param travel_list[] = {angle, invert, ease_in, ease_out};  // slide and push

// The crossfade, slide and wipe ids repeat the strings that their kind_name methods return, so a
// rename has to be made in both places. The 1 in each row is the version that the make methods
// accept.
constexpr Transition table[] = {
    {"talvo.transition.dissolve", "transition.dissolve", eased, 1, Medium::Video},
    {"talvo.transition.dip", "transition.dip", dip_list, 1, Medium::Video},
    {"talvo.transition.wipe", "transition.wipe", edge_list, 1, Medium::Video},
    {"talvo.transition.iris_circle", "transition.iris_circle", iris_list, 1, Medium::Video},
    {"talvo.transition.iris_box", "transition.iris_box", iris_list, 1, Medium::Video},
    {"talvo.transition.iris_diamond", "transition.iris_diamond", iris_list, 1, Medium::Video},
    {"talvo.transition.blinds", "transition.blinds", blinds_list, 1, Medium::Video},
    {"talvo.transition.clock", "transition.clock", clock_list, 1, Medium::Video},
    {"talvo.transition.barn", "transition.barn", edge_list, 1, Medium::Video},
    {"talvo.transition.luma_map", "transition.luma_map", luma_list, 1, Medium::Video},
    {"talvo.transition.slide", "transition.slide", travel_list, 1, Medium::Video},
    {"talvo.transition.push", "transition.push", travel_list, 1, Medium::Video},
    {"talvo.transition.crossfade", "transition.crossfade", eased, 1, Medium::Audio},
    {"talvo.transition.crossfade_linear", "transition.crossfade_linear", eased, 1, Medium::Audio},
};

// Every id has one of these lengths; any other text is refused before a comparison.
constexpr bool id_length(std::size_t n) {
  // The shared prefix "talvo.transition." has 17 characters, so dip gives 20 and crossfade_linear
  // gives 33. A new id of a length not listed here must have it added, or describe returns null
  // for a row that is in the table.
  switch (n) {
    case 20: case 21: case 22: case 23: case 25: case 26: case 28: case 29: case 33: return true;
    default: return false;
  }
}

}  // namespace

// The span points into a constant table with static storage, so it stays valid for the whole run.
std::span<const Transition> transitions() { return table; }

// Needs an exact match, case included, and returns null for an unknown id. The pointer refers to
// the table's own row, so the caller must not free it.
const Transition* describe(std::string_view id) {
  if (!id_length(id.size())) return nullptr;
  for (const Transition& t : table) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

}  // namespace te_transitions::schema
