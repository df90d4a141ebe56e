/*
 * Drives the edit history and clip retiming and checks the results by value. The history tests
 * send commands through apply, undo and redo, then look at the project, its revision and the
 * journal. Content is compared through unstamped copies where edits were undone, because an undo
 * moves the revision and versions forward and full equality would fail. The retime test needs no
 * history: it builds time maps and asks them for source times. The last test runs random streams
 * from a fixed seed, so a failing round can be repeated.
 */
#include <random>

#include "fixture.hpp"
#include "te_timeline/messages.hpp"
#include "te_timeline/retime.hpp"

using namespace fx;
using namespace te_timeline::command;
namespace er = te_timeline::error;
using te_timeline::history::History;

TEST(History, ApplyUndoRedoBookkeeping) {
    Basic b;
    auto h = fresh();
    auto start = unstamped(b.p);
    ASSERT_TRUE(h.apply(b.p, SetTrackName{b.v1, txt("A")}));
    ASSERT_TRUE(h.apply(b.p, RemoveClip{b.c1}));
    ASSERT_TRUE(h.undo(b.p));
    ASSERT_TRUE(h.undo(b.p));
    EXPECT_EQ(unstamped(b.p), start);
    // An undo counts as a change of its own: two applies and two undos bring the revision to 4,
    // not back to where it began.
    EXPECT_EQ(b.p.revision, 4u);
    ASSERT_EQ(h.journal.records.size(), 4u);
    for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(h.journal.records[i].seq, i + 1);
    // Record 2 is the first undo. The journal stores the command that actually ran, and the
    // inverse of RemoveClip is InsertClip.
    EXPECT_EQ(h.journal.records[2].kind, CommandKind::InsertClip);
    ASSERT_EQ(h.redo_depth(), 2u);
    EXPECT_EQ(h.redo_entries.back().command->kind(), CommandKind::SetTrackName);  // next redo is A

    // An undo with nothing to take back is a success holding false, not an error, so the outer
    // result and the inner bool are checked apart. The revision stays at 4.
    auto nothing = fresh();
    auto none = nothing.undo(b.p);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(b.p.revision, 4u);

    ASSERT_TRUE(h.redo(b.p));
    // A changed track is stamped with the revision of the change: this redo is the fifth one, so
    // the version is 5 although the content is that of the first apply.
    EXPECT_EQ(b.p.sequences[0].tracks[0].version, 5u);
    // RemoveClip is still waiting to be redone here; a new edit drops it.
    ASSERT_TRUE(h.apply(b.p, SetSeed{3}));
    EXPECT_EQ(h.redo_depth(), 0u);
    h.forget_redo();
}

TEST(History, FailedUndoStaysAndRetries) {
    Basic b;
    auto h = fresh();
    ASSERT_TRUE(h.apply(b.p, SetClipLabel{b.c1, txt("x")}));
    b.p.sequences[0].tracks[0].clips.erase(b.p.sequences[0].tracks[0].clips.begin());  // removed behind its back
    auto rev = b.p.revision;
    EXPECT_FALSE(h.undo(b.p));
    // The second call shows that the failed entry was kept. Had the first call dropped it, the
    // history would be empty and undo would succeed with false, which this check would reject.
    EXPECT_FALSE(h.undo(b.p));
    EXPECT_EQ(h.undo_depth(), 1u);
    EXPECT_EQ(b.p.revision, rev);
    // Only the apply is recorded; a refused undo adds no record and takes no revision.
    EXPECT_EQ(h.journal.records.size(), 1u);
}

