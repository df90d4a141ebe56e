/*
 * Turns a transition request from the timeline into a graph node that draws or mixes it. video()
 * and audio() take the same path: find the schema row and check its medium, read the two easings,
 * find the builder for the id and let it make the kernel, with any parameters of its own. A
 * parameter comes from the document or, where absent there, from the row's default. Refusals
 * travel as return values and the first one ends the build, so the order of reading decides which
 * fault is reported.
 */
#include "te_factory/transitions.hpp"

#include <limits>

#include <fmt/format.h>
#include <te_graph/adapt.hpp>
#include <te_image/progress_map.hpp>
#include <te_image/resample.hpp>
#include <te_image/still.hpp>
#include <te_transitions/crossfade.hpp>
#include <te_transitions/dip.hpp>
#include <te_transitions/dissolve.hpp>
#include <te_transitions/slide.hpp>

#include "te_factory/effects.hpp"

namespace te_factory::transitions {

using te_timeline::param::AnimatedValue;
using te_timeline::param::Value;
using te_timeline::param::ValueKind;
namespace fail = error::fail;

namespace {

// These complete the message about a refused parameter by saying what was expected, as the nouns
// passed in further down do.
constexpr std::string_view undescribed = "opisanym w schemacie przejścia";
constexpr std::string_view one_value = "jedną wartością, bez klatek kluczowych";

error::FactoryError refused(const Transition& row, std::string_view name, std::string_view expected) {
  return fail::ParameterType{std::string(row.id), std::string(name), std::string(expected)};
}

// The default first (its absence is the descriptor's fault), then the first entry of the name.
template <class Out, class Default, class Convert>
Read<Out> read(const ParamMap& params, const Transition& row, std::string_view name,
               const std::optional<Default>& fallback, Convert&& convert) {
  // Comes before the look at the document, so a name without a default in the row is refused even
  // when the document gives it a value.
  if (!fallback) return std::unexpected(refused(row, name, undescribed));
  const AnimatedValue* v = effects::find(params, name);
  if (!v) return Out(*fallback);
  // Converts document values only; a default has been returned by now.
  return convert(*v);
}

// A static value of alternative I, or the refusal naming a curve or another kind.
template <std::size_t I>
Read<std::variant_alternative_t<I, Value::Data>> fixed(const AnimatedValue& v, const Transition& row,
                                                       std::string_view name, std::string_view kind_text) {
  // Null means a curve. Values read this way are used once, when the node is built, so keyframes
  // are refused and not sampled.
  const Value* s = v.static_value();
  if (!s) return std::unexpected(refused(row, name, one_value));
  // The alternative must match exactly, with no conversion between kinds: a value of alternative 1
  // where 2 is wanted is refused. The test also keeps std::get from throwing.
  if (s->data.index() != I) return std::unexpected(refused(row, name, kind_text));
  return std::get<I>(s->data);
}

// Translates a kernel's refusal into a factory error. Whatever is neither a version nor a map-size
// refusal is reported as zero length, so a new alternative in TransitionRefused would need its own
// branch here.
error::FactoryError from_refusal(const te_transitions::refused::TransitionRefused& r, std::string_view kind) {
  if (const auto* v = std::get_if<te_fx::kernel::VersionRefused>(&r))
    return fail::TransitionVersion{std::string(kind), v->given, v->supported};
  if (std::holds_alternative<te_transitions::refused::MapSize>(r)) return fail::Unsupported{error::map_size};
  return fail::Unsupported{error::zero_length};
}

// For kernels that are complete after make(). Slides and wipes do not come through here, because
// they still have an inversion to set before the kernel becomes const.
template <class Kernel>
Read<te_graph::node::VideoNodeRef> node(std::expected<Kernel, te_transitions::refused::TransitionRefused> k,
                                        std::string_view kind) {
  if (!k) return std::unexpected(from_refusal(k.error(), kind));
  return te_graph::adapt::from_kernel(std::make_shared<const Kernel>(std::move(*k)));
}

// The crossfade as a two-input sound node: input 0 outgoing, input 1 incoming.
class CrossfadeNode final : public te_graph::node::AudioNode {
 public:
  explicit CrossfadeNode(te_transitions::crossfade::Crossfade c) : c_(std::move(c)) {}
  std::string debug() const override {
    return fmt::format("Crossfade {{ id: {}, first: {}, length: {} }}", c_.id().to_string(), c_.first(), c_.length());
  }
  te_types::id::NodeId id() const override { return c_.id(); }
  std::string_view kind_name() const override { return c_.kind_name(); }
  // Identity and fingerprint are the kernel's own; the wrapper adds nothing to them.
  te_types::fingerprint::Fingerprinter& fingerprint(te_types::fingerprint::Fingerprinter& fp) const override {
    c_.fingerprint(fp);
    return fp;
  }
  std::uint32_t input_count() const override { return 2; }
  te_types::channels::ChannelLayout channels() const override { return c_.channels(); }
  te_types::channels::ChannelLayout accepts() const override { return c_.accepts(); }
  std::expected<te_audio::block::AudioBlock, te_graph::error::GraphError> process(
      const te_graph::node::ProcessContext& ctx) const override {
    // Both inputs are indexed below, so a node wired with fewer is refused first.
    if (ctx.inputs.size() < 2) return std::unexpected(te_graph::error::GraphError(te_graph::error::DanglingEdge{}));
    // The span carries the outgoing sound as the main input, and the incoming sound follows as the
    // second argument. Swapping them would reverse the fade.
    te_audio::effect::ProcessSpan span{ctx.inputs[0], ctx.pool, ctx.start, static_cast<std::size_t>(ctx.frames),
                                       ctx.time};
    auto out = c_.process(span, ctx.inputs[1]);
    if (!out) return std::unexpected(te_graph::error::GraphError(std::move(out.error())));
    return std::move(*out);
  }

