/*
 * Turns compile requests for sources, effects, transitions, masks and mixes into graph nodes, and
 * lists which schema ids have a builder behind them. A request goes either to a module function
 * that may refuse it or straight to a node constructor. Decode and Sound nodes share the opener,
 * index pool and readers held by the factory, and remember() puts known indexes and probes into
 * the same stores. Refusals from the build methods leave as CompileError, whatever module raised
 * them.
 */
#include "te_factory/lib.hpp"

#include <te_transitions/schema.hpp>

#include "te_factory/audio.hpp"
#include "te_factory/composite.hpp"
#include "te_factory/effects.hpp"
#include "te_factory/generators.hpp"
#include "te_factory/mask.hpp"
#include "te_factory/opacity.hpp"
#include "te_factory/transitions.hpp"

namespace te_factory {

namespace fail = error::fail;
using te_graph::node::AudioNodeRef;
using te_graph::node::VideoNodeRef;

namespace {

// Moves a built node through and converts a FactoryError to the CompileError that the build
// methods return, so they can hand on a module's result in one line.
template <class T>
compile::Made<T> made(std::expected<T, error::FactoryError> r) {
  if (!r) return std::unexpected(compile::CompileError::from(r.error()));
  return std::move(*r);
}
compile::CompileError refusal(error::FactoryError e) { return compile::CompileError::from(e); }

// Walks the effect, generator and transition schemas in that order. An id that the schema knows
// but no row serves is still listed, with the built flag false, so a caller can tell it from an
// unknown id, for which dispatched() gives null.
std::vector<Dispatch> build_dispatch() {
  std::vector<Dispatch> out;
  auto has_row = [](const auto& rows, std::string_view id) {
    for (const auto& r : rows)
      if (r.id == id) return true;
    return false;
  };
  for (const auto& e : te_fx::schema::effects()) {
    // The medium picks the table to search, so a sound effect whose id appears only among the
    // video rows counts as not built.
    const bool built = e.medium == te_fx::schema::Medium::Video ? has_row(effects::video_rows(), e.id)
                                                                : has_row(effects::sound_rows(), e.id);
    out.push_back({e.id, Family::Effect, e.medium, built});
  }
  // Every generator of the table has its node.
  for (const auto& g : te_fx::schema::generators())
    out.push_back({g.id, Family::Generator, te_fx::schema::Medium::Video, true});
  for (const auto& t : te_transitions::schema::transitions()) {
    const auto* b = transitions::builder(t.id);
    // A transition entry may carry just one of its two builders, so the pointer for this medium
    // has to be non-null as well. The entry is tested first because the lookup can yield null.
    const bool built = b && (t.medium == te_fx::schema::Medium::Video ? b->picture != nullptr : b->sound != nullptr);
    out.push_back({t.id, Family::Transition, t.medium, built});
  }
  return out;
}

}  // namespace

std::span<const Dispatch> dispatch() {
  // Built on first use under the language's thread-safe static initialisation and not changed
  // afterwards, so spans and pointers into it stay valid until the program shuts down.
  static const std::vector<Dispatch> table = build_dispatch();
  return table;
}

// Linear search for the first match. The result points into the static table, so the caller
// doesn't own it.
const Dispatch* dispatched(std::string_view id) {
  for (const auto& d : dispatch())
    if (d.id == id) return &d;
  return nullptr;
}

Factory::Factory(std::shared_ptr<const open::OpenMedia> opener)
    : opener_(std::move(opener)),
      frames_(frame_budget),
      pool_(std::make_shared<open::Pool>()),
      readers_(std::make_shared<open::Readers>()),
      probes_(std::make_shared<video::Probes>()),
      fonts_(std::make_shared<Fonts>()) {}

// Builds the system catalogue on the first call instead of in the constructor. Concurrent callers
// wait in call_once and then get the same catalogue; if the build throws, the flag stays unset and
// the next call tries again.
te_text::fonts::SharedCatalogue Factory::fonts() const {
  std::call_once(fonts_->once, [&] {
    fonts_->catalogue = te_text::fonts::FontCatalogue::system();
    fonts_->builds.fetch_add(1);
  });
  return fonts_->catalogue;
}

compile::Made<VideoNodeRef> Factory::overlay(te_types::id::NodeId id, const te_timeline::generator::Generator& generator,
                                             te_time::range::TimeRange timing, const te_image::profile::Profile& output,
                                             const compile::Assets& assets) const {
  // The frame rate is passed as numerator and denominator, so a rate such as 30000/1001 arrives
  // exact and not rounded to 29.97.
  const generators::Canvas canvas{timing, output.frame_rate.num(), output.frame_rate.den(), output.size.width,
                                  output.size.height};
  return made(generators::video(id, generator, canvas, fonts(), assets, *opener_));
}

// Tries the media kinds in turn: a media source becomes a Decode node, nested video a Nested node,
// and the rest must be a generator, since std::get throws on a different alternative. A new kind
// in VideoMedia needs its own branch before that last step.
compile::Made<VideoNodeRef> Factory::video_source(const compile::SourceRequest<compile::VideoMedia>& request) const {
  if (const auto* m = std::get_if<compile::MediaSource>(&request.media)) {
    auto d = video::Decode::make(request.identity, *m->source, video::Shared{opener_, pool_, readers_, probes_},
                                 request.retime, request.range, frames_);
    if (!d) return std::unexpected(refusal(std::move(d.error())));
    return VideoNodeRef(std::move(*d));
  }
  if (const auto* n = std::get_if<compile::NestedVideo>(&request.media)) {
    return std::make_shared<const video::Nested>(request.identity, n->id, n->graph, request.range, request.retime,
                                                 request.profile->frame_rate, request.seed, request.profile->size);
  }
  const auto& g = std::get<compile::GeneratorMedia>(request.media);
  const auto& profile = *request.profile;
  const generators::Canvas canvas{request.range, profile.frame_rate.num(), profile.frame_rate.den(), profile.size.width,
                                  profile.size.height};
  return made(generators::video(request.identity, *g.generator, canvas, fonts(), request.assets, *opener_));
}

compile::Made<VideoNodeRef> Factory::video_effect(const compile::EffectRequest& request) const {
  return made(effects::video(request, *opener_));
}

compile::Made<VideoNodeRef> Factory::video_transition(const compile::VideoTransitionRequest& request) const {
  return made(transitions::video(request, *opener_, frames_));
}

compile::Made<VideoNodeRef> Factory::video_opacity(const compile::VideoOpacityRequest& request) const {
  return std::make_shared<const opacity::Opacity>(request.identity, request.opacity, request.profile->size);
}

compile::Made<VideoNodeRef> Factory::video_matte(const compile::VideoMatteRequest& request) const {
  // The matte goes before the identity here, unlike the other nodes constructed directly in these
  // methods.
  return std::make_shared<const composite::Matted>(request.matte, request.identity, request.profile->size);
}

compile::Made<VideoNodeRef> Factory::video_clip_mask(const compile::VideoClipMaskRequest& request) const {
  return std::make_shared<const mask::ClipMask>(request.identity, mask::Selection::of(request.mask, request.profile->size));
}

compile::Made<VideoNodeRef> Factory::video_masked(const compile::VideoMaskedRequest& request) const {
  return std::make_shared<const mask::Masked>(request.identity, mask::Selection::of(request.mask, request.profile->size));
}

compile::Made<VideoNodeRef> Factory::video_composite(const compile::VideoCompositeRequest& request) const {
  return std::make_shared<const composite::Composite>(request.identity, request.inputs, request.blend,
                                                      request.profile->blend_space, request.opacity,
                                                      request.profile->size);
}

compile::Made<AudioNodeRef> Factory::audio_source(const compile::SourceRequest<compile::AudioMedia>& request) const {
  // Nested sound is refused before the std::get below, which would throw on that alternative.
  if (std::holds_alternative<compile::NestedAudio>(request.media))
    return std::unexpected(refusal(fail::Unsupported{audio::nested_sound}));
  const auto& m = std::get<compile::MediaSource>(request.media);
  return made(audio::Sound::make(request.identity, *m.source, audio::Shared{opener_, pool_, readers_}, request.range,
                                 request.retime, request.pitch_preserve, request.profile->sample_rate));
}

compile::Made<AudioNodeRef> Factory::audio_effect(const compile::EffectRequest& request) const {
  // A request without its own channel layout falls back to the bus of the profile.
  return made(effects::audio(request.identity, request.instance, request.channels.value_or(request.profile->bus),
                             request.profile->sample_rate));
}

compile::Made<AudioNodeRef> Factory::audio_transition(const compile::AudioTransitionRequest& request) const {
  return made(transitions::audio(request));
}

compile::Made<AudioNodeRef> Factory::audio_mix(const compile::AudioMixRequest& request) const {
  return std::make_shared<const audio::Mix>(request.identity, request.gains, request.level, request.inputs,
                                            request.profile->sample_rate, request.channels);
}

// An empty optional leaves its store untouched. The index vectors are moved into shared const
// storage, so their entries aren't copied here.
void Factory::remember(const te_types::id::SourceId& source, std::optional<std::vector<te_media::reader::Indexed>> video,
                       std::optional<std::vector<te_media::index::MediaIndex>> audio,
                       std::optional<video::Probe> probe) {
  if (probe) probes_->keep(source, *probe);
  if (video)
    pool_->keep_video(source, std::make_shared<const std::vector<te_media::reader::Indexed>>(std::move(*video)));
  if (audio)
    pool_->keep_audio(source, std::make_shared<const std::vector<te_media::index::MediaIndex>>(std::move(*audio)));
}

std::expected<std::vector<std::uint8_t>, te_media::stream::StreamError> Factory::asset_bytes(
    const te_timeline::source::Asset& asset) const {
  return open::read_asset(asset, *opener_);
}

}  // namespace te_factory
