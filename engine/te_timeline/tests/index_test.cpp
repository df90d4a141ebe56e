// Id lookups and the project-wide uniqueness check stay right through edits, undo, direct edits of the lists
// and a batch put back from what it kept.
#include <random>
#include <utility>

#include "fixture.hpp"

using namespace fx;
using namespace te_timeline::command;
namespace er = te_timeline::error;
using te_types::id::MarkerId;

namespace {

enum class Want { Ok, Exists, Missing };

// One step: a command for the history, or undo when there is none.
struct Step {
    std::optional<Command> command;
    Want want = Want::Ok;
};

void check(const std::expected<Applied, er::TimelineError>& r, Want want, std::size_t step) {
    switch (want) {
        case Want::Ok: EXPECT_TRUE(r) << "step " << step << ": " << r.error().debug(); break;
        case Want::Exists: EXPECT_TRUE(!r && err<er::AlreadyExists>(r.error())) << "step " << step; break;
        case Want::Missing: EXPECT_TRUE(!r && err<er::NoSuchObject>(r.error())) << "step " << step; break;
    }
}

// A batch that ends in these commands fails, and its rollback fails too: the project holds clip D twice (a
// direct edit), on two tracks of its own, so once the batch has removed the first D, putting it back is
// refused. The tracks the batch edits before are not touched by the trap.
std::vector<Command> trap(Basic& b) {
    const auto d = id<ClipId>(900);
    for (std::uint64_t n : {900u, 901u}) {
        auto tr = track(id<TrackId>(n));
        tr.clips.push_back(clip(d, b.src, 0, 5));
        b.p.sequences[0].tracks.push_back(tr);
    }
    return {RemoveClip{d}, RemoveClip{id<ClipId>(99)}};
}

model::Marker marker(MarkerId mid, std::int64_t at) {
    model::Marker m;
    m.id = mid;
    m.at = t(at);
    return m;
}

}  // namespace

TEST(IdIndex, UniquenessThroughEditsAndUndo) {
    Basic b0;
    const auto c1 = b0.c1, c2 = b0.c2, c5 = id<ClipId>(5);
    const auto v1 = b0.v1, a1 = b0.a1;
    const auto s1 = b0.s1;
    const auto src = b0.src;
    const auto m1 = id<MarkerId>(1), m2 = id<MarkerId>(2);
    auto s2 = model::Sequence();
    s2.id = id<SequenceId>(2);
    auto undo = Step{std::nullopt, Want::Ok};
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"undo of a removal brings the id back",
         {{RemoveClip{c1}}, {InsertClip{a1, clip(c1, src, 50, 5)}}, undo, undo,
          {InsertClip{a1, clip(c1, src, 50, 5)}, Want::Exists}, {RemoveClip{c1}}}},
        {"move across tracks and its undo",
         {{MoveClip{c1, a1, t(40)}}, {InsertClip{v1, clip(c1, src, 60, 5)}, Want::Exists},
          {SetClipLabel{c1, txt("x")}}, undo, undo, {InsertClip{a1, clip(c1, src, 60, 5)}, Want::Exists},
          {MoveClip{c1, v1, t(40)}}, {RemoveClip{c1}}, {RemoveClip{c1}, Want::Missing}}},
        {"split's right piece and the merge that takes it away",
         {{SplitClip{c1, t(5), c5}}, {InsertClip{a1, clip(c5, src, 50, 5)}, Want::Exists},
          {SplitClip{c2, t(25), c5}, Want::Exists}, {MergeClips{c1, c5}}, {InsertClip{a1, clip(c5, src, 50, 5)}},
          undo, undo, {SetClipLabel{c5, txt("r")}}}},
        {"same-track move keeps the clip found",
         {{MoveClip{c1, v1, t(40)}}, {MoveClip{c2, v1, t(0)}}, {SetClipRanges{c1, r(70, 5), r(0, 5)}},
          {RemoveClip{c1}}, {RemoveClip{c2}}, undo, undo, {InsertClip{a1, clip(c2, src, 0, 5)}, Want::Exists}}},
        {"markers across sequences",
         {{AddSequence{s2}}, {AddMarker{s1, marker(m1, 5)}}, {AddMarker{s2.id, marker(m1, 1)}, Want::Exists},
          {AddMarker{s1, marker(m2, 5)}}, {MoveMarker{m1, t(9)}}, {MoveMarker{m2, t(0)}}, {RemoveMarker{m1}},
          {AddMarker{s2.id, marker(m1, 1)}}, undo, undo, {AddMarker{s2.id, marker(m1, 1)}, Want::Exists},
          {SetMarkerText{m1, txt("m")}}, {RemoveMarker{m2}}, {SetMarkerText{m2, txt("m")}, Want::Missing}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Basic b;
        history::History h(te_types::id::DeviceId::generate());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& st = c.steps[i];
            if (st.command) {
                check(h.apply(b.p, *st.command), st.want, i);
            } else {
                auto u = h.undo(b.p);
                EXPECT_TRUE(u && *u) << "undo at step " << i;
            }
        }
    }
}

