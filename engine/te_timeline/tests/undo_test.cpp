// Every accepted edit can be undone to the exact project it came from.
#include "fixture.hpp"

using namespace fx;
using namespace te_timeline::command;
namespace er = te_timeline::error;
using te_timeline::history::History;

namespace {

// A project whose only clip C plays `frames` frames of a source of `material` frames from `src_start`.
struct One {
    model::Project p = model::Project::make(te_image::profile::Profile{}, 7);
    TrackId v = id<TrackId>(1);
    ClipId c = id<ClipId>(1);
    SourceId src = id<SourceId>(1);
    // push_back copies tr, so the clip has to be in it first. A failed EXPECT is recorded, but
    // construction goes on.
    One(std::int64_t material, std::int64_t frames, std::int64_t src_start = 0) {
        EXPECT_TRUE(p.media_pool.admit(av_source(src, material)));
        model::Sequence s;
        s.id = id<SequenceId>(1);
        auto tr = track(v);
        EXPECT_TRUE(tr.insert_clip(clip(c, src, 0, frames, src_start), 0));
        s.tracks.push_back(tr);
        EXPECT_TRUE(p.add_sequence(s));
    }
    // Writes through this reference leave no entry in the history, so the tests that compare
    // snapshots take them after such writes. After a split, index 0 is the left piece and 1 the
    // right.
    model::Clip& at(std::size_t i = 0) { return p.sequences[0].tracks[0].clips[i]; }
};

// ASSERT_TRUE returns from this helper alone, which keeps a failing undo from looping forever; the
// caller still runs its own comparison. "nothing" means undo gave no error but reported false.
void undo_all(History& h, model::Project& p) {
    while (h.undo_depth() > 0) {
        auto u = h.undo(p);
        ASSERT_TRUE(u && *u) << (u ? "nothing" : u.error().debug());
    }
}

}  // namespace

TEST(Undo, FreezeAndRetimeRestoreTheStoredRange) {
    // Freezing late in the material, then undoing, must not re-derive the old range from the frozen one.
    One o(250, 100);
    auto h = fresh();
    auto start = unstamped(o.p);
    // Frame 200 is inside the 250 frames of material but outside the 100 the clip plays, so a
    // range derived from the freeze would differ.
    ASSERT_TRUE(h.apply(o.p, SetClipTimeMap{o.c, model::time_map::Freeze{t(200)}}));
    undo_all(h, o.p);
    EXPECT_EQ(unstamped(o.p), start);

    // A loaded clip whose range is not the one its time map gives keeps that range through retime + undo.
    One l(250, 100, 150);
    // No speed used here turns 100 timeline frames into 37 source frames (1/2 gives 50, -1 gives
    // 100), so undo needs the stored value.
    l.at().source_range = r(150, 37);
    auto loaded = unstamped(l.p);
    ASSERT_TRUE(h.apply(l.p, SetClipTimeMap{l.c, model::time_map::Constant{Rational::constant(1, 2)}}));
    ASSERT_TRUE(h.apply(l.p, SetClipTimeMap{l.c, model::time_map::Constant{Rational::constant(-1, 1)}}));
    undo_all(h, l.p);
    EXPECT_EQ(unstamped(l.p), loaded);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(h.redo(l.p));
    undo_all(h, l.p);
    EXPECT_EQ(unstamped(l.p), loaded);
}

TEST(Undo, SplitOfReverseSpeedClipPlaysTheRestAndComesBackWhole) {
    // At -1/2 speed a 100-frame clip plays 50 frames of material backwards from frame 50.
    One o(250, 100, 50);
    o.at().time_map = model::time_map::Constant{Rational::constant(-1, 2)};
    o.at().source_range = r(50, 50);
    const auto whole = o.at();
    auto h = fresh();
    auto start = unstamped(o.p);
    ClipId right = id<ClipId>(9);
    ASSERT_TRUE(h.apply(o.p, SplitClip{o.c, t(40), right}));
    // The range of a reversed clip starts at its upper edge. The left 40 frames at half speed use
    // 20 source frames, 50 down to 30; the remaining 60 use 30, from 30 down to 0.
    EXPECT_TRUE((o.at(0).source_range == r(50, 20)));
    EXPECT_TRUE((o.at(1).source_range == r(30, 30)));  // exactly what the left piece did not play
    undo_all(h, o.p);
    EXPECT_EQ(unstamped(o.p), start);
    EXPECT_TRUE(o.at().source_range.start.identical(whole.source_range.start));
    EXPECT_TRUE(o.at().source_range.duration.identical(whole.source_range.duration));

    // The id in right is free again after the undo. This time the merge itself has to restore the
    // whole clip.
    ASSERT_TRUE(h.apply(o.p, SplitClip{o.c, t(40), right}));
    ASSERT_TRUE(h.apply(o.p, MergeClips{o.c, right}));
    EXPECT_EQ(unstamped(o.p), start);
    undo_all(h, o.p);
    EXPECT_EQ(unstamped(o.p), start);
}

