/*
 * Checks the pure functions behind timeline edits: title labels, the track a linked clip takes
 * when its partner changes track, how far a group may slide, and what a dropped clip does to those
 * in its way. Clips are laid out by hand on the default tracks and results are read back as plain
 * values. The collision function takes its id counter by reference, so the cases that share one
 * counter depend on their order.
 */
#include <gtest/gtest.h>

#include "bloc/editor/timeline/clip_ops.hpp"

using namespace talvo::bloc::editor::timeline;
using talvo::service::engine::TimeGrid;

namespace {

// The source start defaults to 0. Cases that cut a clip pass another value, so the piece shows
// where it was cut: source 10 cut 2 s in gives 12.
Ptr<TimelineClip> clip(const char* id, const char* track, double start, double duration, double sourceStart = 0) {
    TimelineClip c;
    c.id = id;
    c.trackId = track;
    c.start = start;
    c.duration = duration;
    c.sourceStart = sourceStart;
    c.path = "/m.mov";
    return share(std::move(c));
}

struct SourceSpan {
    std::string id;
    double start, duration, sourceStart;
    bool operator==(const SourceSpan&) const = default;
};

// Keeps the order of the list, not of time, so expectations also fix where a new piece is
// inserted.
std::vector<SourceSpan> spansOn(const Clips& clips, const char* track) {
    std::vector<SourceSpan> out;
    for (const auto& c : clips)
        if (c->trackId == track) out.push_back({c->id, c->start, c->duration, c->sourceStart});
    return out;
}

}  // namespace

TEST(ClipOps, TitleLabels) {
    const std::string u24(24, 'x'), u25(25, 'x');
    const struct {
        std::string text, label;
    } cases[] = {
        {"  Hello  \nsecond", "Hello"},
        {"   \nsecond", "Title"},
        {"", "Title"},
        {u24, u24},
        {u25, std::string(24, 'x') + "…"},
        // 23 units and then a pair: the pair would straddle the 24th unit, so the cut ends before it.
        {std::string(23, 'x') + "\xF0\x9F\x98\x80" + "y", std::string(23, 'x') + "…"},
        // 22 units and a pair make 24: whole.
        {std::string(22, 'x') + "\xF0\x9F\x98\x80", std::string(22, 'x') + "\xF0\x9F\x98\x80"},
        {std::string(24, 'x') + "\xC3\xA9", std::string(24, 'x') + "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(titleLabel(c.text), c.label) << c.text;
}

TEST(ClipOps, MirrorTrackFollowsOnlyTheOtherKind) {
    const Tracks& tracks = *defaultTracks();  // v2, v1, a1, a2
    TimelineClip audio = *clip("a", "a1", 0, 1), video = *clip("v", "v2", 0, 1);
    EXPECT_EQ(mirrorTrack(audio, "v1", "v2", tracks), "a2");  // one track away from the meeting point
    EXPECT_EQ(mirrorTrack(audio, "v1", "v1", tracks), "a1");
    EXPECT_EQ(mirrorTrack(video, "v1", "v2", tracks), "v2");  // same kind keeps its track
    EXPECT_EQ(mirrorTrack(*clip("a", "a2", 0, 1), "v1", "v2", tracks), "a2");  // no third audio track
    // The same rule upwards: a1 touches the meeting point of the two kinds, so the picture clip
    // goes to v1.
    EXPECT_EQ(mirrorTrack(*clip("v", "v2", 0, 1), "a2", "a1", tracks), "v1");
    Tracks locked = tracks;
    TimelineTrack a2 = *locked[3];
    a2.locked = true;
    locked[3] = share(std::move(a2));
    EXPECT_EQ(mirrorTrack(audio, "v1", "v2", locked), "a1");
    // An anchor track that is not in the list gives no distance to mirror, so the clip keeps its
    // own track.
    EXPECT_EQ(mirrorTrack(audio, "gone", "v2", tracks), "a1");
}

TEST(ClipOps, GroupDeltaStopsAtTheFirstObstacle) {
    const Tracks& tracks = *defaultTracks();
    const Clips clips{clip("l", "v1", 10, 2), clip("m", "a1", 10, 2), clip("o1", "v1", 15, 3), clip("o2", "a1", 13, 1),
                      clip("o3", "a1", 4, 2)};
    const Clips group{clips[0], clips[1]};
    const IdSet ids{"l", "m"};
    // The lead clip alone could move 3 s, up to o1 at 15, but m ends at 12 and meets o2 at 13, so
    // the whole group gets 1.
    EXPECT_DOUBLE_EQ(clampGroupDelta(group, ids, "l", "v1", 5, clips, tracks), 1);   // o2 after m
    EXPECT_DOUBLE_EQ(clampGroupDelta(group, ids, "l", "v1", -9, clips, tracks), -4); // o3 before m
    EXPECT_DOUBLE_EQ(clampGroupDelta(group, ids, "l", "v1", 0.5, clips, tracks), 0.5);
    EXPECT_EQ(clampGroupDelta(group, ids, "l", "v1", 0, clips, tracks), 0);
    // Touching already: the result is below the tolerance and becomes 0.
    const Clips touching{clip("l", "v1", 10, 2), clip("o", "v1", 12.00005, 1)};
    EXPECT_EQ(clampGroupDelta({touching[0]}, IdSet{"l"}, "l", "v1", 3, touching, tracks), 0);
}

TEST(ClipOps, InsertAndOverwriteDrops) {
    const TimeGrid grid;
    const Clips clips{clip("a", "v1", 0, 4, 10), clip("b", "v1", 6, 2), clip("m", "v1", 2, 3), clip("x", "v2", 3, 1)};
    const IdSet moved{"m"};
    std::int64_t seq = 7;
    const Clips ins = resolveCollisionsFor(clips, *clips[2], moved, EditMode::insert, seq, grid);
    // The dropped clip covers 2 to 5. It cuts "a" at 2, the rest restarts at 5 from source 12, and
    // "b" moves by the dropped 3 s, from 6 to 9.
    EXPECT_EQ(spansOn(ins, "v1"), (std::vector<SourceSpan>{{"a", 0, 2, 10}, {"in_7", 5, 2, 12}, {"b", 9, 2, 0}, {"m", 2, 3, 0}}));
    EXPECT_EQ(spansOn(ins, "v2"), (std::vector<SourceSpan>{{"x", 3, 1, 0}}));
    EXPECT_EQ(seq, 8);

    // Over: a wholly under, b head-trimmed, c split, d only touching.
    const Clips more{clip("a", "v1", 11, 1), clip("b", "v1", 12, 4, 1), clip("c", "v1", 0, 20, 5),
                     clip("d", "v1", 9, 1), clip("m", "v1", 10, 3)};
    const Clips over = resolveCollisionsFor(more, *more[4], moved, EditMode::overwrite, seq, grid);
    // The counter stands at 8 after the insert. "c" resumes at 13, which is 13 s into it, so its
    // source is 5 + 13 = 18.
    EXPECT_EQ(spansOn(over, "v1"), (std::vector<SourceSpan>{{"b", 13, 3, 2}, {"c", 0, 10, 5}, {"ov_8", 13, 7, 18},
                                                      {"d", 9, 1, 0}, {"m", 10, 3, 0}}));
    // Normal mode leaves the list as it came, overlaps included.
    EXPECT_EQ(resolveCollisionsFor(more, *more[4], moved, EditMode::normal, seq, grid), more);
}
