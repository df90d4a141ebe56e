// The effect and font catalogue exports.

#include "te_ffi/catalog.hpp"

#include "te_engine.h"
#include "te_ffi/error.hpp"
#include "te_ffi/memory.hpp"
#include "te_text/fonts.hpp"
#include "te_transitions/schema.hpp"

#define TE_EXPORT extern "C" __attribute__((visibility("default")))

namespace te_ffi::catalog {

namespace {

namespace schema = te_fx::schema;
using nlohmann::json;

// Goes out as "abi" in the catalogue. engine.cpp and exports.cpp each hold their own copy of this
// number, so all three have to change together.
constexpr std::uint32_t abi = 12;

// The three numeric kinds share their limits and unit.
template <class Numeric>
void limits(json& out, const Numeric& n) {
  out["min"] = n.min;
  out["max"] = n.max;
  out["step"] = n.step;
  // A parameter without a unit has no "unit" key at all, rather than a null or an empty text.
  if (n.unit != schema::Unit::None) out["unit"] = schema::unit_text(n.unit);
}

json colour_default(const schema::Colour& c) {
  json out = json::array();
  // A colour without alpha gives three numbers even though a fourth can be read from the value, so
  // the length of "default" agrees with the "alpha" flag written beside it.
  const std::size_t n = c.alpha ? 4 : 3;
  for (std::size_t k = 0; k < n; ++k) out.push_back(static_cast<double>(c.value[k]));
  return out;
}

json texts(std::span<const std::string_view> list) {
  json out = json::array();
  for (auto t : list) out.push_back(t);
  return out;
}

// The name key is the prefix joined to the id, so "blend." and "add" give "blend.add". The entries
// keep the order of the list, which is the order the caller receives.
json vocabulary(std::initializer_list<std::string_view> ids, std::string_view prefix) {
  json out = json::array();
  for (auto id : ids) out.push_back({{"id", id}, {"name_key", std::string(prefix) + std::string(id)}});
  return out;
}

json params_json(schema::Params params) {
  json out = json::array();
  for (const auto& p : params) out.push_back(param_json(p));
  return out;
}

}  // namespace

// Writes the keys shared by all kinds first, then lets the payload's type decide the rest. A
// payload type with no branch below still compiles and goes out with the shared keys only, so a
// new kind needs its own branch here.
json param_json(const schema::Param& param) {
  json out = json::object();
  out["id"] = param.id;
  out["type"] = schema::kind_text(param.kind());
  out["animatable"] = param.animatable;
  out["group"] = param.group;
  out["name_key"] = param.name_key;
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, schema::Scalar>) {
          limits(out, p);
          out["default"] = p.value;
        } else if constexpr (std::is_same_v<P, schema::Vec2> || std::is_same_v<P, schema::Vec3>) {
          limits(out, p);
          out["default"] = p.value;
        } else if constexpr (std::is_same_v<P, schema::Integer>) {
          // The integer limits are widened to double and the step is fixed at 1.0, so the three
          // numbers have the same JSON form as in the other numeric kinds. The default keeps its
          // own type.
          out["min"] = static_cast<double>(p.min);
          out["max"] = static_cast<double>(p.max);
          out["step"] = 1.0;
          out["default"] = p.value;
        } else if constexpr (std::is_same_v<P, schema::Colour>) {
          out["min"] = 0.0;
          out["max"] = 1.0;
          // Channels run from 0 to 1 and the step is one 8-bit level: 255 steps cover the range
          // and give 256 values.
          out["step"] = 1.0 / 255.0;
          out["alpha"] = p.alpha;
          out["default"] = colour_default(p);
        } else if constexpr (std::is_same_v<P, schema::Text>) {
          out["multiline"] = p.multiline;
          out["default"] = p.value;
        } else if constexpr (std::is_same_v<P, schema::Font>) {
          out["default"] = p.value;
        } else if constexpr (std::is_same_v<P, schema::Bool>) {
          out["default"] = p.value;
        } else if constexpr (std::is_same_v<P, schema::Asset>) {
          out["accepts"] = texts(p.accepts);
          // An explicit null keeps the "default" key present for a kind that has no default to
          // offer.
          out["default"] = nullptr;
        } else if constexpr (std::is_same_v<P, schema::Points>) {
          out["min_len"] = p.min_len;
          out["max_len"] = p.max_len;
          json points = json::array();
          // Each point becomes a two-element array, so (0, 1) is written as [0, 1] and not as an
          // object with named members.
          for (const auto& [x, y] : p.value) points.push_back(json::array({x, y}));
          out["default"] = std::move(points);
        } else if constexpr (std::is_same_v<P, schema::Choice>) {
          out["options"] = texts(p.options);
          out["default"] = p.value;
        }
      },
      param.payload);
  return out;
}