TEST(Undo, MergeAndSplitInversesPutBackWhatWasThere) {
    // The right piece of a merge may differ from a fresh cut (mask, pitch setting): undo puts back the removed clip.
    One o(250, 100);
    ClipId right = id<ClipId>(9);
    auto h = fresh();
    ASSERT_TRUE(h.apply(o.p, SplitClip{o.c, t(40), right}));
    // Both writes come before two is captured, so an undo that merely cut the merged clip again
    // would not match it.
    o.at(1).pitch_preserve = !o.at(0).pitch_preserve;
    o.at(1).version = 77;
    auto two = unstamped(o.p);
    ASSERT_TRUE(h.apply(o.p, MergeClips{o.c, right}));
    ASSERT_EQ(o.p.sequences[0].tracks[0].clips.size(), 1u);
    // One undo only: undo_all would also take back the split and leave a single clip.
    ASSERT_TRUE(h.undo(o.p));
    EXPECT_EQ(unstamped(o.p), two);
}

TEST(Undo, SourceRangesPastTheMaterialAreRefused) {
    One o(250, 100);
    auto h = fresh();
    const auto before = o.p;
    // start and dur are the requested source range; wanted is the frame the error names, 0 when
    // accepted. Forward, start + dur may reach 250: 150 + 100 passes, 151 + 100 asks for 251. In
    // reverse, start - dur may reach 0: 100 - 100 passes, 99 - 100 asks for -1. An empty range at
    // 250 is accepted.
    struct Case {
        std::int64_t start, dur, speed;
        bool ok;
        std::int64_t wanted;
    } cases[] = {
        {150, 100, 1, true, 0}, {151, 100, 1, false, 251}, {-1, 100, 1, false, -1}, {250, 0, 1, true, 0},
        {100, 100, -1, true, 0}, {99, 100, -1, false, -1}, {251, 1, -1, false, 251},
    };
    for (const auto& k : cases) {
        // A reversed clip begins at source frame 100 so that its 100 frames run down to 0, within
        // the material, before the edit.
        One c(250, 100, k.speed < 0 ? 100 : 0);
        c.at().time_map = model::time_map::Constant{Rational::constant(k.speed, 1)};
        auto res = h.apply(c.p, SetClipRanges{c.c, r(0, 100), r(k.start, k.dur)});
        ASSERT_EQ(res.has_value(), k.ok) << k.start << " " << k.dur;
        if (k.ok) continue;
        const auto* e = err<er::NoMaterialForSpeed>(res.error());
        ASSERT_TRUE(e) << res.error().debug();
        EXPECT_EQ(e->wanted.ticks, k.wanted);
        EXPECT_EQ(e->available.ticks, 250);
    }
    // A range that the commands accept can always be retimed and undone.
    ASSERT_TRUE(h.apply(o.p, SetClipRanges{o.c, r(0, 100), r(150, 100)}));
    ASSERT_TRUE(h.apply(o.p, SetClipTimeMap{o.c, model::time_map::Freeze{t(249)}}));
    undo_all(h, o.p);
    EXPECT_EQ(unstamped(o.p), unstamped(before));
}

TEST(Undo, LoadedClipOnATrackOfAnotherKindComesBack) {
    // The document reader accepts a picture track playing a sound-only source; InsertClip would not.
    Basic b;
    SourceId sound = id<SourceId>(2);
    ASSERT_TRUE(b.p.media_pool.admit(av_source(sound, 1000, false, true)));
    ClipId odd = id<ClipId>(3);
    // Inserting on the track itself goes round the check that makes the InsertClip command below
    // fail with WrongTrackKind.
    ASSERT_TRUE(b.v().insert_clip(clip(odd, sound, 40, 10), 0));
    auto start = unstamped(b.p);
    auto h = fresh();
    EXPECT_TRUE(err<er::WrongTrackKind>(h.apply(b.p, InsertClip{b.v1, clip(id<ClipId>(4), sound, 60, 5)}).error()));
    // Undoing the removal has to put the clip back without that check, or it would be refused.
    ASSERT_TRUE(h.apply(b.p, RemoveClip{odd}));
    ASSERT_TRUE(h.undo(b.p));
    EXPECT_EQ(unstamped(b.p), start);
    ASSERT_TRUE(h.apply(b.p, MoveClip{odd, b.a1, t(0)}));
    // Undo runs in reverse, so the track has to exist again before the clip can move back to it.
    ASSERT_TRUE(h.apply(b.p, RemoveTrack{b.v1}));
    undo_all(h, b.p);
    EXPECT_EQ(unstamped(b.p), start);
}