TEST(History, LocksGesturesAndLocality) {
    Basic b;
    auto h = fresh();
    b.v().locked = true;
    // The batch clears the lock before it inserts, yet it is refused: an unlock inside a batch
    // does not open the track to that batch's later commands. The same two commands pass below
    // when applied one after the other.
    auto locked = h.apply(b.p, Batch{{SetTrackFlags{b.v1, {}}, InsertClip{b.v1, clip(id<ClipId>(9), b.src, 40, 5)}}});
    ASSERT_FALSE(locked);
    // The text names the refused inner command, InsertClip, not the batch around it.
    EXPECT_EQ(locked.error().display(), "ścieżka " + b.v1.to_string() +
                                            " jest zablokowana: polecenie InsertClip odmówione — zdejmij blokadę, żeby ją edytować");
    EXPECT_TRUE(h.apply(b.p, SetTrackFlags{b.v1, {}}));
    ASSERT_TRUE(h.apply(b.p, InsertClip{b.v1, clip(id<ClipId>(9), b.src, 40, 5)}));

    b.p.media_pool.get_mut(b.src)->locality = source::Locality::DeviceOnly;
    // The removal's payload carries the clip (label, source) in its inverse: it stays on the device too.
    ASSERT_TRUE(h.apply(b.p, RemoveClip{b.c1}));
    EXPECT_EQ(h.journal.records.back().locality, source::Locality::DeviceOnly);
    // The undo runs an InsertClip that carries the clip itself, so its record is restricted as
    // well.
    ASSERT_TRUE(h.undo(b.p));
    EXPECT_EQ(h.journal.records.back().locality, source::Locality::DeviceOnly);
    ASSERT_TRUE(h.redo(b.p));
    EXPECT_EQ(h.journal.records.back().locality, source::Locality::DeviceOnly);
    auto tid = id<TrackId>(50);
    ASSERT_TRUE(h.apply(b.p, AddTrack{b.s1, track(tid), 0}));
    ASSERT_TRUE(h.apply(b.p, InsertClip{tid, clip(id<ClipId>(51), b.src, 0, 5)}));
    ASSERT_TRUE(h.apply(b.p, RemoveTrack{tid}));  // the removed track's clips ride in the inverse
    EXPECT_EQ(h.journal.records.back().locality, source::Locality::DeviceOnly);
    // Locality is worked out for each record and does not stick: renaming a track carries nothing
    // from the source, so this one is unrestricted again.
    ASSERT_TRUE(h.apply(b.p, SetTrackName{b.a1, txt("n")}));
    EXPECT_EQ(h.journal.records.back().locality, source::Locality::Unrestricted);

    h.gesture = te_timeline::history::OpenGesture{};
    auto texts = std::vector<std::pair<std::expected<bool, er::TimelineError>, std::string_view>>{};
    // An open gesture closes all three entry points, each with its own text.
    auto a = h.apply(b.p, SetSeed{1});
    EXPECT_EQ(a.error().display(), std::string("gest: ") + std::string(messages::gesture_apply));
    EXPECT_EQ(h.undo(b.p).error().display(), "gest: cofnięcie w trakcie gestu");
    EXPECT_EQ(h.redo(b.p).error().display(), "gest: ponowienie w trakcie gestu");
}

TEST(Retime, SourceAtAndSpeed) {
    using te_timeline::retime::Retime;
    // The clip starts at tick 100 on the timeline and at tick 10 in the source; e counts ticks
    // from the clip's start and may be negative.
    auto at = [](const model::TimeMap& m, std::int64_t e) {
        return Retime::make(m, t(100), t(10), Rational::constant(25, 1)).source_at(t(100 + e));
    };
    model::TimeMap two = model::time_map::Constant{Rational::constant(2, 1)};
    model::TimeMap half = model::time_map::Constant{Rational::constant(1, 2)};
    EXPECT_EQ(at(two, 0)->ticks, 10);
    EXPECT_EQ(at(two, 1)->ticks, 12);
    // The scaled offset is rounded before the start is added, and halves go away from zero: 0.5
    // becomes 1 and gives 11, -0.5 becomes -1 and gives 9.
    EXPECT_EQ(at(half, 1)->ticks, 11);
    EXPECT_EQ(at(half, -1)->ticks, 9);
    EXPECT_EQ(at(model::time_map::Freeze{t(3)}, 50)->ticks, 3);

    using te_types::anim::Curve;
    using te_types::anim::Interp;
    using te_types::anim::Keyframe;
    // Speed climbs from 1 to 3 over two seconds, that is 1 + s at second s.
    auto curve = *Curve<double>::make({Keyframe<double>{RationalTime{0, Rational::constant(1, 1)}, 1.0, Interp::linear()},
                                       Keyframe<double>{RationalTime{2, Rational::constant(1, 1)}, 3.0, Interp::linear()}});
    model::TimeMap ramp = model::time_map::Ramp{te_types::anim::Animated<double>(curve)};
    auto rt = Retime::make(ramp, RationalTime{0, Rational::constant(1, 1)}, RationalTime{0, Rational::constant(100, 1)},
                           Rational::constant(100, 1));
    // The prefix holds the source time covered up to a key: a mean speed of 2 over 2 seconds is 4.
    EXPECT_DOUBLE_EQ(std::get<te_timeline::retime::mapping::Ramp>(rt.mapping).prefix[1].second, 4.0);
    // Up to second 1 the ramp covers 1 + 1/2 = 1.5 seconds, which is 150 ticks at 100 per second.
    EXPECT_EQ(rt.source_at(RationalTime{1, Rational::constant(1, 1)})->ticks, 150);
    // Building a map with a zero rate goes through; the error comes out when a time is asked for.
    auto zero = Retime::make(ramp, t(0), t(0), Rational::constant(0, 1)).source_at(t(1));
    EXPECT_EQ(zero.error().display(), "częstotliwość musi być dodatnia");
    EXPECT_DOUBLE_EQ(Retime::make(model::time_map::Constant{Rational::constant(-1, 1)}, t(0), t(0), Rational::constant(25, 1))
                         .speed_at(t(3)),
                     -1.0);
}

