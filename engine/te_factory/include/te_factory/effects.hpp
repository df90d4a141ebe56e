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
#include <span>

#include <te_fx/schema.hpp>
#include <te_graph/node.hpp>
#include <te_image/generator.hpp>
#include <te_image/lut.hpp>
#include <te_timeline/compile/records.hpp>
#include <te_timeline/effect.hpp>
#include <te_timeline/param.hpp>
#include <te_types/anim.hpp>
#include <te_types/channels.hpp>
#include <te_types/content.hpp>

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

// A project asset named by a static asset parameter and of an extension the descriptors let that
// parameter read; its bytes are not read yet. `owner` is the effect or generator id the errors
// name, `unset` the expected text when the parameter is missing.
struct Located {
  const te_timeline::source::Asset* asset = nullptr;
  std::string hash;  // "sha256:" and 64 hex digits
};
Read<Located> locate(const ParamMap& params, std::string_view owner, te_fx::schema::Params descriptors,
                     std::string_view name, std::string_view unset, const te_timeline::compile::Assets& assets);
// The located asset whole; a read failure is Asset for the parameter with the I/O text.
Read<std::vector<std::uint8_t>> read_located(const Located& located, std::string_view name,
                                             const open::OpenMedia& opener);

using Table = std::shared_ptr<const te_image::lut::Lut3d>;
struct Lut {
  Table table;
  te_types::content::ContentHash source;
};
// The "lut" parameter: a .cube asset of the project, parsed.
Read<Lut> table(const EffectInstance& instance, const Effect& entry, const te_timeline::compile::Assets& assets,
                const open::OpenMedia& opener);

struct Config {
  std::vector<std::uint8_t> bytes;
  te_types::content::ContentHash source;
};
// The "config" parameter of the colour-management effect: the asset's bytes, unparsed.
Read<Config> asset_bytes(const EffectInstance& instance, const Effect& entry,
                         const te_timeline::compile::Assets& assets, const open::OpenMedia& opener);
// The conversion from one named space of the config to another, with every file it needs read
// from the project's assets, baked into a 33-point lattice.
Read<Table> route(const EffectInstance& instance, const Config& config, std::string_view from, std::string_view to,
                  const te_timeline::compile::Assets& assets, const open::OpenMedia& opener);

// What a video effect builder gets: the request, its catalogue row and the factory's opener.
struct Video {
  const te_timeline::compile::EffectRequest& request;
  const Effect& entry;
  const open::OpenMedia& opener;

  const EffectInstance& instance() const { return request.instance; }
};
using VideoBuilder = Read<te_graph::node::VideoNodeRef> (*)(const Video&);

// What a sound effect builder gets.
struct Sound {
  te_types::id::NodeId id;
  const EffectInstance& instance;
  const Effect& entry;
  te_types::channels::ChannelLayout channels;
  std::uint32_t rate = 0;
};
using SoundBuilder = Read<te_graph::node::AudioNodeRef> (*)(const Sound&);

// One row per effect id this build makes, in catalogue reading order.
template <class Builder>
struct Row {
  std::string_view id;
  Builder build = nullptr;
};
std::span<const Row<VideoBuilder>> video_rows();
std::span<const Row<SoundBuilder>> sound_rows();

// The node of a picture effect instance; ids that are not picture effects are UnknownEffect.
Read<te_graph::node::VideoNodeRef> video(const te_timeline::compile::EffectRequest& request,
                                         const open::OpenMedia& opener);
// The node of a sound effect instance over that layout and rate; ids that are not sound effects
// are UnknownEffect.
Read<te_graph::node::AudioNodeRef> audio(te_types::id::NodeId id, const EffectInstance& instance,
                                         te_types::channels::ChannelLayout channels, std::uint32_t rate);

}  // namespace te_factory::effects
