// Source placements, trims and spaces; speed, reverse, freeze and ramps; zones, ranges, silences,
// transcript cuts and the lead clip, through the local-mode holder.
#include "bloc/editor/speed_ramp.hpp"
#include "edit_fixture.hpp"

using namespace edit_test;

namespace {

// gtest files each test under its fixture class, so these empty types give the three areas suites
// of their own on one common fixture.
struct SourceEdits : EditFixture {};
struct SpeedEdits : EditFixture {};
struct ZoneEdits : EditFixture {};

TEST_F(SourceEdits, FreePlaceSnapsToTheNearestFreeSpot) {
    // "c" fills 3 to 8 on v1 and "s" fills 8 to 9 on a1. When the wanted time is taken, the
    // candidates are a clip's end and its start less the new length.
    const Clips clips{share(clipOf("c", "v1", 3, 5)), share(clipOf("s", "a1", 8, 1))};
    const struct {
        std::vector<std::string> tracks;
        double time, duration;
        std::optional<double> expect;
    } cases[] = {
        {{"v1"}, 5, 4, 8},           // the end wins over the start − duration below 0
        {{"v1"}, 10, 2, 10},         // free as dropped
        {{"v1", "a1"}, 5, 4, 9},     // both tracks must be free: after the sound clip
        {{"v1"}, 4, 1, 2},           // the clip's start − duration is nearer
    };
    for (const auto& c : cases) EXPECT_EQ(freePlace(clips, c.tracks, c.time, c.duration), c.expect) << c.time;
    // The two clips meet at 2, and a seam offers no room, so the first free time is the end of "b"
    // at 102.
    const Clips full{share(clipOf("a", "v1", 0, 2)), share(clipOf("b", "v1", 2, 100))};
    EXPECT_EQ(freePlace({share(clipOf("a", "v1", 0, 3))}, {"v1"}, 1, 4), 3);
    EXPECT_EQ(freePlace(full, {"v1"}, 1, 1), 102);
}

TEST_F(SourceEdits, DropsAndPlacementsMakeRoomByModeOrFlag) {
    // "c" covers 3 to 8 on v1, "s" covers 0 to 20 on a1 and "o" covers 9 to 11 on v2. The expected
    // spans below all follow from these.
    place({clipOf("c", "v1", 3, 5), clipOf("s", "a1", 0, 20), clipOf("o", "v2", 9, 2)});
    auto d = cubit->dropFromBin(true, "Bin", "/m/bin.mov", "v1", 5, 4);
    ASSERT_TRUE(d.done());
    EXPECT_EQ(at(*s().selectedId)->start, 20);  // the pair must fit on a1 too: after its sound clip
    cubit->undo();
    auto drop = cubit->dropFromBin(false, "Bin", "/m/bin.mov", "v1", 5, 4);
    // Without sound only v1 has to be free, so the drop lands at the end of "c" instead of waiting
    // for a1.
    EXPECT_EQ(at(*s().selectedId)->start, 8);
    cubit->undo();
    for (const char* track : {"gone", "v2"}) {
        // v2 is locked just before its own turn and stays locked for the rest of the test, which
        // is why "o" never moves below.
        if (std::string(track) == "v2") lock("v2");
        expectNoChange([&] { auto t = cubit->dropFromBin(false, "x", "/x", track, 1, 1); }, track);
    }
    // Insert at 10 of 3 s: every unlocked track opens a gap; without insert only v1 and a1 are cleared.
    auto ins = cubit->placeSource(true, true, "Src", "/m/src.mov", 10, 3, 7);
    // "s" is split at 10: its head keeps 10 s, and its tail moves by the inserted 3 s to 13 and
    // reads on from source second 10. "c" ends at 8, before the gap, and stays whole.
    EXPECT_EQ(spans(s().clips), (std::vector<Span>{{"c", "v1", 3, 5}, {"s", "a1", 0, 10}, {"gap_7", "a1", 13, 10},
                                                   {"o", "v2", 9, 2}, {"src_5", "v1", 10, 3}, {"src_6", "a1", 10, 3}}));
    EXPECT_EQ(at("gap_7")->sourceStart, 10);
    EXPECT_EQ(at("src_5")->sourceStart, 7);
    EXPECT_EQ(at("src_5")->groupId, "grp_4");
    // The picture is silent because its sound lies beside it on a1 in the same group; otherwise it
    // would be heard twice.
    EXPECT_EQ(at("src_5")->gain, 0);
    cubit->undo();
    auto ow = cubit->placeSource(true, false, "Src", "/m/src.mov", 4, 3, 0);
    // Writing over 4 to 7 leaves "c" with 3 to 4 and 7 to 8, and "s" with 0 to 4 and 7 to 20. The
    // ids run on from the insert that was undone: undo does not turn the counter back, so an id is
    // not handed out twice.
    EXPECT_EQ(spans(s().clips), (std::vector<Span>{{"c", "v1", 3, 1}, {"ow_11", "v1", 7, 1}, {"s", "a1", 0, 4},
                                                   {"ow_12", "a1", 7, 13}, {"o", "v2", 9, 2}, {"src_9", "v1", 4, 3},
                                                   {"src_10", "a1", 4, 3}}));
    expectNoChange([&] { auto t = cubit->placeSource(false, false, "x", "/x", 1, 0, 0); }, "out equal to in");
    lock("v1");
    expectNoChange([&] { auto t = cubit->placeSource(false, false, "x", "/x", 1, 2, 0); }, "locked video track");
}

TEST_F(SourceEdits, MulticamLaysTheProgramAndItsSound) {
    place({clipOf("old", "v1", 0, 30)});
    // The last number of each segment is the total length before it: 0, then 2, then 2 + 3 = 5.
    // Added to the placing time of 10 they give the starts 10, 12 and 15.
    const std::vector<MulticamSegment> program{{2, "A", "/a.mov", 1, 0}, {3, "B", "/b.mov", 5, 2}, {1, "A", "/a.mov", 6, 5}};
    expectNoChange([&] { auto t = cubit->placeMulticam(std::nullopt, {{0, "A", "/a.mov", 0, 0}}, 0); }, "empty segments");
    auto p = cubit->placeMulticam(MulticamAudio{6, "A", "/a.mov", 1}, program, 10);
    ASSERT_TRUE(p.done());
    // The program is 2 + 3 + 1 = 6 s long, so "old" loses 10 to 16 and keeps 10 s before and 14 s
    // after it.
    EXPECT_EQ(spans(s().clips), (std::vector<Span>{{"old", "v1", 0, 10}, {"ow_4", "v1", 16, 14}, {"mc_0", "v1", 10, 2},
                                                   {"mc_1", "v1", 12, 3}, {"mc_2", "v1", 15, 1}, {"mc_3", "a1", 10, 6}}));
    EXPECT_EQ(s().selectedId, "mc_0");
    // The picture segments are muted; the one long clip on a1 carries the sound across all the
    // camera changes.
    EXPECT_EQ(at("mc_1")->gain, 0);
    EXPECT_EQ(at("mc_3")->gain, 1);
}

TEST_F(SourceEdits, TrimsAndResizesKeepHalfASecond) {
    // "a" plays its file from second 3: a head trim reads on from there, 3 s back at most.
    auto a = [] {
        auto c = clipOf("a", "v1", 4, 4);
        c.sourceStart = 3;
        return c;
    };
    place({clipOf("prev", "v1", 0, 2), a(), clipOf("next", "v1", 10, 2), clipOf("tiny", "v2", 0, 0.3)});
    // The clip runs from 4 to 8. A head dragged to 1 stops at 2, where "prev" ends, and the source
    // goes back by the same 2 s to 1. Dragged to 7.9 it stops at 7.5, leaving 0.5 s, and the
    // source is 3 + 3.5 = 6.5. The tail stops at 10, where "next" starts.
    const struct {
        bool start;
        double to;
        double expectStart, expectLength, expectSourceStart;
    } cases[] = {{true, 1, 2, 6, 1},       // the neighbour before stops it
                 {true, 7.9, 7.5, 0.5, 6.5},
                 {true, 5, 5, 3, 4},
                 {false, 11, 4, 6, 3},
                 {false, 4.1, 4, 0.5, 3}};
    for (const auto& c : cases) {
        if (c.start) cubit->trimStart("a", c.to);
        else cubit->trimEnd("a", c.to);
        EXPECT_EQ(at("a")->start, c.expectStart) << c.to;
        EXPECT_EQ(at("a")->duration, c.expectLength) << c.to;
        EXPECT_EQ(at("a")->sourceStart, c.expectSourceStart) << c.to << ": the first source frame follows the head";
        // Puts the original clip back, so each row starts from the same state instead of from the
        // trim before it.
        cubit->replaceLive("a", a());
    }
    // Neither the live trims nor the replacements add an undo step.
    EXPECT_EQ(cubit->undoDepth(), 0u);
    // "tiny" ends at 0.3, so keeping half a second would put its head at -0.2, before the start of
    // the timeline.
    expectNoChange([&] { cubit->trimStart("tiny", 0.1); }, "a clip ending before 0.5 s");
    cubit->select("a");
    // The cursor at 9 lies beyond the clip's end at 8. Resizing to the cursor refuses this, where
    // trimEnd would lengthen the clip.
    expectNoChange([&] { cubit->resizeEndToCursor(9); }, "after the clip");
    cubit->resizeEndToCursor(6);
    EXPECT_EQ(at("a")->duration, 2);
    // The clip now ends at 6, so its head goes no further than 5.5. That is 1.5 s in, and the
    // source start moves from 3 to 4.5.
    cubit->resizeStartToCursor(5.9);
    EXPECT_EQ(at("a")->start, 5.5);
    EXPECT_EQ(at("a")->sourceStart, 4.5);
    cubit->select("tiny");
    expectNoChange([&] { cubit->resizeStartToCursor(0.1); }, "a clip ending before 0.5 s");
}

// A head trim moves what every clip trimmed with it plays by the trimmed time at its speed, so a
// linked picture and sound stay in step; an extension stops at the file's start.
TEST_F(SourceEdits, HeadTrimsMoveTheSourceOfTheLinkedClipsAlike) {
    // Builds a picture and a sound over the same 10 to 14, plus a third member of the group
    // elsewhere that the trims must leave alone.
    const auto linked = [](double speed, double sourceStart) {
        auto v = clipOf("v", "v1", 10, 4, "g");
        auto s = clipOf("s", "a1", 10, 4, "g");
        for (auto* c : {&v, &s}) {
            c->speed = speed;
            c->sourceStart = sourceStart;
        }
        return std::vector<TimelineClip>{v, s, clipOf("other", "a1", 20, 2, "g")};
    };
    // The source moves by the trimmed time multiplied by the speed: 1 s off at speed 2 skips 2 s
    // of the file. Going back, 2 s of file at speed 2 last only 1 s, so the head stops at 9
    // instead of 5. Played in reverse, the head shows the far end of the file, so the source start
    // stays.
    const struct {
        const char* what;
        double speed, sourceStart, to;
        double expectStart, expectSourceStart;
    } cases[] = {
        {"shorter", 1, 0, 11.5, 11.5, 1.5},
        {"shorter at twice the speed", 2, 0, 11, 11, 2},
        {"longer", 1, 2, 9, 9, 1},
        {"longer than the file has before", 2, 2, 5, 9, 0},
        {"reversed: the far end goes", -2, 1, 12, 12, 1},
    };
    for (const auto& c : cases) {
        place(linked(c.speed, c.sourceStart));
        cubit->trimStart("v", c.to);
        for (const char* id : {"v", "s"}) {
            EXPECT_DOUBLE_EQ(at(id)->start, c.expectStart) << c.what << " " << id;
            // A head trim may not move the end: whatever start a row gets, the clip still ends at
            // 14.
            EXPECT_DOUBLE_EQ(at(id)->end(), 14) << c.what << " " << id;
            EXPECT_DOUBLE_EQ(at(id)->sourceStart, c.expectSourceStart) << c.what << " " << id;
        }
        EXPECT_EQ(at("other")->start, 20) << c.what << ": a linked clip elsewhere keeps its edges";
    }
    // The end moves on both; a clip of the group locked in place stays.
    place(linked(1, 0));
    cubit->trimEnd("s", 13);
    EXPECT_EQ(at("v")->end(), 13);
    EXPECT_EQ(at("s")->end(), 13);
    // Only the sound's track is locked, so the trim still goes ahead on the picture and the two
    // heads come apart.
    lock("a1");
    cubit->trimStart("v", 11);
    EXPECT_EQ(at("v")->start, 11);
    EXPECT_EQ(at("s")->start, 10);
}

TEST_F(SourceEdits, EndTrimsOfAReversedClipKeepItsFirstPictures) {
    // Reversed at 1.5 x from file second 3, 4 s long: the clip shows file 9 first and file 3 last.
    auto reversed = [] {
        auto c = clipOf("r", "v1", 2, 4);
        c.sourceStart = 3;
        c.speed = -1.5;
        return c;
    };
    // The target times are on the timeline and the clip starts at 2, so trimming to 5 leaves 3 s.
    // The source start is then 9 - 1.5 x length: 4.5 for 3 s and 8.25 for 0.5 s. At 6 s it reaches
    // 0, which is as long as the clip can get.
    const struct {
        const char* what;
        bool resize;
        double to;
        double expectLength, expectSourceStart;
    } cases[] = {
        {"shorter", false, 5, 3, 4.5},
        {"to the shortest", false, 2.1, 0.5, 8.25},
        {"longer", false, 7, 5, 1.5},
        {"no longer than the file has before", false, 20, 6, 0},
        {"resized to the cursor", true, 4, 2, 6},
    };
    for (const auto& c : cases) {
        place({reversed()});
        if (c.resize) {
            // The cursor resize works on the selected clip and takes no id, so the clip has to be
            // selected first.
            cubit->select("r");
            cubit->resizeEndToCursor(c.to);
        } else {
            cubit->trimEnd("r", c.to);
        }
        EXPECT_DOUBLE_EQ(at("r")->duration, c.expectLength) << c.what;
        EXPECT_DOUBLE_EQ(at("r")->sourceStart, c.expectSourceStart) << c.what;
        // Holds for every row: the picture shown first comes from file second 9, so shortening the
        // tail may only raise the source start.
        EXPECT_DOUBLE_EQ(at("r")->sourceStart + 1.5 * at("r")->duration, 9) << c.what << ": the first picture";
    }
    // A clip playing forwards keeps its source start, as before.
    auto forward = reversed();
    forward.speed = 1.5;
    place({forward});
    cubit->trimEnd("r", 5);
    EXPECT_EQ(at("r")->sourceStart, 3);
}

TEST_F(SourceEdits, SpacesCloseOnOneTrackAllTracksOrAfterATime) {
    struct Case {
        const char* what;
        int op;  // 0 one track, 1 all tracks, 2 all after
        double time;
        std::vector<Span> expect;
    };
    // v1 is free at 0 to 1, 3 to 5 and 6 to 8; v2 is free up to 4. Just 0 to 1 and 3 to 4 are free
    // on both before 4, which limits the removal on all tracks.
    const std::vector<Span> start{{"a", "v1", 1, 2}, {"b", "v1", 5, 1}, {"c", "v1", 8, 1}, {"x", "v2", 4, 2}};
    // At 3.5 on all tracks only the shared second from 3 to 4 can go, so "b", "c" and "x" each
    // move by 1, although v1 alone has 2 s free there. Packing after a time works on the named
    // track, so "x" stays.
    const Case cases[] = {
        {"a 2 s gap on one track", 0, 4, {{"a", "v1", 1, 2}, {"b", "v1", 3, 1}, {"c", "v1", 6, 1}, {"x", "v2", 4, 2}}},
        {"the gap before the first clip runs from 0", 0, 0.5, {{"a", "v1", 0, 2}, {"b", "v1", 4, 1}, {"c", "v1", 7, 1}, {"x", "v2", 4, 2}}},
        {"inside a clip", 0, 1.5, start},
        {"all tracks: free from 3 to 4", 1, 3.5, {{"a", "v1", 1, 2}, {"b", "v1", 4, 1}, {"c", "v1", 7, 1}, {"x", "v2", 3, 2}}},
        {"all tracks: a clip of another track holds the time", 1, 4.5, start},
        {"packed from 0", 2, 0, {{"a", "v1", 0, 2}, {"b", "v1", 2, 1}, {"c", "v1", 3, 1}, {"x", "v2", 4, 2}}},
    };
    for (const auto& c : cases) {
        // A fresh cubit for each row starts the undo count at zero, which the last check depends
        // on.
        cubit = std::make_unique<TimelineCubit>(nullptr, loop);
        std::vector<TimelineClip> clips;
        for (const auto& sp : start) clips.push_back(clipOf(sp.id, sp.track, sp.start, sp.duration));
        place(clips);
        if (c.op == 0) cubit->removeSpace("v1", c.time);
        else if (c.op == 1) cubit->removeSpaceAllTracks(c.time);
        else cubit->removeAllSpacesAfter("v1", c.time);
        EXPECT_EQ(spans(s().clips), c.expect) << c.what;
        // A call that removes nothing must not leave an undo step; such rows are those that expect
        // the starting spans.
        EXPECT_EQ(cubit->undoDepth(), c.expect == start ? 0u : 1u) << c.what;
    }
}

TEST_F(SpeedEdits, SpeedChangesWithAndWithoutRipple) {
    struct Case {
        const char* what;
        double speed;
        bool ripple;
        double expectSpeed, expectLength, nextStart;
    };
    // "a" lasts 2 s at speed 1 from 0; "n" starts 1 s after its end.
    const Case cases[] = {
        {"slowed to 0.5 without ripple fills the room", 0.5, false, 2.0 / 3, 3, 3},
        {"slowed to 0.5 with ripple", 0.5, true, 0.5, 4, 5},
        {"20 is held to 10", 20, true, 10, 0.2, 1.2},
        {"0 is held to 0.1 and then fills the room", 0, false, 2.0 / 3, 3, 3},
        {"-0.05 keeps its sign", -0.05, true, -0.1, 20, 21},
        {"faster without ripple", 2, false, 2, 1, 3},
    };
    for (const auto& c : cases) {
        cubit = std::make_unique<TimelineCubit>(nullptr, loop);
        place({clipOf("a", "v1", 0, 2), clipOf("n", "v1", 3, 1), clipOf("o", "v2", 3, 1)});
        cubit->setClipSpeed("a", c.speed, c.ripple);
        EXPECT_NEAR(at("a")->speed, c.expectSpeed, 1e-12) << c.what;
        EXPECT_NEAR(at("a")->duration, c.expectLength, 1e-12) << c.what;
        EXPECT_NEAR(at("n")->start, c.nextStart, 1e-12) << c.what;
        // The ripple stays on the track of the clip: "o" sits at the same time on v2 and does not
        // move.
        EXPECT_EQ(at("o")->start, 3) << c.what;
        EXPECT_EQ(cubit->undoDepth(), 1u) << c.what;
    }
    // A clip whose next neighbour starts where it starts has no room: it stays, nothing is committed.
    cubit = std::make_unique<TimelineCubit>(nullptr, loop);
    // "z" and "n" both start at 0 on v2, so the room up to the next clip is 0 and no speed could
    // fit into it.
    place({clipOf("a", "v1", 0, 2), clipOf("z", "v2", 0, 0.00005), clipOf("n", "v2", 0, 1)});
    expectNoChange([&] { cubit->setClipSpeed("z", 0.5); }, "no room");
    expectNoChange([&] { cubit->setClipSpeed("a", 1); }, "the speed it has");
    expectNoChange([&] { cubit->setClipSpeed("a", NAN); }, "NaN");
}

TEST_F(SpeedEdits, ReverseFreezeAndRamps) {
    auto a = clipOf("a", "v1", 0, 4);
    a.speed = 2;
    a.sourceStart = 10;
    place({a, clipOf("la", "a1", 0, 4, "g"), clipOf("v", "v2", 0, 4, "g")});
    cubit->toggleClipFreeze("a", 1.5);
    // The frozen source time is 10 + 1.5 x 2 = 13: the source start plus the time into the clip at
    // its speed.
    EXPECT_EQ(at("a")->freezeAt, 13);
    cubit->toggleClipFreeze("a", 1.5);
    EXPECT_FALSE(at("a")->freezeAt);
    cubit->toggleClipReverse("a");
    EXPECT_EQ(at("a")->speed, -2);
    cubit->toggleClipFreeze("a", 1.5);
    // Played in reverse the same cursor shows another picture, counted from the clip's end: 10 +
    // (4 - 1.5) x 2 = 15.
    EXPECT_EQ(at("a")->freezeAt, 15);
    cubit->toggleClipReverse("a");
    EXPECT_EQ(at("a")->speed, 2);
    // Reversing changes only the sign of the speed, so the length is the same after both turns.
    EXPECT_EQ(at("a")->duration, 4);

    // A ramp goes onto the linked partners; all-1 speeds clear it.
    auto partner = clipOf("v", "v2", 0, 4, "g");
    // The picture plays the sound clip's file over the same span, which makes it a partner for the
    // ramp. "far" is in the group too, but it is 3 s long and gets no ramp.
    partner.path = "/m/la.mov";
    place({clipOf("la", "a1", 0, 4, "g"), partner, clipOf("far", "v1", 0, 3, "g")});
    cubit->setClipSpeedRamp("la", {{0, 1}, {1, 3}}, true);
    EXPECT_EQ(at("v")->speedRamp, (Points{{0, 1}, {1, 3}}));
    EXPECT_TRUE(at("v")->preservePitch);
    EXPECT_TRUE(at("far")->speedRamp.empty());
    cubit->setClipSpeedRamp("la", {{0, 1}, {0.5, 1}});
    EXPECT_TRUE(at("v")->speedRamp.empty());

    // Told the file's length, a ramp reading past its end shortens the clip and its partners to
    // what it can read, in whole frames; with nothing left to read it is refused.
    const struct {
        double speed, sourceStart, fileLength;
        double expectDuration;
    } ramps[] = {{0.5, 0, 4, 4}, {2, 0, 4, 2}, {4, 0, 4, 1}, {2, 1, 4, 1.48}, {4, 1, 4, 0.72}, {1.5, 0, 10, 4}};
    for (const auto& r : ramps) {
        auto picture = clipOf("v", "v2", 0, 4, "g");
        picture.path = "/m/la.mov";
        auto sound = clipOf("la", "a1", 0, 4, "g");
        picture.sourceStart = sound.sourceStart = r.sourceStart;
        place({sound, picture});
        EXPECT_TRUE(cubit->setClipSpeedRamp("la", {{0, r.speed}, {1, r.speed}}, std::nullopt, r.fileLength)) << r.speed;
        for (const char* id : {"v", "la"}) {
            EXPECT_NEAR(at(id)->duration, r.expectDuration, 1e-9) << r.speed << " " << id;
            // Checks the purpose of the shortening itself: source start plus what the ramp
            // consumes stays within the file, apart from rounding.
            EXPECT_LE(r.sourceStart + speedRampSourceConsumed(at(id)->speedRamp, at(id)->duration, 1), r.fileLength + 1e-9);
        }
    }
    auto spent = clipOf("la", "a1", 0, 4, "g");
    // The source start equals the file length of 4 passed below, so there is not one frame left to
    // play.
    spent.sourceStart = 4;
    place({spent});
    expectNoChange([&] { EXPECT_FALSE(cubit->setClipSpeedRamp("la", {{0, 2}, {1, 2}}, std::nullopt, 4)); },
                   "a file with nothing after the source start");

    place({clipOf("la", "a1", 0, 4, "g"), partner, clipOf("far", "v1", 0, 3, "g")});
    cubit->applySpeedRamp("la", false, 10, 1, 1, 2);
    // The clip is replaced by pieces with new ids, so its own id can no longer be looked up.
    EXPECT_FALSE(at("la"));
    int pieces = 0;
    std::optional<std::string> group;
    for (const auto& c : *s().clips)
        if (c->id.starts_with("ramp_")) {
            ++pieces;
            // The first piece sets the group the others are compared with, so the pieces stay
            // linked to one another. The count of 10 also shows that the partner "v" was not cut.
            if (group) EXPECT_EQ(c->groupId, group);
            group = c->groupId;
        }
    EXPECT_EQ(pieces, 10);
    expectNoChange([&] { cubit->applySpeedRamp("v", false, 1, 1, 2, 1); }, "one piece");
}

TEST_F(SpeedEdits, FlagsAndColourLabels) {
    place({clipOf("a", "v1", 0, 1), clipOf("b", "v1", 1, 1)});
    cubit->toggleClipEnabled("a");
    EXPECT_FALSE(at("a")->enabled);
    cubit->setClipPreservePitch("a", true);
    // Setting a value the clip already has counts as no edit and may not fill the undo list; the
    // colour label below keeps the same rule.
    expectNoChange([&] { cubit->setClipPreservePitch("a", true); }, "the flag it has");
    cubit->selectMany({"a", "b"});
    cubit->setClipColorLabel(0xFF66BB6A);
    EXPECT_EQ(at("b")->colorLabel, 0xFF66BB6Au);
    expectNoChange([&] { cubit->setClipColorLabel(0xFF66BB6A); }, "every clip has that colour");
    // No colour means the label is taken off, from every selected clip.
    cubit->setClipColorLabel(std::nullopt);
    EXPECT_FALSE(at("a")->colorLabel);
    lock("v1");
    expectNoChange([&] { cubit->toggleClipEnabled("a"); }, "locked track");
}

TEST_F(ZoneEdits, ZonePointsAndLiftAndExtract) {
    cubit->setZoneOut(5);
    cubit->setZoneIn(6);  // at or after the out point: the out point goes
    EXPECT_EQ(s().zoneIn, 6);
    EXPECT_FALSE(s().zoneOut);
    // An out point equal to the in point would give an empty zone, so it is not taken.
    cubit->setZoneOut(6);
    EXPECT_FALSE(s().zoneOut);
    place({clipOf("a", "v1", 0, 10), clipOf("b", "v1", 12, 2)});
    cubit->setZoneIn(2);
    cubit->setZoneOut(4);
    cubit->liftZone();
    // Lifting 2 to 4 leaves a hole: the rest of "a" stays at 4 and reads from source second 4, and
    // "b" does not move.
    EXPECT_EQ(spans(s().clips), (std::vector<Span>{{"a", "v1", 0, 2}, {"zx_0", "v1", 4, 6}, {"b", "v1", 12, 2}}));
    EXPECT_EQ(at("zx_0")->sourceStart, 4);
    // Lifting keeps the zone, so extractZone can use the same 2 to 4. There is nothing left to
    // cut, but it closes the 2 s and then clears the zone.
    EXPECT_EQ(s().zoneIn, 2);
    cubit->extractZone();
    EXPECT_EQ(spans(s().clips), (std::vector<Span>{{"a", "v1", 0, 2}, {"zx_0", "v1", 2, 6}, {"b", "v1", 10, 2}}));
    EXPECT_FALSE(s().zoneIn);
    // One step for the lift and one for the extract; setting zone points adds none.
    EXPECT_EQ(cubit->undoDepth(), 2u);
}

TEST_F(ZoneEdits, RangesRemoveLatestFirstAndSkipLockedTracks) {
    struct Case {
        const char* what;
        std::vector<Range> ranges;
        bool ripple;
        std::vector<Span> expect;
    };
    // a [0,30) on v1, b [12,14) on v2 (locked), c [40,42) on v1.
    const Case cases[] = {
        {"10..20 and 15..25: the later first", {{10, 20}, {15, 25}}, true, {{"a", "v1", 0, 10}, {"b", "v2", 12, 2}, {"c", "v1", 20, 2}}},
        {"a gap with ripple closes it", {{32, 36}}, true, {{"a", "v1", 0, 30}, {"b", "v2", 12, 2}, {"c", "v1", 36, 2}}},
        {"a range touching a clip's ends", {{30, 40}}, true, {{"a", "v1", 0, 30}, {"b", "v2", 12, 2}, {"c", "v1", 30, 2}}},
        {"inverted and empty ranges", {{5, 5}, {9, 3}}, true, {{"a", "v1", 0, 30}, {"b", "v2", 12, 2}, {"c", "v1", 40, 2}}},
        {"a gap without ripple", {{32, 36}}, false, {{"a", "v1", 0, 30}, {"b", "v2", 12, 2}, {"c", "v1", 40, 2}}},
        // The first range touches nothing; the next still cuts what is there.
        {"past every clip, then 1..2", {{50, 60}, {1, 2}}, true, {{"a", "v1", 0, 1}, {"zx_0", "v1", 1, 28}, {"b", "v2", 12, 2}, {"c", "v1", 39, 2}}},
        {"past every clip without ripple", {{50, 60}, {1, 2}}, false, {{"a", "v1", 0, 1}, {"zx_0", "v1", 2, 28}, {"b", "v2", 12, 2}, {"c", "v1", 40, 2}}},
    };
    for (const auto& c : cases) {
        cubit = std::make_unique<TimelineCubit>(nullptr, loop);
        place({clipOf("a", "v1", 0, 30), clipOf("b", "v2", 12, 2), clipOf("c", "v1", 40, 2)});
        // Each row has a new cubit, so the lock has to be set again before the ranges are removed.
        lock("v2");
        cubit->removeRanges(c.ranges, c.ripple);
        EXPECT_EQ(spans(s().clips), c.expect) << c.what;
    }
}

TEST_F(ZoneEdits, SilencesMuteOrSpeedOnlyTheFirstClipUnderThem) {
    auto title = clipOf("t", "v2", 4, 2);
    title.title = TitleSpec{.text = "T"};
    // Clears the path so that the title has no media of its own, which keeps it out of the silence
    // handling although it lies under the range.
    title.path.reset();
    place({clipOf("a", "v1", 0, 10), clipOf("b", "a1", 0, 10), title});
    cubit->applySilenceRanges({{4, 6}}, SilenceAction::mute);
    // The range cuts "a" at 4 and 6 and mutes the middle piece. "b" lies under the same range on
    // a1 but is neither cut nor muted.
    EXPECT_EQ(spans(s().clips), (std::vector<Span>{{"a", "v1", 0, 4}, {"split_0", "v1", 4, 2}, {"split_1", "v1", 6, 4},
                                                   {"b", "a1", 0, 10}, {"t", "v2", 4, 2}}));
    EXPECT_EQ(at("split_0")->gain, 0);
    EXPECT_EQ(at("b")->gain, 1);
    EXPECT_EQ(at("t")->gain, 1);
    cubit->undo();
    // The factor is held between 1.1 and 10, so 20 becomes 10 and 1 becomes 1.1; 2 passes
    // unchanged.
    const struct {
        double factor, used;
    } speeds[] = {{20, 10}, {1, 1.1}, {2, 2}};
    for (const auto& sp : speeds) {
        place({clipOf("a", "v1", 0, 10)});
        cubit->applySilenceRanges({{4, 6}}, SilenceAction::speed, sp.factor);
        auto sped = *std::find_if(s().clips->begin(), s().clips->end(), [](const auto& c) { return c->start == 4; });
        EXPECT_NEAR(sped->speed, sp.used, 1e-12);
        // The 2 s piece lasts 2 / factor, and the rest of the clip follows it: at factor 2 it
        // starts at 5, at 10 it starts at 4.2.
        EXPECT_NEAR(s().clips->back()->start, 4 + 2 / sp.used, 1e-9);  // the rest of the track follows
    }
}

TEST_F(ZoneEdits, TranscriptCutsRecordEditsAndRestoresBringThemBack) {
    place({clipOf("a", "v1", 0, 10, "g"), clipOf("la", "a1", 0, 10, "g"), clipOf("top", "v2", 0, 20)});
    TimelineComposition comp{.id = "comp_x", .trackId = "v2", .start = 12, .duration = 1};
    cubit->commit(s().clips, {.compositions = makeList<TimelineComposition>({share(comp)})});
    lock("v2");
    // The second range runs from 5 to 5 and is empty, so only one edit is recorded.
    cubit->cutTranscriptRange({{"/m/a.mov", 2, 4, "two words", 2, 4}, {"", 0, 0, "", 5, 5}});
    ASSERT_EQ(s().transcriptEdits->size(), 1u);
    // Copies the edit out of the state, because the restore below removes it from the list while
    // its id is still needed.
    const auto edit = *s().transcriptEdits->front();
    EXPECT_EQ(edit.tlLen, 2);
    EXPECT_EQ(edit.atSeconds, 2);
    ASSERT_EQ(edit.removed.size(), 2u);  // the locked track gives nothing
    EXPECT_EQ(edit.removed[0].id, "a");
    EXPECT_EQ(edit.removed[0].sourceStart, 2);
    // The composition lies after the cut and moves with it by 2 s, from 12 to 10; the restore
    // brings it back to 12.
    EXPECT_EQ((*s().compositions)[0]->start, 10);
    EXPECT_EQ(at("a")->duration, 2);
    lock("v2");
    cubit->restoreTranscriptEdit(edit.id, 2);
    EXPECT_TRUE(s().transcriptEdits->empty());
    EXPECT_EQ((*s().compositions)[0]->start, 12);
    // The restored clips are added at the end of the list, so the last two entries are the pair
    // that came back.
    auto r1 = s().clips->back();
    auto r0 = (*s().clips)[s().clips->size() - 2];
    EXPECT_TRUE(r0->id.starts_with("rst_"));
    EXPECT_EQ(r0->start, 2);
    // The pair is linked again under a new group, so later edits of the clips still in "g" do not
    // drag it along.
    EXPECT_EQ(r0->groupId, r1->groupId);
    EXPECT_NE(r0->groupId, std::optional<std::string>("g"));
    expectNoChange([&] { cubit->restoreTranscriptEdit(edit.id, 2); }, "the edit is gone");
}

TEST_F(ZoneEdits, LeadToFront) {
    place({clipOf("x", "v1", 0, 3), clipOf("lead", "v1", 5, 2, "g"), clipOf("ls", "a1", 5, 3, "g"), clipOf("late", "v1", 9, 1)});
    auto r = cubit->leadClipToFront("lead");
    ASSERT_TRUE(r);
    // "lead" runs from 5 to 7 and its linked sound from 5 to 8, so the two numbers are the latest
    // end of the pair and its start.
    EXPECT_EQ(*r, (LeadSpan{8, 5}));
    // "x" makes room by the longer of the linked clips, 3 s, although "lead" itself lasts 2.
    // "late" starts at 9, after the pair, and stays.
    EXPECT_EQ(spans(s().clips), (std::vector<Span>{{"x", "v1", 3, 3}, {"lead", "v1", 0, 2}, {"ls", "a1", 0, 3}, {"late", "v1", 9, 1}}));
    expectNoChange([&] { EXPECT_FALSE(cubit->leadClipToFront("lead")); }, "already at the front");
}

}  // namespace