// Random edits on random small projects: undoing everything restores the project, undo/redo ping-pong is
// stable, and a refused command leaves the project exactly as it was.
TEST(History, RandomEditStreams) {
    std::mt19937_64 rng(7);
    int total = 0;
    for (int round = 0; round < 40; ++round) {
        Basic b;
        auto h = fresh();
        auto start = unstamped(b.p);
        // Ids are used up even when the command is refused, so no new object repeats an earlier
        // one's id.
        std::uint64_t next_id = 100;
        // Empty when no clip is left, which also keeps the modulo from dividing by zero.
        auto pick_clip = [&]() -> std::optional<ClipId> {
            std::vector<ClipId> ids;
            for (auto& s : b.p.sequences)
                for (auto& tr : s.tracks)
                    for (auto& c : tr.clips) ids.push_back(c.id);
            if (ids.empty()) return std::nullopt;
            return ids[rng() % ids.size()];
        };
        // Needs no empty case, because no command in the switch removes a track.
        auto pick_track = [&]() {
            std::vector<TrackId> ids;
            for (auto& s : b.p.sequences)
                for (auto& tr : s.tracks) ids.push_back(tr.id);
            return ids[rng() % ids.size()];
        };
        int applied = 0;
        for (int step = 0; step < 30; ++step) {
            std::int64_t at = static_cast<std::int64_t>(rng() % 60);
            std::int64_t len = 1 + static_cast<std::int64_t>(rng() % 12);
            auto cid = pick_clip().value_or(id<ClipId>(1));
            std::optional<Command> cmd;
            switch (rng() % 13) {
                case 9: cmd = SetClipTimeMap{cid, model::time_map::Freeze{t(990 + at % 10)}}; break;
                case 10: {
                    const std::int64_t speeds[][2] = {{-1, 1}, {1, 2}, {-1, 2}, {2, 1}, {1, 1}};
                    const auto* k = speeds[rng() % 5];
                    cmd = SetClipTimeMap{cid, model::time_map::Constant{Rational::constant(k[0], k[1])}};
                    break;
                }
                // The source range ends at 995 + at % 8, between 995 and 1002: at 13 with len 4
                // gives [996, 1000).
                case 11: cmd = SetClipRanges{cid, r(at, len), r(995 - len + at % 8, len)}; break;
                // Cannot succeed: the split names a clip the batch has just removed, so the label
                // and the removal have to be rolled back.
                case 12: cmd = Batch{{SetClipLabel{cid, txt("m")}, RemoveClip{cid}, SplitClip{cid, t(at), id<ClipId>(next_id++)}}}; break;
                case 0: cmd = InsertClip{pick_track(), clip(id<ClipId>(next_id++), b.src, at, len, at)}; break;
                case 1: cmd = RemoveClip{cid}; break;
                case 2: cmd = MoveClip{cid, pick_track(), t(at)}; break;
                case 3: cmd = SplitClip{cid, t(at), id<ClipId>(next_id++)}; break;
                case 4: {
                    auto other = pick_clip().value_or(id<ClipId>(2));
                    cmd = MergeClips{cid, other};
                    break;
                }
                case 5: cmd = SetClipRanges{cid, r(at, len), r(at, len)}; break;
                case 6: cmd = AddTrack{b.s1, track(id<TrackId>(next_id++)), rng() % 4}; break;
                case 7: cmd = Batch{{SetClipLabel{cid, txt("l")}, MoveTrack{pick_track(), rng() % 4}}}; break;
                default: cmd = SetClipOpacity{cid, te_types::anim::Animated<double>::fixed(0.5)}; break;
            }
            auto before = b.p;
            auto res = h.apply(b.p, *cmd);
            if (res) {
                ++applied;
                ASSERT_TRUE(b.p.check_no_sequence_cycles());
            } else if (cmd->kind() != CommandKind::Batch) {
                // A refused single command must leave even the versions and the revision alone, so
                // the projects are compared whole.
                ASSERT_EQ(b.p, before) << res.error().debug();
            } else {
                // A batch may have run some edits and undone them, which leaves new stamps; only
                // the content has to match.
                ASSERT_EQ(unstamped(b.p), unstamped(before));
            }
        }
        total += applied;
        auto end = unstamped(b.p);
        for (int i = 0; i < applied; ++i) {
            auto u = h.undo(b.p);
            ASSERT_TRUE(u && *u) << (u ? "empty" : u.error().debug());
        }
        EXPECT_EQ(unstamped(b.p), start);
        // This only rules out errors; a redo that found nothing would pass here and show up in the
        // comparison with end.
        for (int i = 0; i < applied; ++i) ASSERT_TRUE(h.redo(b.p));
        EXPECT_EQ(unstamped(b.p), end);
    }
    EXPECT_GT(total, 300);  // the stream must mostly consist of accepted edits to mean anything
}