 private:
  te_transitions::crossfade::Crossfade c_;
};

}  // namespace

// Separates two faults: an id the schema does not know, and a known id asked for in the wrong
// medium, where `word` names the medium wanted. video() and audio() call this before they read any
// parameter, since reading needs the row for its defaults.
Read<const Transition*> described(std::string_view kind, Medium wanted, std::string_view word) {
  const Transition* row = te_transitions::schema::describe(kind);
  if (!row) return std::unexpected(fail::UnknownTransition{std::string(kind)});
  if (row->medium != wanted) return std::unexpected(fail::TransitionKind{std::string(kind), std::string(word)});
  return row;
}

// The number given to fixed is a position in Value::Data: 0 for toggles, 1 for whole numbers, 2
// for numbers. Reordering that variant would break these reads.
Read<double> fixed_scalar(const ParamMap& params, const Transition& row, std::string_view name) {
  return read<double>(params, row, name, row.default_scalar(name),
                      [&](const AnimatedValue& v) { return fixed<2>(v, row, name, "liczbą"); });
}

// An animated parameter: the document's value converted by `convert`, or the table's default.
template <class T, class Convert>
Read<Animated<T>> moving(const ParamMap& params, const Transition& row, std::string_view name,
                         const std::optional<T>& given_default, Convert convert, std::string_view noun) {
  // A default becomes a constant animated value, so builders handle one type whether or not the
  // parameter moves. With no default this stays empty, and read() refuses.
  std::optional<Animated<T>> fallback;
  if (given_default) fallback = Animated<T>::fixed(*given_default);
  return read<Animated<T>>(params, row, name, fallback, [&](const AnimatedValue& v) -> Read<Animated<T>> {
    // An empty result from the converter becomes a refusal naming the expected noun.
    if (auto r = convert(v)) return std::move(*r);
    return std::unexpected(refused(row, name, noun));
  });
}

Read<Animated<double>> moving_scalar(const ParamMap& params, const Transition& row, std::string_view name) {
  return moving<double>(params, row, name, row.default_scalar(name),
                        [](const AnimatedValue& v) { return effects::numbers(v); }, "liczbą");
}

Read<Animated<Point2>> moving_vec2(const ParamMap& params, const Transition& row, std::string_view name) {
  return moving<Point2>(params, row, name, row.default_vec2(name),
                        [](const AnimatedValue& v) { return effects::pairs(v); }, "parą liczb");
}

Read<Animated<Rgba>> colour(const ParamMap& params, const Transition& row, std::string_view name) {
  return moving<Rgba>(params, row, name, row.default_colour(name),
                      [](const AnimatedValue& v) { return effects::colours(v); }, "kolorem");
}

// Counts out of range are brought into range, not refused: 1, 0 and -5 give 1, and 5,000,000,000
// gives 4,294,967,295. The result is therefore never 0.
Read<std::uint32_t> count(const ParamMap& params, const Transition& row, std::string_view name) {
  auto n = read<std::int64_t>(params, row, name, row.default_integer(name),
                              [&](const AnimatedValue& v) { return fixed<1>(v, row, name, "liczbą całkowitą"); });
  if (!n) return std::unexpected(std::move(n.error()));
  if (*n < 2) return 1u;
  if (*n > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(*n);
}

Read<bool> toggle(const ParamMap& params, const Transition& row, std::string_view name) {
  return read<bool>(params, row, name, te_fx::schema::default_bool(row.params, name),
                    [&](const AnimatedValue& v) { return fixed<0>(v, row, name, "prawdą albo fałszem"); });
}

// Makes a wipe pattern from a picture asset: locate it, read the bytes, decode, scale to the
// output size, then turn brightness into progress. This happens once, while the node is built, so
// a broken map stops the build and not the playback.
Read<te_transitions::wipe::Pattern> luma(const ParamMap& params, const Transition& row,
                                         const te_timeline::compile::Assets& assets, const open::OpenMedia& opener,
                                         const te_image::pool::FramePool& frames, std::uint32_t width,
                                         std::uint32_t height) {
  auto located = effects::locate(params, row.id, row.params, "map",
                                 "ustawiony — przejście z mapą bez mapy nie ma kształtu", assets);
  if (!located) return std::unexpected(std::move(located.error()));
  const auto hash = located->asset->content;
  // Faults in the picture itself carry the asset's hash, so the message can tell which asset is
  // meant.
  auto bad = [&](std::string message) -> error::FactoryError {
    return fail::Asset{"map", located->hash, std::move(message)};
  };
  auto bytes = effects::read_located(*located, "map", opener);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto still = te_image::still::decode(*bytes, frames, te_time::time::RationalTime{});
  if (!still) return std::unexpected(bad(still.error().text()));
  // Scaled to the size of the output frame, so that the map and the frame share the same pixel
  // grid.
  auto scaled = te_image::resample::scale(still->frame, width, height, te_image::resample::Resampler::CatmullRom, frames);
  if (!scaled) return std::unexpected(bad(scaled.error().display()));
  // Read after decoding and scaling: a broken picture is reported before a bad "invert".
  auto invert = toggle(params, row, "invert");
  if (!invert) return std::unexpected(std::move(invert.error()));
  // The inversion is worked into the map here. The flag also travels in the pattern, next to the
  // content hash.
  auto map = te_image::progress_map::ProgressMap::from_luma(*scaled, *invert);
  if (!map) return std::unexpected(bad(map.error().display()));
  return te_transitions::wipe::Pattern{te_transitions::wipe::pattern::Luma{
      std::make_shared<const te_image::progress_map::ProgressMap>(std::move(*map)), hash, *invert}};
}

namespace {

using te_graph::node::VideoNodeRef;
using te_transitions::wipe::Metric;
namespace pat = te_transitions::wipe::pattern;

Read<VideoNodeRef> build_dissolve(const Picture& p) {
  return node(te_transitions::dissolve::Dissolve::make(p.id, p.version, p.span, p.ease_in, p.ease_out, p.width,
                                                       p.height, p.format, p.blend),
              p.row.id);
}

// The colour may be animated, but the midpoint is a single number and keyframes on it are refused.
Read<VideoNodeRef> build_dip(const Picture& p) {
  auto c = colour(p.params, p.row, "colour");
  if (!c) return std::unexpected(std::move(c.error()));
  auto mid = fixed_scalar(p.params, p.row, "midpoint");
  if (!mid) return std::unexpected(std::move(mid.error()));
  return node(te_transitions::dip::Dip::make(p.id, p.version, p.span, std::move(*c), p.ease_in, p.ease_out, *mid,
                                             p.width, p.height, p.format, p.blend),
              p.row.id);
}

// Slide and push share this code. M picks between them at compile time, which gives each table row
// a plain function to point to.
template <te_transitions::slide::Motion M>
Read<VideoNodeRef> build_slide(const Picture& p) {
  auto angle = moving_scalar(p.params, p.row, "angle");
  if (!angle) return std::unexpected(std::move(angle.error()));
  auto s = te_transitions::slide::Slide::make(p.id, p.version, p.span, M, p.ease_in, p.ease_out, std::move(*angle),
                                              p.width, p.height, p.format);
  if (!s) return std::unexpected(from_refusal(s.error(), p.row.id));
  // Read after the node is built: a bad "invert" discards it.
  auto invert = toggle(p.params, p.row, "invert");
  if (!invert) return std::unexpected(std::move(invert.error()));
  return te_graph::adapt::from_kernel(
      std::make_shared<const te_transitions::slide::Slide>(std::move(*s).with_invert(*invert)));
}

// Shared end of the wipe family. The pattern is already built here, so a bad "softness" is
// reported after a bad angle, centre or map.
Read<VideoNodeRef> wiped(const Picture& p, te_transitions::wipe::Pattern pattern, bool invert) {
  auto softness = fixed_scalar(p.params, p.row, "softness");
  if (!softness) return std::unexpected(std::move(softness.error()));
  auto k = te_transitions::wipe::Wipe::make(p.id, p.version, p.span, std::move(pattern), p.ease_in, p.ease_out,
                                            *softness, p.width, p.height, p.format, p.blend);
  if (!k) return std::unexpected(from_refusal(k.error(), p.row.id));
  return te_graph::adapt::from_kernel(std::make_shared<const te_transitions::wipe::Wipe>(std::move(*k).with_invert(invert)));
}

// The wipe family reads "invert" before the pattern's own parameters.
template <class Shape>
Read<VideoNodeRef> build_wipe(const Picture& p, Shape&& shape) {
  auto invert = toggle(p.params, p.row, "invert");
  if (!invert) return std::unexpected(std::move(invert.error()));
  auto pattern = shape();
  if (!pattern) return std::unexpected(std::move(pattern.error()));
  return wiped(p, std::move(*pattern), *invert);
}

Read<te_transitions::wipe::Pattern> angled_linear(const Picture& p) {
  auto angle = moving_scalar(p.params, p.row, "angle");
  if (!angle) return std::unexpected(std::move(angle.error()));
  return te_transitions::wipe::Pattern{pat::Linear{std::move(*angle)}};
}

// The metric decides the outline, the points equally far from the centre: Euclidean gives a
// circle, Chebyshev a square, Manhattan a diamond. From the centre, the point (3, 4) lies at 5, 4
// and 7.
template <Metric M>
Read<VideoNodeRef> build_iris(const Picture& p) {
  return build_wipe(p, [&]() -> Read<te_transitions::wipe::Pattern> {
    auto centre = moving_vec2(p.params, p.row, "centre");
    if (!centre) return std::unexpected(std::move(centre.error()));
    return te_transitions::wipe::Pattern{pat::Iris{M, std::move(*centre)}};
  });
}

Read<VideoNodeRef> build_linear(const Picture& p) {
  return build_wipe(p, [&] { return angled_linear(p); });
}

Read<VideoNodeRef> build_barn(const Picture& p) {
  return build_wipe(p, [&]() -> Read<te_transitions::wipe::Pattern> {
    auto angle = moving_scalar(p.params, p.row, "angle");
    if (!angle) return std::unexpected(std::move(angle.error()));
    return te_transitions::wipe::Pattern{pat::Barn{std::move(*angle)}};
  });
}

// The angle may change during the transition; the number of blinds cannot, because count() refuses
// keyframes.
Read<VideoNodeRef> build_blinds(const Picture& p) {
  return build_wipe(p, [&]() -> Read<te_transitions::wipe::Pattern> {
    auto angle = moving_scalar(p.params, p.row, "angle");
    if (!angle) return std::unexpected(std::move(angle.error()));
    auto n = count(p.params, p.row, "count");
    if (!n) return std::unexpected(std::move(n.error()));
    return te_transitions::wipe::Pattern{pat::Blinds{std::move(*angle), *n}};
  });
}

Read<VideoNodeRef> build_clock(const Picture& p) {
  return build_wipe(p, [&]() -> Read<te_transitions::wipe::Pattern> {
    auto centre = moving_vec2(p.params, p.row, "centre");
    if (!centre) return std::unexpected(std::move(centre.error()));
    auto start = moving_scalar(p.params, p.row, "start_angle");
    if (!start) return std::unexpected(std::move(start.error()));
    return te_transitions::wipe::Pattern{pat::Clock{std::move(*centre), std::move(*start)}};
  });
}

// The map holds the inversion, so the node's own flag stays off.
Read<VideoNodeRef> build_luma(const Picture& p) {
  // Does not go through build_wipe, since luma() reads "invert" itself, after the map. A bad map
  // is thus the first fault reported.
  auto pattern = luma(p.params, p.row, p.assets, p.opener, p.frames, p.width, p.height);
  if (!pattern) return std::unexpected(std::move(pattern.error()));
  return wiped(p, std::move(*pattern), false);
}

// The fade shape follows from the transition's id alone; no parameter can change it.
Read<te_graph::node::AudioNodeRef> build_crossfade(const Sound& s, te_audio::mix::FadeShape shape) {
  auto c = te_transitions::crossfade::Crossfade::make(s.id, s.version, s.span, shape, s.ease_in, s.ease_out,
                                                      s.channels, te_time::sample_rate::SampleRate{s.rate});
  if (!c) return std::unexpected(from_refusal(c.error(), s.row.id));
  return std::make_shared<const CrossfadeNode>(std::move(*c));
}

Read<te_graph::node::AudioNodeRef> build_equal_power(const Sound& s) {
  return build_crossfade(s, te_audio::mix::FadeShape::EqualPower);
}
Read<te_graph::node::AudioNodeRef> build_linear_fade(const Sound& s) {
  return build_crossfade(s, te_audio::mix::FadeShape::Linear);
}

// Binds each id to the function that makes its node. A row fills one of the two pointers, picture
// or sound, and leaves the other null, which is what video() and audio() test. A new transition
// needs a row here and one in the schema, with the same id and a matching medium, because
// described() consults the schema before this table is searched.
constexpr Builder table[] = {
    {"talvo.transition.dissolve", build_dissolve, nullptr},
    {"talvo.transition.dip", build_dip, nullptr},
    {"talvo.transition.wipe", build_linear, nullptr},
    {"talvo.transition.iris_circle", build_iris<Metric::Euclidean>, nullptr},
    {"talvo.transition.iris_box", build_iris<Metric::Chebyshev>, nullptr},
    {"talvo.transition.iris_diamond", build_iris<Metric::Manhattan>, nullptr},
    {"talvo.transition.blinds", build_blinds, nullptr},
    {"talvo.transition.clock", build_clock, nullptr},
    {"talvo.transition.barn", build_barn, nullptr},
    {"talvo.transition.luma_map", build_luma, nullptr},
    {"talvo.transition.slide", build_slide<te_transitions::slide::Motion::Slide>, nullptr},
    {"talvo.transition.push", build_slide<te_transitions::slide::Motion::Push>, nullptr},
    {"talvo.transition.crossfade", nullptr, build_equal_power},
    {"talvo.transition.crossfade_linear", nullptr, build_linear_fade},
};

}  // namespace

// A view of static storage, valid for the life of the program.
std::span<const Builder> builders() { return table; }

// A plain scan is enough for a table this short, searched once per transition built. Null means
// that the id has no row.
const Builder* builder(std::string_view id) {
  for (const auto& b : table)
    if (b.id == id) return &b;
  return nullptr;
}

Read<VideoNodeRef> video(const te_timeline::compile::VideoTransitionRequest& request, const open::OpenMedia& opener,
                         const te_image::pool::FramePool& frames) {
  const std::string& kind = request.kind.str();
  auto row = described(kind, Medium::Video, "obrazu");
  if (!row) return std::unexpected(std::move(row.error()));
  const Transition& r = **row;
  // Easings are read before the builder is looked up, so a bad easing is reported even for an id
  // that has no builder.
  auto ease_in = fixed_scalar(request.params, r, "ease_in");
  if (!ease_in) return std::unexpected(std::move(ease_in.error()));
  auto ease_out = fixed_scalar(request.params, r, "ease_out");
  if (!ease_out) return std::unexpected(std::move(ease_out.error()));
  const Builder* b = builder(kind);
  // Reached when the schema describes an id that the table cannot build as a picture. It is
  // reported like an unknown id, and a null function is not called.
  if (!b || !b->picture) return std::unexpected(fail::UnknownTransition{kind});
  // The request has to carry a profile: the output size and the blend space are read through it.
  const auto& profile = *request.profile;
  return b->picture(Picture{r, request.params, request.assets, opener, frames, request.identity, request.version,
                            {request.join.start, request.join.duration}, *ease_in, *ease_out, profile.size.width,
                            profile.size.height, request.format, profile.blend_space});
}

// Follows video() without an opener, frame pool or assets, since a crossfade loads nothing while
// it is built. The easings are the only parameters read, and others in the request have no effect.
Read<te_graph::node::AudioNodeRef> audio(const te_timeline::compile::AudioTransitionRequest& request) {
  const std::string& kind = request.kind.str();
  auto row = described(kind, Medium::Audio, "dźwięku");
  if (!row) return std::unexpected(std::move(row.error()));
  const Transition& r = **row;
  auto ease_in = fixed_scalar(request.params, r, "ease_in");
  if (!ease_in) return std::unexpected(std::move(ease_in.error()));
  auto ease_out = fixed_scalar(request.params, r, "ease_out");
  if (!ease_out) return std::unexpected(std::move(ease_out.error()));
  const Builder* b = builder(kind);
  if (!b || !b->sound) return std::unexpected(fail::UnknownTransition{kind});
  return b->sound(Sound{r, request.identity, request.version, {request.join.start, request.join.duration}, *ease_in,
                        *ease_out, request.channels, request.profile->sample_rate});
}

}  // namespace te_factory::transitions