TEST(Undo, ParametersAndAnalysesComeBackInTheirPlace) {
    Basic b;
    effect::EffectInstance e{id<te_types::id::EffectId>(1), *effect::EffectKindId::make("talvo.blur"), 1, true,
                             std::nullopt, {}, std::nullopt, 0};
    auto h = fresh();
    ASSERT_TRUE(h.apply(b.p, AddEffect{b.c1, e, 0}));
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_TRUE(h.apply(b.p, SetParam{e.id, *param::ParamId::make(name),
                                          param::AnimatedValue::fixed(param::Value::integer(1))}));
    }
    // v feeds both the params hash and the payload, so 1 and 2 give results of one kind that
    // differ in both.
    auto analysis_of = [&](analysis::AnalysisKind kind, std::uint8_t v) {
        return analysis::AnalysisResult{b.src, r(0, 10), kind, std::nullopt,
                                        te_types::content::ContentHash::of(std::vector<std::uint8_t>{v}),
                                        analysis::Payload({v})};
    };
    using K = analysis::AnalysisKind;
    for (auto k : {K::Loudness, K::Stabilisation, K::ShotChange}) ASSERT_TRUE(h.apply(b.p, SetAnalysis{analysis_of(k, 1)}));
    auto start = unstamped(b.p);
    auto first = analysis_of(K::Loudness, 1);
    // The cleared parameter and the removed analysis were each the first added, so an undo that
    // appended them would leave them last instead.
    std::vector<Command> edits{ClearParam{e.id, *param::ParamId::make("a")},
                               RemoveAnalysis{b.src, K::Loudness, first.params}, SetAnalysis{analysis_of(K::Loudness, 2)}};
    for (const auto& edit : edits) {
        ASSERT_TRUE(h.apply(b.p, edit));
        ASSERT_TRUE(h.undo(b.p));
        EXPECT_EQ(unstamped(b.p), start) << static_cast<int>(edit.kind());
    }
}

TEST(Undo, DeliveryChangeLeavesAWorkingSpaceSetApartWhereItWas) {
    using te_image::colour::MatrixCoefficients;
    using te_image::colour::Primaries;
    using te_image::colour::SignalRange;
    using te_image::colour::TransferFunction;
    const te_image::colour::WorkingSpace hdr{Primaries::Bt2020, TransferFunction::Pq};
    const te_image::colour::ColourSpace hdr_delivery{Primaries::Bt2020, TransferFunction::Pq,
                                                     MatrixCoefficients::Bt2020Ncl, SignalRange::Limited};
    struct Case {
        const char* what;
        bool follows;  // the working space equals the delivery before the change
    };
    // After the change both cases expect hdr, so only undo tells them apart: set apart, the
    // working space stays hdr; following, it returns to Bt709 with Bt1886.
    for (const Case c : {Case{"set apart, equal to the new delivery", false}, Case{"following the delivery", true}}) {
        SCOPED_TRACE(c.what);
        Basic b;
        auto& prof = b.p.profile;
        prof.delivery = {Primaries::Bt709, TransferFunction::Bt1886, MatrixCoefficients::Bt709, SignalRange::Limited};
        prof.working_space = {Primaries::Bt709, TransferFunction::Bt1886};
        auto h = fresh();
        if (!c.follows) ASSERT_TRUE(h.apply(b.p, SetWorkingSpace{hdr}));
        // Taken after SetWorkingSpace, which has its own history entry; hence the single undo
        // calls below rather than undo_all.
        auto start = unstamped(b.p);
        ASSERT_TRUE(h.apply(b.p, SetProfileDelivery{hdr_delivery}));
        EXPECT_EQ(prof.working_space, hdr);
        ASSERT_TRUE(h.undo(b.p));
        EXPECT_EQ(unstamped(b.p), start);
        ASSERT_TRUE(h.redo(b.p));
        EXPECT_EQ(prof.working_space, hdr);
        ASSERT_TRUE(h.undo(b.p));
        EXPECT_EQ(unstamped(b.p), start);
    }
}