// Walks the three schema tables afresh on each call and adds the fixed vocabularies. An effect
// carries its own version, while transitions and generators are written with version 1. The JSON
// object sorts its keys, so the order of the assignments doesn't show in the output; the order
// inside the arrays does.
json catalogue_json() {
  json effects = json::array();
  for (const auto& e : schema::effects())
    effects.push_back({{"id", e.id},
                       {"version", e.version},
                       {"class", "cpu"},
                       {"medium", schema::medium_text(e.medium)},
                       {"name_key", e.name_key},
                       {"params", params_json(e.params)},
                       {"requires", texts(e.requires_)}});
  json transitions = json::array();
  for (const auto& t : te_transitions::schema::transitions())
    transitions.push_back({{"id", t.id},
                           {"version", 1},
                           {"class", "cpu"},
                           {"medium", schema::medium_text(t.medium)},
                           {"name_key", t.name_key},
                           {"params", params_json(t.params)}});
  json generators = json::array();
  for (const auto& g : schema::generators())
    generators.push_back({{"id", g.id}, {"version", 1}, {"name_key", g.name_key}, {"params", params_json(g.params)}});
  json out = json::object();
  out["abi"] = abi;
  out["effects"] = std::move(effects);
  out["transitions"] = std::move(transitions);
  out["generators"] = std::move(generators);
  // The menu order, not the engine's numbering of blend modes.
  out["blends"] = vocabulary({"normal", "add", "multiply", "screen", "darken", "lighten", "dodge", "burn", "overlay",
                              "hard_light", "soft_light", "difference", "exclusion"},
                             "blend.");
  out["join_partners"] = vocabulary({"previous", "underneath"}, "join_from.");
  out["join_ways"] = vocabulary({"in", "out"}, "join_way.");
  out["matte_kinds"] = vocabulary({"alpha", "luma"}, "matte_kind.");
  return out;
}

// Writes one entry for each face, without grouping: a family present in two weights appears twice
// under the same name. The generic names are listed even when there are no faces.
json fonts_json(const std::vector<te_text::fonts::FontIdentity>& faces) {
  json families = json::array();
  for (const auto& f : faces)
    families.push_back({{"family", f.family}, {"weight", f.weight}, {"style", f.italic() ? "italic" : "normal"}});
  json out = json::object();
  out["families"] = std::move(families);
  out["generic"] = json::array({"sans-serif", "serif", "monospace"});
  return out;
}

}  // namespace te_ffi::catalog

namespace {

// The text is complete before *out is written, so a failed dump leaves the caller's buffer as it
// was. The dump throws on a string that is not valid UTF-8, and that exception becomes
// TE_STATUS_INTERNAL here.
TeStatus hand(const nlohmann::json& value, TeBytes* out) {
  std::string text;
  try {
    text.reserve(128);
    text = value.dump();
  } catch (const nlohmann::json::exception&) {
    return te_ffi::error::note_with(TE_STATUS_INTERNAL, 0, 0, "catalog");
  }
  *out = te_ffi::memory::bytes_from(text);
  return TE_STATUS_OK;
}

}  // namespace

TE_EXPORT TeStatus te_effect_catalog(TeBytes* out) {
  return te_ffi::error::envelope("te_effect_catalog", [&]() -> TeStatus {
    // The null check sits inside the envelope, so a refusal is recorded under "out" as well as
    // returned.
    if (!out) return te_ffi::error::argument("out");
    return hand(te_ffi::catalog::catalogue_json(), out);
  });
}

TE_EXPORT TeStatus te_font_catalog(TeBytes* out) {
  return te_ffi::error::envelope("te_font_catalog", [&]() -> TeStatus {
    if (!out) return te_ffi::error::argument("out");
    // Built afresh: fonts installed since the last call appear.
    return hand(te_ffi::catalog::fonts_json(te_text::fonts::FontCatalogue::system()->faces()), out);
  });
}
