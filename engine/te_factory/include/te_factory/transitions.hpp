#pragma once
// Transition nodes from a clip's transition: the row of the transition table, its parameters
// read with the table's defaults, and the kernel built from them.
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include <te_fx/schema.hpp>
#include <te_graph/node.hpp>
#include <te_image/pool.hpp>
#include <te_timeline/compile/records.hpp>
#include <te_timeline/param.hpp>
#include <te_transitions/schema.hpp>
#include <te_transitions/wipe.hpp>
#include <te_types/anim.hpp>

#include "te_factory/error.hpp"
#include "te_factory/open.hpp"

namespace te_factory::transitions {

using te_fx::schema::Medium;
using te_image::generator::Rgba;
using te_timeline::param::ParamMap;
using te_transitions::schema::Transition;
using te_types::anim::Animated;
using te_types::anim::Point2;

template <class T>
using Read = std::expected<T, error::FactoryError>;

// The row of the kind for the medium; the word ("obrazu", "dźwięku") names the medium wanted.
Read<const Transition*> described(std::string_view kind, Medium wanted, std::string_view word);

// Readers over a transition's parameters; a keyframed value where one fixed value is wanted is
// refused with "jedną wartością, bez klatek kluczowych".
Read<double> fixed_scalar(const ParamMap& params, const Transition& row, std::string_view name);
Read<Animated<double>> moving_scalar(const ParamMap& params, const Transition& row, std::string_view name);
Read<Animated<Point2>> moving_vec2(const ParamMap& params, const Transition& row, std::string_view name);
Read<Animated<Rgba>> colour(const ParamMap& params, const Transition& row, std::string_view name);
// Below 2 gives 1, above the largest u32 the largest u32.
Read<std::uint32_t> count(const ParamMap& params, const Transition& row, std::string_view name);
// The "invert" switch.
Read<bool> toggle(const ParamMap& params, const Transition& row, std::string_view name);
// The luma-map pattern: the "map" asset decoded, scaled to the frame and made a progress map,
// with "invert" baked in.
Read<te_transitions::wipe::Pattern> luma(const ParamMap& params, const Transition& row,
                                         const te_timeline::compile::Assets& assets, const open::OpenMedia& opener,
                                         const te_image::pool::FramePool& frames, std::uint32_t width,
                                         std::uint32_t height);

// What a builder gets: the row, the parameters, the easing already read, and the frame.
struct Picture {
  const Transition& row;
  const ParamMap& params;
  const te_timeline::compile::Assets& assets;
  const open::OpenMedia& opener;
  const te_image::pool::FramePool& frames;
  te_types::id::NodeId id;
  std::uint32_t version = 0;
  te_time::range::TimeRange span;
  double ease_in = 0, ease_out = 0;
  std::uint32_t width = 0, height = 0;
  te_image::format::PixelFormat format = te_image::format::PixelFormat::Rgba32F;
  te_image::colour::BlendSpace blend = te_image::colour::BlendSpace::Working;
};
struct Sound {
  const Transition& row;
  te_types::id::NodeId id;
  std::uint32_t version = 0;
  te_time::range::TimeRange span;
  double ease_in = 0, ease_out = 0;
  te_types::channels::ChannelLayout channels;
  std::uint32_t rate = 0;
};

// One row per transition id of the table, with the builder of its medium.
struct Builder {
  std::string_view id;
  Read<te_graph::node::VideoNodeRef> (*picture)(const Picture&) = nullptr;
  Read<te_graph::node::AudioNodeRef> (*sound)(const Sound&) = nullptr;
};
std::span<const Builder> builders();
const Builder* builder(std::string_view id);

Read<te_graph::node::VideoNodeRef> video(const te_timeline::compile::VideoTransitionRequest& request,
                                         const open::OpenMedia& opener, const te_image::pool::FramePool& frames);
Read<te_graph::node::AudioNodeRef> audio(const te_timeline::compile::AudioTransitionRequest& request);

}  // namespace te_factory::transitions