TEST(IdIndex, ListsEditedDirectly) {
    Basic b;
    auto run = [&](const Command& c) { return apply_at(c, b.p, b.p.revision + 1); };
    ASSERT_TRUE(run(SetClipLabel{b.c2, txt("x")}));  // the index of V1 is built now
    auto& clips = b.v().clips;
    clips.push_back(clip(id<ClipId>(9), b.src, 40, 5));
    clips.erase(clips.begin());
    check(run(InsertClip{b.a1, clip(id<ClipId>(9), b.src, 0, 5)}), Want::Exists, 0);
    check(run(RemoveClip{b.c1}), Want::Missing, 1);
    // Same length and storage, other ids at both ends.
    clips[0] = clip(id<ClipId>(11), b.src, 20, 10);
    clips[1] = clip(id<ClipId>(12), b.src, 40, 5);
    check(run(SetClipLabel{b.c2, txt("y")}), Want::Missing, 2);
    check(run(InsertClip{b.a1, clip(id<ClipId>(12), b.src, 0, 5)}), Want::Exists, 3);
    check(run(RemoveClip{id<ClipId>(11)}), Want::Ok, 4);
    // A copy finds the same clips and does not see the original's later edits.
    auto copy = b.p;
    ASSERT_TRUE(run(RemoveClip{id<ClipId>(12)}));
    EXPECT_TRUE(copy.find_clip(id<ClipId>(12)));
    EXPECT_FALSE(b.p.find_clip(id<ClipId>(12)));
    EXPECT_EQ(copy.clip(id<ClipId>(12))->timeline, r(40, 5));
}

