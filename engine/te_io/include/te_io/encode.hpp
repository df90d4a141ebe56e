#pragma once

// Writers of every JSON form. Objects are ordered maps, so members come out in
// ascending byte order whatever order they are added in. Objects with an
// identity put back the unknown keys kept for them in the residue.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "te_image/colour.hpp"
#include "te_image/profile.hpp"
#include "te_image/size.hpp"
#include "te_io/error.hpp"
#include "te_io/unknown.hpp"
#include "te_time/range.hpp"
#include "te_time/rational.hpp"
#include "te_time/time.hpp"
#include "te_timeline/analysis.hpp"
#include "te_timeline/effect.hpp"
#include "te_timeline/generator.hpp"
#include "te_timeline/model.hpp"
#include "te_timeline/param.hpp"
#include "te_timeline/source.hpp"
#include "te_types/anim.hpp"
#include "te_types/channels.hpp"

namespace te_io::encode {

using Value = nlohmann::json;
using te_io::error::IoError;
using te_io::unknown::Residue;
using Pair = te_types::anim::Point2;

template <class T>
using Result = std::expected<T, IoError>;

// Value forms.
Value rational(const te_time::rational::Rational& r);
Value time(const te_time::time::RationalTime& t);
Value range(const te_time::range::TimeRange& r);
// The token text; without a token, Invalid at "$" naming the field.
Result<Value> token(std::optional<std::string_view> word, std::string_view field);
Value hex(std::span<const std::uint8_t> bytes);
Value size(const te_image::size::Size& s);
Value orientation(const te_timeline::source::Orientation& o);
Value colour_space(const te_image::colour::ColourSpace& cs);
Value working_space(const te_image::colour::WorkingSpace& ws);
Value blend_space(te_image::colour::BlendSpace bs);
Value point(double x, double y);
Value channels(const te_types::channels::ChannelLayout& layout);
Value media_ref(const te_timeline::model::MediaRef& media);
Value missing(const te_timeline::effect::MissingCapability& m);

// Keyframed values.
Value interp(const te_types::anim::Interp& i);
template <class T>
Value animated(const te_types::anim::Animated<T>& a);

// Effects and parameters.
Value param_value(const te_timeline::param::Value& v);
Value params(const te_timeline::param::ParamMap& map);
Value effect(const te_timeline::effect::EffectInstance& fx, const Residue& residue);
Value effects(const te_timeline::effect::EffectStack& stack, const Residue& residue);
Value effect_mask(const std::optional<te_timeline::effect::EffectMask>& mask);

// Timeline objects.
Result<Value> sequence(const te_timeline::model::Sequence& s, const Residue& residue);
Result<Value> track(const te_timeline::model::Track& t, const Residue& residue);
Result<Value> clip(const te_timeline::model::Clip& c, const Residue& residue);
Value marker(const te_timeline::model::Marker& m, const Residue& residue);
Value transition(const std::optional<te_timeline::model::Transition>& t);
Value time_map(const te_timeline::model::TimeMap& m);
Value matte(const std::optional<te_timeline::model::Matte>& m);

// Media pool, generators, analyses, profile.
Value locator(const te_timeline::source::SourceLocator& l);
Value overrides(const te_timeline::source::SourceOverrides& o);
Value source(const te_timeline::source::Source& s, const Residue& residue);
Value asset(const te_timeline::source::Asset& a, const Residue& residue);
Value generator(const te_timeline::generator::Generator& g, const Residue& residue);
Value analysis(const te_timeline::analysis::AnalysisResult& a);
Value profile(const te_image::profile::Profile& p);
Value workspace_change(const te_timeline::model::WorkspaceChange& c);

}  // namespace te_io::encode
