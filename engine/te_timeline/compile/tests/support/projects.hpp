/*
 * Starts from an empty project and grows it by numbered calls: media goes into the pool, sequences
 * into the project, tracks into a sequence and clips into a track. Each number becomes an id, so a
 * caller can name an object again without storing what the helper returned. Effects and
 * transitions are only built and handed back, and the caller puts them in place. Times default to
 * a rate of 25.
 */
#pragma once
// Small projects built in code for the compiler's tests, its benchmark and the dump tool.
#include <cstdint>
#include <string>

#include "te_timeline/model.hpp"

namespace te_timeline::compile::testing {

using te_time::range::TimeRange;
using te_time::rational::Rational;
using te_time::time::RationalTime;

inline RationalTime at(std::int64_t ticks, std::int64_t rate = 25) { return RationalTime{ticks, Rational::constant(rate, 1)}; }
// The second number is a length, not an end: span(10, 5) starts at tick 10 and lasts 5 ticks.
inline TimeRange span(std::int64_t start, std::int64_t dur, std::int64_t rate = 25) {
  return TimeRange{at(start, rate), at(dur, rate)};
}

template <class Id>
Id id(std::uint64_t n) {
  // The high half is fixed and n is the low half, so the same n and Id type give the same id on
  // every run.
  return Id::from_ulid(te_types::id::Ulid{0x0100000000000000ULL, n});
}

// A project on a 32x18 canvas at 25 frames and 48 kHz with a stereo bus, and helpers that add
// sources, sequences, tracks, clips and effects by number.
struct Builder {
  model::Project p;

  Builder() {
    te_image::profile::Profile profile;
    profile.size = te_image::size::Size{32, 18};
    p = model::Project::make(profile, 7);
    // Must come after make, whose result replaces the whole project.
    p.revision = 3;
  }

  te_types::id::SourceId source(std::uint64_t n, std::uint32_t w = 32, std::uint32_t h = 18, std::int64_t frames = 1000,
                                bool video = true, std::uint16_t channels = 2) {
    const auto sid = id<te_types::id::SourceId>(n);
    source::Summary sum{at(frames), std::nullopt, std::nullopt};
    if (video) sum.video = source::VideoSummary{te_image::size::Size{w, h}, Rational::constant(25, 1)};
    // Zero channels leaves the audio summary empty; with video false as well, the source has
    // neither.
    if (channels) sum.audio = source::AudioSummary{48000, channels};
    auto path = *source::RelativePath::make("media/" + std::to_string(n) + ".mov");
    std::array<std::uint8_t, 32> digest{};
    // The low 16 bits of n make the digest differ between sources: 258 gives bytes 2 and 1.
    // Numbers 65536 apart, such as 1 and 65537, share a digest.
    digest[0] = static_cast<std::uint8_t>(n);
    digest[1] = static_cast<std::uint8_t>(n >> 8);
    (void)p.media_pool.admit(*source::Source::make(sid, {source::RootedLocator{source::RootName::project(), path}},
                                                   *te_types::content::ContentHash::make(digest), sum));
    return sid;
  }

  te_types::id::GeneratorId generator(std::uint64_t n) {
    const auto gid = id<te_types::id::GeneratorId>(n);
    (void)p.media_pool.admit_generator(
        *generator::Generator::make(gid, generator::GeneratorKind::Title, 1, param::ParamMap{}, 0));
    return gid;
  }

  model::Sequence& sequence(std::uint64_t n) {
    model::Sequence s;
    s.id = id<te_types::id::SequenceId>(n);
    p.sequences.push_back(std::move(s));
    // Refers to the stored element, not to the local s, which has been moved from.
    return p.sequences.back();
  }

  static model::Track& track(model::Sequence& s, std::uint64_t n, model::TrackKind kind = model::TrackKind::Video) {
    model::Track t;
    t.id = id<te_types::id::TrackId>(n);
    t.kind = kind;
    // Two channel bits, set whatever the track's kind.
    t.channels = te_types::channels::ChannelLayout::from_mask(0b11);
    s.tracks.push_back(std::move(t));
    return s.tracks.back();
  }

  // Appended in order; the caller keeps clips sorted and apart.
  static model::Clip& clip(model::Track& t, std::uint64_t n, model::MediaRef media, std::int64_t start,
                           std::int64_t dur, std::int64_t source_start = 0) {
    model::Clip c;
    c.id = id<te_types::id::ClipId>(n);
    c.source = media;
    c.timeline = span(start, dur);
    // The same length as the timeline range: start 100, dur 50 and source_start 20 place the clip
    // at ticks 100 to 150 and read 20 to 70.
    c.source_range = span(source_start, dur);
    t.clips.push_back(std::move(c));
    return t.clips.back();
  }

  static effect::EffectInstance effect(std::uint64_t n, bool enabled = true) {
    effect::EffectInstance e{id<te_types::id::EffectId>(n), *effect::EffectKindId::make("test.pass"), 1, enabled,
                             std::nullopt, {}, std::nullopt, 0};
    return e;
  }

  static model::Transition transition(model::JoinPartner from, model::JoinWay way, std::int64_t frames) {
    return model::Transition{*effect::EffectKindId::make("test.dissolve"), 1, from, way, at(frames), {}};
  }
};

}  // namespace te_timeline::compile::testing
