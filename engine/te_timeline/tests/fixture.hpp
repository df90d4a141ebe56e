/*
 * Builds small, repeatable projects and values for the timeline tests. The short helpers make
 * times, ranges, ids, sources, clips and tracks, and Basic puts them together into a ready project
 * that a test then edits. unstamped and err help with checking the outcome. Several helpers
 * dereference results unchecked, so they must be given valid input.
 */
#pragma once
// Small projects built at test time.

#include <gtest/gtest.h>

#include "te_timeline/command.hpp"
#include "te_timeline/history.hpp"
#include "te_timeline/model.hpp"

namespace fx {

using namespace te_timeline;
using te_time::range::TimeRange;
using te_time::rational::Rational;
using te_time::time::RationalTime;
using te_types::id::ClipId;
using te_types::id::SequenceId;
using te_types::id::SourceId;
using te_types::id::TrackId;

inline RationalTime t(std::int64_t ticks, std::int64_t rate = 25) { return RationalTime{ticks, Rational::constant(rate, 1)}; }
// Takes a start and a length, not an end: r(4, 6) covers [4,10).
inline TimeRange r(std::int64_t start, std::int64_t dur, std::int64_t rate = 25) { return TimeRange{t(start, rate), t(dur, rate)}; }

inline text::Text txt(std::string s) { return *text::Text::make(std::move(s)); }

// The upper half is fixed and n fills the lower half, so the same number gives the same id in
// every run. Ids of different types may share a number.
template <class Id>
Id id(std::uint64_t n) {
    return Id::from_ulid(te_types::id::Ulid{0x0100000000000000ULL, n});
}

// Every source made here has the same path and the same default hash, so sources differ only by
// id, length and streams.
inline source::Source av_source(SourceId sid, std::int64_t frames, bool video = true, bool audio = true) {
    source::Summary sum{t(frames), std::nullopt, std::nullopt};
    if (video) sum.video = source::VideoSummary{te_image::size::Size{64, 64}, Rational::constant(25, 1)};
    if (audio) sum.audio = source::AudioSummary{48000, 2};
    auto path = *source::RelativePath::make("media/a.mov");
    return *source::Source::make(sid, {source::RootedLocator{source::RootName::project(), path}},
                                 te_types::content::ContentHash{}, sum);
}

inline model::Clip clip(ClipId cid, SourceId sid, std::int64_t start, std::int64_t dur, std::int64_t src_start = 0) {
    model::Clip c;
    c.id = cid;
    c.source = sid;
    c.timeline = r(start, dur);
    // The source range is as long as the place on the timeline, so the clip plays at normal speed.
    c.source_range = r(src_start, dur);
    return c;
}

inline model::Track track(TrackId tid, model::TrackKind kind = model::TrackKind::Video) {
    model::Track tr;
    tr.id = tid;
    tr.kind = kind;
    return tr;
}

// One sequence S1 with video track V1 (clips C1 [0,10) and C2 [20,30)) and audio track A1; source SRC of 1000 frames.
struct Basic {
    model::Project p = model::Project::make(te_image::profile::Profile{}, 7);
    SequenceId s1 = id<SequenceId>(1);
    TrackId v1 = id<TrackId>(1), a1 = id<TrackId>(2);
    ClipId c1 = id<ClipId>(1), c2 = id<ClipId>(2);
    SourceId src = id<SourceId>(1);

    // The members above are initialised before this body runs, so the ids and the project are
    // ready for use.
    Basic() {
        EXPECT_TRUE(p.media_pool.admit(av_source(src, 1000)));
        model::Sequence s;
        s.id = s1;
        auto v = track(v1);
        EXPECT_TRUE(v.insert_clip(clip(c1, src, 0, 10), 0));
        // C2 takes source frames [20,30), the same numbers as its place on the timeline.
        EXPECT_TRUE(v.insert_clip(clip(c2, src, 20, 10, 20), 0));
        s.tracks.push_back(v);
        s.tracks.push_back(track(a1, model::TrackKind::Audio));
        EXPECT_TRUE(p.add_sequence(s));
    }
    // Looks up the first track on each call, so it gives V1 only while V1 is still first in the
    // first sequence.
    model::Track& v() { return p.sequences[0].tracks[0]; }
};

// Project equality with every version stamp and the revision zeroed.
inline model::Project unstamped(model::Project p) {
    p.revision = 0;
    for (auto& s : p.sequences) {
        s.version = 0;
        for (auto& m : s.markers) m.version = 0;
        for (auto& tr : s.tracks) {
            tr.version = 0;
            for (auto& e : tr.effects.effects_mut()) e.version = 0;
            for (auto& c : tr.clips) {
                c.version = 0;
                for (auto& e : c.effects.effects_mut()) e.version = 0;
            }
        }
    }
    return p;
}

// Gives null when the error is of another kind. The pointer leads into e, so with a temporary
// result it may be used only within the same expression.
template <class E>
const E* err(const te_timeline::error::TimelineError& e) {
    return e.get<E>();
}

// A history of a device of its own.
inline te_timeline::history::History fresh() { return te_timeline::history::History(te_types::id::DeviceId::generate()); }

}  // namespace fx
