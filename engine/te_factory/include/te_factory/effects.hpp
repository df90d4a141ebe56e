#pragma once
// The parameter readers: one parameter of an effect instance as the typed value a node takes.
// A missing parameter is the catalogue default, a value of another kind ParameterType; nothing
// is clamped or converted and animated values stay animated.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include <te_fx/schema.hpp>
#include <te_image/generator.hpp>
#include <te_image/lut.hpp>
#include <te_timeline/compile/records.hpp>
#include <te_timeline/effect.hpp>
#include <te_timeline/param.hpp>
#include <te_types/anim.hpp>

#include "te_factory/error.hpp"
#include "te_factory/open.hpp"

namespace te_factory::effects {

using te_fx::schema::Effect;
using te_image::generator::Rgba;
using te_timeline::effect::EffectInstance;
using te_timeline::param::AnimatedValue;
using te_timeline::param::ParamMap;
using te_types::anim::Animated;
using te_types::anim::Point2;
using te_types::anim::Point3;

template <class T>
using Read = std::expected<T, error::FactoryError>;

// The converters: a static value of the kind, or a curve whose every keyframe holds the kind;
// anything else is none.
std::optional<Animated<double>> numbers(const AnimatedValue& value);
std::optional<Animated<Point2>> pairs(const AnimatedValue& value);
std::optional<Animated<Point3>> triples(const AnimatedValue& value);
std::optional<Animated<Rgba>> colours(const AnimatedValue& value);

// The first entry of that name, compared byte for byte.
const AnimatedValue* find(const ParamMap& params, std::string_view name);

Read<Animated<double>> scalar(const EffectInstance& instance, const Effect& entry, std::string_view name);
Read<double> fixed_scalar(const EffectInstance& instance, const Effect& entry, std::string_view name);
Read<Animated<Point2>> vec2(const EffectInstance& instance, const Effect& entry, std::string_view name);
Read<Animated<Point3>> vec3(const EffectInstance& instance, const Effect& entry, std::string_view name);
Read<Animated<Rgba>> colour(const EffectInstance& instance, const Effect& entry, std::string_view name);
Read<bool> fixed_bool(const EffectInstance& instance, const Effect& entry, std::string_view name);
Read<std::vector<Point2>> points(const EffectInstance& instance, const Effect& entry, std::string_view name);
Read<std::string> words(const EffectInstance& instance, const Effect& entry, std::string_view name);
// Four scalars in the order named; the first failure stops the reading.
Read<std::array<Animated<double>, 4>> bands(const EffectInstance& instance, const Effect& entry,
                                            const std::array<std::string_view, 4>& names);

// The capability an effect lacks when its stored analysis cannot be used.
error::FactoryError no_pass();

// The bytes of a project asset an effect or transition parameter names, with the asset's hash:
// set (else `unset`), one static asset value, in the project, of an extension its descriptor
// accepts (compared byte for byte), and read through the opener under the asset ceiling.
struct AssetBytes {
  std::vector<std::uint8_t> bytes;
  te_types::content::ContentHash hash;
  std::string hash_text;
};
Read<AssetBytes> asset_bytes(const ParamMap& params, std::string_view owner, te_fx::schema::Params descriptors,
                             std::string_view name, std::string_view unset,
                             const te_timeline::compile::Assets& assets, const open::OpenMedia& opener);

// The 3D LUT of the "lut" parameter, shared, with the asset it came from.
struct Table {
  std::shared_ptr<const te_image::lut::Lut3d> lut;
  te_types::content::ContentHash asset;
};
Read<Table> table(const EffectInstance& instance, const Effect& entry, const te_timeline::compile::Assets& assets,
                  const open::OpenMedia& opener);

}  // namespace te_factory::effects
