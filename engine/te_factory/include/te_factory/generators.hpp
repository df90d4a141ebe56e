#pragma once
// Generator clips (titles, timecodes, burned-in subtitles) as picture nodes: every parameter read
// against the generator's catalogue row, the text look and motion built from them, and the
// subtitle file read from the project's assets and parsed once.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <te_fx/generators/steps.hpp>
#include <te_fx/schema.hpp>
#include <te_graph/node.hpp>
#include <te_text/fonts.hpp>
#include <te_text/layout.hpp>
#include <te_timeline/compile/records.hpp>
#include <te_timeline/generator.hpp>
#include <te_time/range.hpp>

#include "te_factory/error.hpp"
#include "te_factory/open.hpp"

namespace te_factory::generators {

using te_fx::schema::Generator;
using te_image::generator::Rgba;
using te_timeline::param::ParamMap;
using te_timeline::param::Value;
using te_types::anim::Animated;
using te_types::anim::Point2;

template <class T>
using Read = std::expected<T, error::FactoryError>;

// The static value set for the parameter; none when it is absent or keyframed.
const Value* fixed(const ParamMap& params, std::string_view name);

// The fixed readers: a keyframed value gives the row's default like an absent one.
Read<bool> fixed_bool(const ParamMap& params, const Generator& row, std::string_view name);
Read<double> fixed_scalar(const ParamMap& params, const Generator& row, std::string_view name);
Read<Point2> fixed_vec2(const ParamMap& params, const Generator& row, std::string_view name);
Read<Rgba> colour(const ParamMap& params, const Generator& row, std::string_view name);
Read<std::string> words(const ParamMap& params, const Generator& row, std::string_view name);
// The moving readers keep a curve as it is.
Read<Animated<double>> moving_scalar(const ParamMap& params, const Generator& row, std::string_view name);
Read<Animated<Point2>> moving_vec2(const ParamMap& params, const Generator& row, std::string_view name);

// The weight of a font as read: NaN gives 400, else rounded half away from zero into 1..1000.
std::uint16_t weight_of(double value);

// The text look with an empty text.
Read<te_text::layout::TextSpec> look(const ParamMap& params, const Generator& row, std::string_view id);
Read<te_fx::generators::Motion> motion(const ParamMap& params, const Generator& row);
error::FactoryError refusal(const te_fx::generators::GeneratorRefused& refused, std::string_view id);

// What the builder draws on.
struct Canvas {
  te_time::range::TimeRange range;  // the clip's span on the timeline
  std::int64_t rate_num = 25, rate_den = 1;
  std::uint32_t width = 0, height = 0;
};

Read<te_graph::node::VideoNodeRef> video(te_types::id::NodeId id, const te_timeline::generator::Generator& generator,
                                         const Canvas& canvas, te_text::fonts::SharedCatalogue fonts,
                                         const te_timeline::compile::Assets& assets, const open::OpenMedia& opener);

}  // namespace te_factory::generators
