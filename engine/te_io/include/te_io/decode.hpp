/*
 * Declares the reading half of the codec, which turns borrowed JSON cursors into model values. Two
 * things travel beside the cursor: Roots, a read-only list of media root names, and Residue, a
 * mutable reference shared down a nested read. A form without a Residue parameter has no channel
 * here for handing on unknown keys. Failure travels in the returned Result, except for
 * engine_version, which takes bare text and returns a version with no error path.
 */
#pragma once

// Readers of every JSON form: each takes a cursor (value and path) and gives
// the model value or the first IoError. Objects with an identity record their
// unknown keys in the residue of the load.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "te_image/colour.hpp"
#include "te_image/profile.hpp"
#include "te_image/size.hpp"
#include "te_io/document.hpp"
#include "te_io/error.hpp"
#include "te_io/json.hpp"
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
#include "te_timeline/text.hpp"
#include "te_timeline/version.hpp"
#include "te_types/anim.hpp"
#include "te_types/channels.hpp"
#include "te_types/content.hpp"
#include "te_types/id.hpp"

namespace te_io::decode {

using json::At;
using te_io::error::IoError;
using te_io::unknown::Residue;

using LoadPolicy = te_io::document::LoadPolicy;
using JournalWatermark = te_io::document::JournalWatermark;
using Roots = std::span<const te_timeline::source::RootName>;

// Fixes the error type for all the readers, so a nested reader's IoError can be passed up
// unchanged with the path it was raised at.
template <class T>
using Result = std::expected<T, IoError>;

using Pair = te_types::anim::Point2;
using Triple = te_types::anim::Point3;

// Value forms.
Result<te_time::rational::Rational> rational(const At& at);
Result<te_time::time::RationalTime> time(const At& at);
Result<te_time::range::TimeRange> range(const At& at);
Result<te_timeline::text::Text> text(const At& at);
// Two hex digits make one byte, so "0aff" stands for the two bytes 10 and 255. The limit has no
// default, which makes every caller choose a bound.
Result<std::vector<std::uint8_t>> unhex(const At& at, std::size_t limit);
Result<te_image::size::Size> size(const At& at);
Result<te_timeline::source::Orientation> orientation(const At& at);
Result<te_image::colour::ColourSpace> colour_space(const At& at);
Result<te_image::colour::WorkingSpace> working_space(const At& at);
Result<te_image::colour::BlendSpace> blend_space(const At& at);
Result<Pair> pair(const At& at);
Result<Triple> triple(const At& at);
Result<te_types::channels::ChannelLayout> channels(const At& at);
Result<te_timeline::model::MediaRef> media_ref(const At& at);
Result<te_timeline::effect::MissingCapability> missing(const At& at);
Result<bool> flag(const At& at);
Result<te_types::content::ContentHash> content_hash(const At& at);
// Id occurs only in the return type and can't be deduced, so callers spell it out, as in
// id<te_types::id::ClipId>(at). The body is not in this header, so each Id in use needs an
// explicit instantiation where the template is defined, or linking fails.
template <class Id>
Result<Id> id(const At& at);

// Keyframed values: T is double, Pair or te_timeline::param::Value.
template <class T>
Result<te_types::anim::Animated<T>> animated(const At& at);
Result<te_types::anim::Interp> interp(const At& at);

// Envelope pieces of the document.
te_timeline::version::EngineVersion engine_version(std::string_view text);
Result<JournalWatermark> watermark(const At& at);
Result<te_types::id::DeviceId> device(const At& at);

// Media pool.
Result<te_timeline::source::Source> source(const At& at, Roots roots, Residue& residue);
// Roots is a span and owns nothing: the vector behind it, such as LoadPolicy::roots, must outlive
// the call. A name outside that list has its own error case, UnknownRoot, which carries both path
// and name.
Result<te_timeline::source::SourceLocator> locator(const At& at, Roots roots);
Result<te_timeline::source::Asset> asset(const At& at, Roots roots, Residue& residue);
Result<te_timeline::source::Summary> summary(const At& at);
Result<te_timeline::source::SourceOverrides> overrides(const At& at);

// Generators, analyses, profile, workspace log.
Result<te_image::profile::Profile> profile(const At& at);
Result<te_timeline::model::WorkspaceChange> workspace_change(const At& at);
Result<te_timeline::generator::Generator> generator(const At& at, Residue& residue);
Result<te_timeline::analysis::AnalysisResult> analysis(const At& at);

// Masks.
Result<te_timeline::effect::EffectMask> effect_mask(const At& at);
Result<te_timeline::effect::MaskStep> mask_step(const At& at);

// Timeline objects.
Result<te_timeline::model::Sequence> sequence(const At& at, Residue& residue);
// The residue comes in by reference so that a track and the clips and effects inside it can record
// into the same object as the enclosing sequence.
Result<te_timeline::model::Track> track(const At& at, Residue& residue);
Result<te_timeline::model::Clip> clip(const At& at, Residue& residue);
Result<te_timeline::model::Marker> marker(const At& at, Residue& residue);
Result<te_timeline::model::Transition> transition(const At& at);
Result<te_timeline::model::TimeMap> time_map(const At& at);
Result<te_timeline::model::Matte> matte(const At& at);

// Effects and parameters.
Result<te_timeline::effect::EffectInstance> effect(const At& at, Residue& residue);
Result<te_timeline::effect::EffectStack> effects(const At& at, Residue& residue);
Result<te_timeline::param::ParamMap> params(const At& at);
Result<te_timeline::param::Value> param_value(const At& at);

}  // namespace te_io::decode