// A rollback that fails puts the project back from what the batch kept.
TEST(IdIndex, BatchPutBackFromWhatItKept) {
    const auto c2 = id<ClipId>(2), c7 = id<ClipId>(7), c8 = id<ClipId>(8), c9 = id<ClipId>(9);
    const auto v1 = id<TrackId>(1), a1 = id<TrackId>(2), t3 = id<TrackId>(3);
    const auto s1 = id<SequenceId>(1);
    const auto src = id<SourceId>(1);
    auto with_clip = track(t3);
    ASSERT_TRUE(with_clip.insert_clip(clip(c9, src, 0, 5), 0));
    auto s2 = model::Sequence();
    s2.id = id<SequenceId>(2);
    const effect::EffectInstance fx_before{id<te_types::id::EffectId>(1), *effect::EffectKindId::make("talvo.test")};
    const effect::EffectInstance fx_on_clip{id<te_types::id::EffectId>(2), *effect::EffectKindId::make("talvo.test")};
    const auto amount = *param::ParamId::make("amount");
    const auto value = param::AnimatedValue::fixed(param::Value::scalar(0.5));
    const auto half = te_types::anim::Animated<double>::fixed(0.5);
    const std::vector<std::vector<Command>> cases = {
        {SetClipLabel{c2, txt("x")}, SetTrackName{v1, txt("n")}},
        {SetClipLabel{c2, txt("x")}, SetClipRanges{c2, r(40, 5), r(0, 5)}, SetClipGain{c2, half}},
        {MoveClip{c2, a1, t(50)}, SetClipOpacity{c2, half}, MoveTrack{a1, 0}},
        {InsertClip{v1, clip(c7, src, 60, 5)}, SplitClip{c7, t(62), c8}, MergeClips{c7, c8}},
        {AddTrack{s1, with_clip, 1}, SetClipLabel{c9, txt("y")}, AddSequence{s2}, SetSequenceName{s2.id, txt("s")}},
        {SplitClip{c2, t(25), c8}, SetClipLabel{c8, txt("r")}},
        {RemoveClip{c2}, MoveTrack{v1, 3}},
        {AddEffect{EffectOwner(c2), fx_on_clip, 0}, SetEffectEnabled{fx_on_clip.id, false},
         Batch{{SetClipLabel{c2, txt("z")}, InsertClip{v1, clip(c7, src, 60, 5)}}}},
        {RemoveTrack{a1}, AddTrack{s1, track(a1, model::TrackKind::Audio), 0}, RemoveTrack{v1}},
        // Clips kept one by one, then the whole list of a track that changed since.
        {MoveClip{c2, a1, t(50)}, InsertClip{v1, clip(c7, src, 60, 5)}, RemoveTrack{v1}},
        {InsertClip{v1, clip(c7, src, 60, 5)}, MoveClip{c7, a1, t(70)}, MoveClip{c2, v1, t(80)},
         MoveClip{c7, v1, t(40)}, SetClipLabel{c2, txt("m")}, RemoveClip{c2}},
        // The effect on C2 is there before the batch.
        {SetParam{fx_before.id, amount, value}},
        {SetEffectEnabled{fx_before.id, false}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        Basic b;
        ASSERT_TRUE(apply_at(AddEffect{EffectOwner(c2), fx_before, 0}, b.p, 1));
        auto cmds = cases[k];
        for (auto& c : trap(b)) cmds.push_back(std::move(c));
        const auto before = b.p;
        auto r = apply_at(Batch{cmds}, b.p, 5);
        ASSERT_FALSE(r);
        EXPECT_TRUE(err<er::NoSuchObject>(r.error()));
        ASSERT_EQ(b.p, before);  // versions too: this is the kept copy, not the undone edits
        // The put-back project checks ids as the original does.
        auto again = apply_at(InsertClip{v1, clip(c2, src, 80, 5)}, b.p, 6);
        EXPECT_TRUE(!again && err<er::AlreadyExists>(again.error()));
        EXPECT_TRUE(apply_at(InsertClip{v1, clip(c7, src, 90, 5)}, b.p, 7));
    }
    // Two tracks with one id (a direct edit): the lists cannot be matched up by id, so the batch keeps it all.
    Basic b;
    auto cmds = std::vector<Command>{SetClipLabel{c2, txt("x")}, InsertClip{v1, clip(c7, src, 60, 5)}};
    for (auto& c : trap(b)) cmds.push_back(std::move(c));
    b.p.sequences[0].tracks.push_back(b.p.sequences[0].tracks[0]);
    b.p.sequences[0].tracks.back().clips = {clip(id<ClipId>(77), src, 50, 5)};
    const auto before = b.p;
    ASSERT_FALSE(apply_at(Batch{cmds}, b.p, 5));
    EXPECT_EQ(b.p, before);
}

// Random batches that end in the same trap: whichever way the batch is undone, the project's content is as
// before, the kept copy is exact, and lookups afterwards agree with a walk over every clip.
TEST(IdIndex, RandomBatchesPutBack) {
    std::mt19937_64 rng(11);
    int exact = 0;
    for (int round = 0; round < 200; ++round) {
        Basic b;
        auto last = trap(b);
        std::uint64_t next_id = 100;
        auto pick_clip = [&] {
            std::vector<ClipId> ids{b.c1};
            for (auto& s : b.p.sequences)
                for (auto& tr : s.tracks)
                    for (auto& c : tr.clips)
                        if (!(c.id == id<ClipId>(900))) ids.push_back(c.id);
            return ids[rng() % ids.size()];
        };
        std::vector<TrackId> tracks{b.v1, b.a1};
        auto pick_track = [&] { return tracks[rng() % tracks.size()]; };
        std::vector<Command> cmds;
        for (int step = 0, n = 1 + static_cast<int>(rng() % 8); step < n; ++step) {
            auto at = static_cast<std::int64_t>(rng() % 80);
            auto len = 1 + static_cast<std::int64_t>(rng() % 10);
            auto cid = pick_clip();
            switch (rng() % 10) {
                case 0: cmds.push_back(InsertClip{pick_track(), clip(id<ClipId>(next_id++), b.src, at, len, at)}); break;
                case 1: cmds.push_back(RemoveClip{cid}); break;
                case 2: cmds.push_back(MoveClip{cid, pick_track(), t(at)}); break;
                case 3: cmds.push_back(SplitClip{cid, t(at), id<ClipId>(next_id++)}); break;
                case 4: cmds.push_back(MergeClips{cid, pick_clip()}); break;
                case 5: cmds.push_back(SetClipRanges{cid, r(at, len), r(at, len)}); break;
                case 6: {
                    auto tid = id<TrackId>(next_id++);
                    auto tr = track(tid);
                    (void)tr.insert_clip(clip(id<ClipId>(next_id++), b.src, at, len), 0);
                    cmds.push_back(AddTrack{b.s1, tr, rng() % 3});
                    tracks.push_back(tid);
                    break;
                }
                case 7: cmds.push_back(SetClipLabel{cid, txt("l")}); break;
                case 8: cmds.push_back(MoveTrack{pick_track(), rng() % 3}); break;
                default: cmds.push_back(SetClipOpacity{cid, te_types::anim::Animated<double>::fixed(0.5)}); break;
            }
        }
        for (auto& c : last) cmds.push_back(std::move(c));
        const auto before = b.p;
        ASSERT_FALSE(apply_at(Batch{cmds}, b.p, 9));
        ASSERT_EQ(unstamped(b.p), unstamped(before)) << "round " << round;
        exact += b.p == before;
        for (std::size_t s = 0; s < b.p.sequences.size(); ++s) {
            for (std::size_t tr = 0; tr < b.p.sequences[s].tracks.size(); ++tr) {
                const auto& clips = b.p.sequences[s].tracks[tr].clips;
                for (std::size_t c = 0; c < clips.size(); ++c) {
                    auto place = b.p.find_clip(clips[c].id);
                    ASSERT_TRUE(place);
                    auto first = std::as_const(before).find_clip(clips[c].id);
                    EXPECT_TRUE(place->sequence == first->sequence && place->track == first->track &&
                                place->clip == first->clip);
                }
            }
        }
    }
    EXPECT_GT(exact, 50);  // enough rounds took the kept copy rather than a clean undo
}
