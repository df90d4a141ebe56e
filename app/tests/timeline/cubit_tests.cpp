/*
 * Drives the timeline's state holder on a virtual event loop, so delayed notifications and
 * preference writes happen just when a test runs or advances the loop. Edits go in through
 * commits, live gestures or single operations, and the tests read back the current state, the undo
 * depth and the stored preferences. Many checks compare state or list instances, because an
 * operation that changes nothing must hand back the same one. Split, gap and overwrite only
 * compute a result, which takes effect once it is committed. Each fixture test gets its own loop,
 * preference store and cubit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include <stdlib.h>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/preferences.hpp"
#include "service/platform/app_preferences.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using pyrane::core::VirtualEventLoop;

namespace {

// Typed preferences over a store of its own in a fresh folder.
class FakePreferences {
public:
    FakePreferences() {
        char pattern[] = "/tmp/talvo_timeline_prefs_XXXXXX";
        // mkdtemp writes the final name into the X's, so the pattern has to be a writable array
        // and not a string literal.
        folder = ::mkdtemp(pattern);
        store = pyrane::platform::PreferencesStore::open(folder / "preferences.json").value();
        app = std::make_shared<talvo::platform::AppPreferences>(store);
    }
    ~FakePreferences() {
        // With an error code the removal reports a file system failure instead of throwing, and an
        // exception leaving a destructor would end the test process.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // Reads the store itself and not the cubit's state, so a test can tell a value that is only
    // shown from one already written. Empty means the key has not been written.
    std::optional<double> stored(const char* key) const { return store->getDouble(key); }

    std::filesystem::path folder;
    std::shared_ptr<pyrane::platform::PreferencesStore> store;
    std::shared_ptr<talvo::platform::AppPreferences> app;
};
constexpr const char* kZoomPreference = talvo::platform::prefkeys::kTimelineZoom;
constexpr const char* kTrackHeightPreference = talvo::platform::prefkeys::kTrackHeight;

TimelineClip bareClip(std::string id, std::string track, double start, double duration) {
    TimelineClip c;
    c.id = std::move(id);
    c.trackId = std::move(track);
    // Taken from the member, since the parameter has been moved from by now.
    c.label = c.id;
    c.start = start;
    c.duration = duration;
    return c;
}

// Makes a new list on each call. A test that expects "the same list back" must keep the list it
// passed in and compare with that one.
List<TimelineClip> listOf(std::vector<TimelineClip> clips) {
    std::vector<Ptr<TimelineClip>> out;
    for (auto& c : clips) out.push_back(share(std::move(c)));
    return makeList(std::move(out));
}

std::vector<std::string> idsOf(const List<TimelineClip>& clips) {
    std::vector<std::string> ids;
    for (const auto& c : *clips) ids.push_back(c->id);
    return ids;
}

// The order of the members matters: the cubit is built from the loop and the preferences, so it
// comes last and is destroyed first. Laying clips out with place is a commit and counts as one
// undo step, which the depths expected below include.
struct Fixture : ::testing::Test {
    VirtualEventLoop loop;
    std::shared_ptr<FakePreferences> prefs = std::make_shared<FakePreferences>();
    std::unique_ptr<TimelineCubit> cubit = std::make_unique<TimelineCubit>(prefs->app, loop);
    const TimelineState& s() const { return cubit->current(); }
    void place(std::vector<TimelineClip> clips) { cubit->commit(listOf(std::move(clips))); }
};

TEST(TimelineCubitStart, PreferencesAreReadAndClamped) {
    struct Row {
        std::optional<double> zoom, height;
        double expectZoom, expectHeight;
    };
    // The zoom is held to 1 to 300 and the track height to 38 to 160, so 500 and 20 become 300 and
    // 38. Values that are not finite are not clamped but replaced by the defaults, 10 and 66:
    // infinity does not become 160.
    const Row rows[] = {{std::nullopt, std::nullopt, 10, 66}, {500, 20, 300, 38}, {0.5, 500, 1, 160},
                        {NAN, INFINITY, 10, 66}, {42, 80, 42, 80}};
    VirtualEventLoop loop;
    for (const auto& r : rows) {
        auto prefs = std::make_shared<FakePreferences>();
        if (r.zoom) prefs->store->setDouble(kZoomPreference, *r.zoom);
        if (r.height) prefs->store->setDouble(kTrackHeightPreference, *r.height);
        TimelineCubit c(prefs->app, loop);
        EXPECT_EQ(c.current().pixelsPerSecond, r.expectZoom);
        EXPECT_EQ(c.current().trackHeight, r.expectHeight);
        EXPECT_EQ(c.current().tracks, defaultTracks());
    }
    // The cubit also works without preferences and then starts from the defaults.
    TimelineCubit none(nullptr, loop);
    EXPECT_EQ(none.current().pixelsPerSecond, 10);
}

TEST_F(Fixture, ListenersHearEachEmissionOnceAfterTheOperationAndNeverAfterClose) {
    std::vector<StatePtr> heard;
    auto sub = cubit->listen([&](const StatePtr& st) { heard.push_back(st); });
    place({bareClip("a", "v1", 0, 2)});
    cubit->select("a");
    // Nothing is heard inside the call. Emissions wait for the loop, so a listener does not run in
    // the middle of an operation.
    EXPECT_TRUE(heard.empty());
    loop.runUntilIdle();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1]->selectedId, "a");
    EXPECT_EQ(heard[1]->clips, heard[0]->clips);  // selecting keeps the clip list instance
    cubit->select(std::nullopt);
    // The deselection above is still waiting for the loop when the cubit closes, and closing drops
    // it, so the count stays at 2.
    cubit->close();
    loop.runUntilIdle();
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(Fixture, LocalHistoryKeepsAHundredSteps) {
    // These are 101 commits, one more than the history holds. The oldest step, from the empty
    // timeline to "c0", falls out, so a hundred undos end at "c0" and not at an empty list.
    for (int i = 0; i <= 100; ++i) place({bareClip("c" + std::to_string(i), "v1", 0, 1)});
    EXPECT_EQ(cubit->undoDepth(), 100u);
    for (int i = 0; i < 100; ++i) cubit->undo();
    EXPECT_FALSE(s().canUndo);
    EXPECT_TRUE(s().canRedo);
    EXPECT_EQ(idsOf(s().clips), std::vector<std::string>{"c0"});
    auto before = cubit->state();
    // With nothing left to undo the state stays the same instance, so listeners get no empty
    // update.
    cubit->undo();
    EXPECT_EQ(cubit->state(), before);
    cubit->redo();
    EXPECT_EQ(idsOf(s().clips), std::vector<std::string>{"c1"});
    // A new commit after an undo starts another branch, so the steps that could still be redone
    // are dropped.
    place({bareClip("z", "v1", 0, 1)});
    EXPECT_FALSE(s().canRedo);
    EXPECT_EQ(cubit->redoDepth(), 0u);
}

TEST_F(Fixture, UndoRestoresTracksButNeverGuides) {
    place({bareClip("a", "v1", 0, 2)});
    cubit->toggleMute("a1");
    cubit->addGuide(3);
    EXPECT_TRUE(s().trackById("a1")->muted);
    // Muting took no step of its own, so this undoes the placing of the clip. The snapshot from
    // before it holds the tracks as well as the clips, which is why the mute goes too. Guides are
    // not part of the snapshot and stay.
    cubit->undo();
    EXPECT_FALSE(s().trackById("a1")->muted);
    EXPECT_EQ(s().guides->size(), 1u);
    EXPECT_TRUE(s().clips->empty());
}

TEST_F(Fixture, AGestureIsOneStep) {
    place({bareClip("a", "v1", 0, 2)});
    auto placed = s().clips;
    cubit->beginEdit();
    cubit->beginGesture();
    EXPECT_TRUE(s().interacting);
    // Each live replacement changes the state at once without adding a step, so the clip can
    // follow the pointer while the history stays still.
    for (double x : {1.0, 2.0, 3.0}) cubit->replaceLive("a", cubit->clip("a")->copyWith({.start = x}));
    cubit->endGesture();
    EXPECT_FALSE(s().interacting);
    EXPECT_EQ(cubit->clip("a")->start, 3);
    // One step for placing the clip and one for the whole gesture, however many live moves it had.
    EXPECT_EQ(cubit->undoDepth(), 2u);
    cubit->undo();
    EXPECT_EQ(s().clips, placed);
    auto unchanged = cubit->state();
    cubit->endGesture();  // without an open gesture nothing is emitted
    EXPECT_EQ(cubit->state(), unchanged);
}

TEST_F(Fixture, CommitsSelectWholeGroups) {
    auto a = bareClip("a", "v1", 0, 2), b = bareClip("b", "a1", 0, 2), c = bareClip("c", "v2", 0, 2);
    a.groupId = b.groupId = "grp_1";
    cubit->commit(listOf({a, b, c}), {.selectedId = "a"});
    // Selecting one clip of a group on commit selects the whole group: "b" comes in through the
    // shared group id, and "c" stays out.
    EXPECT_EQ(s().selectedIds->items(), (std::vector<std::string>{"a", "b"}));
    // Clearing wins when a selection is given along with it.
    cubit->commit(s().clips, {.selectedId = "a", .clearSelection = true});
    EXPECT_TRUE(s().selectedIds->empty());
    EXPECT_FALSE(s().selectedId);
    auto clips = s().clips;
    // An unknown id must leave the clips as they are; it neither adds the clip nor replaces
    // another.
    cubit->commitClip("nope", bareClip("x", "v1", 0, 1));
    EXPECT_EQ(idsOf(s().clips), idsOf(clips));
    EXPECT_TRUE(s().canUndo);
}

TEST_F(Fixture, SplitAtATime) {
    auto a = bareClip("a", "v1", 10, 4), b = bareClip("b", "a1", 10, 4), c = bareClip("c", "v2", 20, 2);
    a.groupId = b.groupId = "g";
    // Marker positions count from the clip's start, so the first one lies exactly on the cut at 12
    // and the second 1 s after it.
    a.markers = {ClipMarker{2, MarkerCategory::cut, "at"}, ClipMarker{3, MarkerCategory::todo, "after"}};
    a.title = TitleSpec{.text = "T"};
    a.eqLow = 3;
    b.speed = 2;
    auto clips = listOf({a, b, c});
    EXPECT_FALSE(cubit->splitClipsAt(clips, 10));  // a clip's first instant cuts nothing
    EXPECT_FALSE(cubit->splitClipsAt(clips, 30));
    EXPECT_FALSE(cubit->splitClipsAt(clips, NAN));

    auto r = cubit->splitClipsAt(clips, 12, "c");  // "c" does not hold the time: the first clip that does
    ASSERT_TRUE(r);
    // Cutting "a" also cuts "b", as they share a group. The left pieces keep their ids, and each
    // right piece stands directly after its left one.
    EXPECT_EQ(idsOf(r->clips), (std::vector<std::string>{"a", "split_1", "b", "split_2", "c"}));
    EXPECT_EQ(r->rightIds.items(), (std::vector<std::string>{"split_1", "split_2"}));
    const auto& left = *(*r->clips)[0];
    const auto& right = *(*r->clips)[1];
    EXPECT_EQ(left.groupId, "g");
    // The right pieces get a group of their own, so the two halves can then be moved apart. Its
    // number comes from the same counter as the piece ids: 0 for the group, then 1 and 2.
    EXPECT_EQ(right.groupId, "grp_0");
    EXPECT_EQ((*r->clips)[3]->groupId, "grp_0");
    EXPECT_EQ(left.duration, 2);
    EXPECT_EQ(right.start, 12);
    ASSERT_EQ(left.markers.size(), 1u);
    ASSERT_EQ(right.markers.size(), 1u);
    // The marker on the cut stays with the left piece. The later one is counted from the new
    // start: 3 - 2 = 1.
    EXPECT_EQ(right.markers[0].position, 1);
    EXPECT_TRUE(right.title && left.title);
    EXPECT_EQ(right.eqLow, 3);
    // The sound clip plays at twice the speed: its right piece starts 4 s into the source.
    EXPECT_EQ((*r->clips)[3]->sourceStart, 4);

    cubit->commit(clips);
    cubit->toggleLock("v1");
    // "a" holds the time but its track is locked, so nothing is cut. Unlike "c" above, which did
    // not hold the time, it is not passed over for another clip.
    EXPECT_FALSE(cubit->splitClipsAt(s().clips, 12, "a"));
    // With the picture locked the grouped sound clip under the time is not cut along either.
    auto onSound = cubit->splitClipsAt(s().clips, 12, "b");
    ASSERT_TRUE(onSound);
    EXPECT_EQ(idsOf(onSound->clips), (std::vector<std::string>{"a", "b", "split_4", "c"}));
}

TEST_F(Fixture, GapAndOverwrite) {
    auto clips = listOf({bareClip("ends", "v1", 0, 5), bareClip("spans", "v2", 3, 4), bareClip("starts", "a1", 5, 2),
                         bareClip("locked", "a2", 4, 4)});
    cubit->toggleLock("a2");
    // The gap is 2 s long and opens at 5. "ends" stops right there and stays, "starts" moves to 7,
    // and "spans", from 3 to 7, is cut into 3 to 5 and 7 to 9. The second piece begins 2 s into
    // the source, so no picture is lost. The locked track does not move.
    auto gap = cubit->openGapAllTracks(clips, 5, 2);
    EXPECT_EQ(idsOf(gap), (std::vector<std::string>{"ends", "spans", "gap_0", "starts", "locked"}));
    EXPECT_EQ((*gap)[0]->start, 0);
    EXPECT_EQ((*gap)[1]->duration, 2);
    EXPECT_EQ((*gap)[2]->start, 7);
    EXPECT_EQ((*gap)[2]->duration, 2);
    EXPECT_EQ((*gap)[2]->sourceStart, 2);
    EXPECT_EQ((*gap)[3]->start, 7);
    // An untouched clip is passed on as the same instance.
    EXPECT_EQ((*gap)[4], (*clips)[3]);
    EXPECT_EQ(cubit->openGapAllTracks(clips, 100, 1), clips);  // nothing moves: the same list

    auto track = listOf({bareClip("fill", "v1", 2, 2), bareClip("wide", "v1", 10, 10), bareClip("head", "v1", 25, 5),
                         bareClip("tail", "v1", 30, 5), bareClip("other", "v2", 0, 50)});
    // The range covers "fill" exactly, so it goes. "other" lies under the range too, but on
    // another track.
    auto ow = cubit->overwriteTrack(track, "v1", 2, 4);
    EXPECT_EQ(idsOf(ow), (std::vector<std::string>{"wide", "head", "tail", "other"}));
    // A range inside "wide" leaves both ends: 10 to 12 under the old id, and 14 to 20 as a new
    // clip whose source starts 14 - 10 = 4 s in. The number 1 follows the gap's 0, as both draw on
    // one counter and the overwrite before this one needed no id.
    ow = cubit->overwriteTrack(track, "v1", 12, 14);
    EXPECT_EQ(idsOf(ow), (std::vector<std::string>{"fill", "wide", "ow_1", "head", "tail", "other"}));
    EXPECT_EQ((*ow)[1]->duration, 2);
    EXPECT_EQ((*ow)[2]->start, 14);
    EXPECT_EQ((*ow)[2]->sourceStart, 4);
    // This range cuts the end of one clip and the start of the next. "tail" loses its first 2 s,
    // so its start and its source start both move by 2. No second piece arises, so no new id is
    // needed.
    ow = cubit->overwriteTrack(track, "v1", 28, 32);
    EXPECT_EQ((*ow)[2]->duration, 3);  // "head" shortened, id kept
    EXPECT_EQ((*ow)[3]->id, "tail");
    EXPECT_EQ((*ow)[3]->start, 32);
    EXPECT_EQ((*ow)[3]->sourceStart, 2);
    EXPECT_EQ(cubit->overwriteTrack(track, "v1", 40, 45), track);
}

TEST_F(Fixture, CutsFollowSpeedAndRebase) {
    struct Row {
        double speed;
        double leftSource, rightSource;
    };
    // Expected source starts after a cut 1 s into a 4 s clip. At speed -2 the clip uses 8 s of
    // source backwards: the left piece plays the last 2 s and starts at 6, and the right piece
    // plays the rest, from 0.
    const Row rows[] = {{1, 0, 1}, {2, 0, 2}, {0.5, 0, 0.5}, {-2, 6, 0}};
    for (const auto& r : rows) {
        auto c = bareClip("x", "v1", 0, 4);
        c.speed = r.speed;
        c.gainEnv = {{0, 0}, {100, 1}};
        auto split = cubit->splitClipsAt(listOf({c}), 1);
        ASSERT_TRUE(split);
        EXPECT_EQ((*split->clips)[0]->sourceStart, r.leftSource) << r.speed;
        EXPECT_EQ((*split->clips)[1]->sourceStart, r.rightSource) << r.speed;
        // Envelope points lie 25 to the second, so the 4 s clip ends at 100. The cut at 25 falls
        // between two points, and the right piece gets a new first point with the value there,
        // 0.25. The later point moves back by 25, to 75. The left piece keeps its points, even
        // those past its new end.
        EXPECT_EQ((*split->clips)[1]->gainEnv, (Points{{0, 0.25}, {75, 1}})) << r.speed;
        EXPECT_EQ((*split->clips)[0]->gainEnv, c.gainEnv);
    }
    auto ramp = bareClip("r", "v1", 0, 10);
    ramp.speedRamp = {{0, 1}, {1, 3}};
    auto split = cubit->splitClipsAt(listOf({ramp}), 5);
    // Ramp positions run from 0 to 1 over the clip, so both halves are stretched back to the full
    // range. Halfway between speeds 1 and 3 is 2, which ends one half and begins the other, so the
    // speed does not jump at the cut.
    EXPECT_EQ((*split->clips)[0]->speedRamp, (Points{{0, 1}, {1, 2}}));
    EXPECT_EQ((*split->clips)[1]->speedRamp, (Points{{0, 2}, {1, 3}}));
    // The left half plays 5 s at a speed rising from 1 to 2, on average 1.5, and so uses 7.5 s of
    // source.
    EXPECT_DOUBLE_EQ((*split->clips)[1]->sourceStart, 7.5);
}

TEST_F(Fixture, RestoreReplacesTheTimeline) {
    cubit->setZoom(200);
    place({bareClip("old", "v1", 0, 1)});
    auto a = bareClip("split_12", "v1", 0, 5), b = bareClip("b", "v1", 3, 2), c = bareClip("c", "v1", 3, 2);
    a.groupId = "grp_3";
    TimelineComposition comp{.id = "x_20", .trackId = "v1", .start = 0, .duration = 1};
    auto restored = cubit->restore(emptyList<TimelineTrack>(), listOf({a, b, c}),
                                   makeList<Guide>({share(Guide{5, "b"}), share(Guide{1, "a"})}),
                                   makeList<TimelineComposition>({share(comp)}),
                                   makeList<RangeMarker>({share(RangeMarker{4, 5}), share(RangeMarker{1, 2})}));
    // Restoring is complete when the call returns; the loop has not been run.
    ASSERT_TRUE(restored.done());
    // An empty track list falls back to the default tracks, so there are tracks to lay the clips
    // on.
    EXPECT_EQ(s().tracks, defaultTracks());
    // The zoom and the track height are the user's view, kept across the document's change.
    EXPECT_EQ(s().pixelsPerSecond, 200);
    EXPECT_EQ(s().trackHeight, 66);
    EXPECT_FALSE(s().canUndo);
    EXPECT_EQ(cubit->undoDepth(), 0u);
    // New ids must not meet restored ones. The counter starts one above the highest number found
    // in clip, group and composition ids, here 20 from the composition, ahead of 12 and 3.
    EXPECT_EQ(cubit->idSeq(), 21);
    EXPECT_EQ((*s().guides)[0]->position, 1);
    EXPECT_EQ((*s().rangeMarkers)[0]->start, 1);
    // The clip that two later ones start inside is cut short; of two starting together the first
    // lasts a thirtieth of a second.
    EXPECT_EQ((*s().clips)[0]->duration, 3);
    EXPECT_DOUBLE_EQ((*s().clips)[1]->duration, 1.0 / 30);
    EXPECT_EQ((*s().clips)[2]->duration, 2);
    auto tracks = makeList<TimelineTrack>({share(TimelineTrack{.id = "trk_7", .label = "X"})});
    cubit->restore(tracks, emptyList<TimelineClip>(), emptyList<Guide>(), emptyList<TimelineComposition>(),
                   emptyList<RangeMarker>());
    EXPECT_EQ(cubit->trackSeq(), 8);
    // The counter is worked out anew for each restore and does not carry on from 21.
    EXPECT_EQ(cubit->idSeq(), 0);
    // The second clip starts just where the first ends. That is no overlap, so the list itself
    // comes back.
    auto clean = listOf({bareClip("p", "v1", 0, 1), bareClip("q", "v1", 1, 1)});
    EXPECT_EQ(TimelineCubit::resolveLegacyOverlaps(clean), clean);
}

TEST(TimelineCubitIds, NextSeq) {
    struct Row {
        std::vector<std::string> ids;
        std::int64_t expected;
    };
    // Only digits after the last underscore count, so "v1", a letter mix, a sign, an empty tail or
    // a trailing letter add nothing. The highest number wins, and the result is one more. 2^53 is
    // still counted, while 2^53 + 1 is ignored, which leaves "b_2" to decide in that row.
    const Row rows[] = {
        {{"split_12", "grp_3", "v1"}, 13},
        {{}, 0},
        {{"clip_01HV3K8Z6Q9W2XJ4M5N7P8R0ST"}, 0},
        {{"a_9007199254740992"}, 9007199254740993},
        {{"a_9007199254740993", "b_2"}, 3},
        {{"a_-5", "b_", "c_1x"}, 0},
        {{"x_a_4"}, 5},
    };
    for (const auto& r : rows) EXPECT_EQ(TimelineCubit::nextSeq(r.ids), r.expected);
}

TEST(TimelineCubitPlayhead, LocalFrames) {
    auto c = bareClip("c", "v1", 2, 1);
    struct Row {
        std::int64_t frame;
        double fps;
        ClipPlayhead expected;
    };
    // At 25 fps the clip covers frames 50 to 74. Frame 75 is the first one outside, and its local
    // frame is held at 24, so the result is a usable frame even past either end. A rate of 0 or
    // NaN counts as 25, which puts frame 60 at local frame 10.
    const Row rows[] = {
        {50, 25, {25, 0, true}},  {74, 25, {25, 24, true}}, {75, 25, {25, 24, false}},
        {10, 25, {25, 0, false}}, {60, 0, {25, 10, true}},  {60, NAN, {25, 10, true}},
    };
    for (const auto& r : rows) {
        auto p = playheadAt(c, r.frame, r.fps);
        EXPECT_EQ(p.frames, r.expected.frames);
        EXPECT_EQ(p.localFrame, r.expected.localFrame) << r.frame;
        EXPECT_EQ(p.inside, r.expected.inside) << r.frame;
    }
    // A clip without length still has one frame, so code that divides by the count or takes the
    // last frame has something to work with.
    EXPECT_EQ(playheadAt(bareClip("z", "v1", 0, 0), 0, 25).frames, 1);
}

TEST_F(Fixture, TargetTracks) {
    EXPECT_EQ(cubit->targetVideoTrackId(), "v1");
    // The sound goes as far below the meeting point of picture and sound as the picture lies above
    // it: v2 is one track further out than v1, so a2.
    EXPECT_EQ(cubit->targetAudioTrackId("v2"), "a2");
    EXPECT_EQ(cubit->targetAudioTrackId("v1"), "a1");
    cubit->toggleLock("a2");
    // When the mirrored track is locked, the sound falls back to the open a1.
    EXPECT_EQ(cubit->targetAudioTrackId("v2"), "a1");
    cubit->toggleLock("v1");
    // Locking the default picture track does not move the target to v2; that takes an active
    // track.
    EXPECT_EQ(cubit->targetVideoTrackId(), "v1");
    cubit->setActiveTrack("v2");
    EXPECT_EQ(cubit->targetVideoTrackId(), "v2");
    cubit->setActiveTrack("a2");  // locked: not a target
    EXPECT_EQ(cubit->targetAudioTrackId(), "a1");
    EXPECT_EQ(cubit->mirrorAudioOf("a1"), std::nullopt);
}

TEST_F(Fixture, PreferenceWritesAreDebouncedAndDroppedByClose) {
    cubit->setZoom(500);
    EXPECT_EQ(s().pixelsPerSecond, 300);
    cubit->setZoom(0.5);
    EXPECT_EQ(s().pixelsPerSecond, 1);
    cubit->setZoom(20);
    // The wait is 400 ms. One millisecond before that the store is still empty, and then it holds
    // the last of the three zooms, not the clamped values that came before.
    loop.advance(std::chrono::milliseconds(399));
    EXPECT_EQ(prefs->stored(kZoomPreference), std::nullopt);
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(prefs->stored(kZoomPreference), 20);
    cubit->setTrackHeight(20);
    EXPECT_EQ(s().trackHeight, 38);
    auto before = cubit->state();
    cubit->setTrackHeight(10);  // the same after clamping: nothing
    EXPECT_EQ(cubit->state(), before);
    // This zoom and the height above are both still waiting when the cubit closes. The store
    // therefore keeps 20 for the zoom and has no entry for the height.
    cubit->setZoom(40);
    loop.advance(std::chrono::milliseconds(100));
    cubit->close();
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(prefs->stored(kZoomPreference), 20);
    EXPECT_FALSE(prefs->store->contains(kTrackHeightPreference));
}

// A project longer than the view holds at 1 px/s: the zoom can go lower, and a fit shows it whole.
TEST_F(Fixture, TheLeastZoomFollowsTheProjectsLength) {
    struct Case {
        double end, viewWidth, least;
    };
    // 4000 s in 200 px needs 200 / 4000 = 0.05 px/s to be seen whole. In 1600 px, 0.4 would do,
    // but the limit still goes down to 0.1. A short project keeps the usual 1, and an extremely
    // long one stops at the constant.
    for (const Case c : {Case{100, 1600, 1}, Case{4000, 1600, 0.1}, Case{4000, 200, 0.05},
                         Case{1e7, 1600, kLeastZoom}}) {
        cubit = std::make_unique<TimelineCubit>(prefs->app, loop);
        cubit->setViewWidth(c.viewWidth);
        // The two halves lie on different tracks, so the length has to come from the last end on
        // any track.
        place({bareClip("a", "v1", 0, c.end / 2), bareClip("b", "v2", c.end / 2, c.end / 2)});
        cubit->setZoom(0);
        EXPECT_DOUBLE_EQ(s().pixelsPerSecond, c.least) << c.end << " s in " << c.viewWidth << " px";
    }
    // 66 minutes across a view of 1,600 px.
    cubit = std::make_unique<TimelineCubit>(prefs->app, loop);
    cubit->fitToView();
    // The start value is still 10 although earlier cubits used the same preferences: the loop was
    // not advanced, so their delayed writes did not reach the store.
    EXPECT_EQ(s().pixelsPerSecond, 10) << "no view known yet: nothing to fit";
    EXPECT_FALSE(cubit->takeFitScroll());
    cubit->setViewWidth(1600);
    cubit->fitToView();
    EXPECT_EQ(s().pixelsPerSecond, 10) << "no clips: nothing to fit";
    place({bareClip("a", "v1", 0, 1800), bareClip("b", "v1", 1800, 2160)});
    cubit->fitToView();
    // The clips end at 1800 + 2160 = 3960 s, so the fit gives about 0.404 px/s, below the usual
    // least zoom of 1.
    EXPECT_DOUBLE_EQ(s().pixelsPerSecond, 1600.0 / 3960);
    EXPECT_TRUE(cubit->takeFitScroll()) << "the view goes back to the start";
    // Asking takes the request away, so the view scrolls back once for each fit.
    EXPECT_FALSE(cubit->takeFitScroll());
    place({bareClip("c", "v2", 0, 2)});  // a short project again: the usual least zoom
    cubit->setZoom(0.1);
    EXPECT_EQ(s().pixelsPerSecond, 1);
}

TEST_F(Fixture, ViewAndGuideOperations) {
    auto a = bareClip("a", "v1", 0, 2), b = bareClip("b", "a1", 0, 2), c = bareClip("c", "v2", 0, 2);
    a.groupId = b.groupId = "g";
    place({a, b, c});
    auto clips = s().clips;
    struct Step {
        const char* what;
        std::function<void()> op;
        std::function<bool(const TimelineState&)> holds;
    };
    // The steps run in order, each on the state the one before it left, so they cannot be moved or
    // dropped singly. The guide steps, for example, go from 5 to none, then to 5 and 5.2, then to
    // 0, 5 and 5.2. The relabelling at 5.03 hits the guide at index 1, and the removal at 5.2
    // leaves two.
    const Step steps[] = {
        {"selectMany of nothing clears", [&] { cubit->selectMany({}); }, [](auto& st) { return st.selectedIds->empty() && !st.selectedId; }},
        {"select takes the group", [&] { cubit->select("a"); }, [](auto& st) { return st.selectedIds->size() == 2 && st.selectedId == "a"; }},
        {"toggleSelect of a grouped clip drops the group", [&] { cubit->toggleSelect("b"); }, [](auto& st) { return st.selectedIds->empty(); }},
        {"toggleSelect of no clip does nothing", [&] { cubit->toggleSelect("zz"); }, [](auto& st) { return st.selectedIds->empty(); }},
        {"selectMany keeps", [&] { cubit->select("c"); cubit->selectMany({"a"}, true); },
         [](auto& st) { return st.selectedIds->items() == std::vector<std::string>{"c", "a", "b"} && st.selectedId == "b"; }},
        {"selectAll", [&] { cubit->selectAll(); }, [](auto& st) { return st.selectedIds->size() == 3 && st.selectedId == "c"; }},
        {"active track twice is none", [&] { cubit->setActiveTrack("v1"); cubit->setActiveTrack("v1"); }, [](auto& st) { return !st.activeTrackId; }},
        {"tool and mode", [&] { cubit->setTool(TimelineTool::razor); cubit->setEditMode(EditMode::insert); },
         [](auto& st) { return st.tool == TimelineTool::razor && st.editMode == EditMode::insert; }},
        {"preview ranges", [&] { cubit->setPreviewRanges({{1, 2}, {NAN, 3}}); }, [](auto& st) { return st.previewRanges->size() == 1; }},
        {"guide at 5", [&] { cubit->toggleGuide(5.0); }, [](auto& st) { return st.guides->size() == 1; }},
        {"toggle near removes", [&] { cubit->toggleGuide(5.05); }, [](auto& st) { return st.guides->empty(); }},
        {"toggle beyond the catch adds", [&] { cubit->toggleGuide(5.0); cubit->toggleGuide(5.2); }, [](auto& st) { return st.guides->size() == 2; }},
        {"negative time is 0", [&] { cubit->toggleGuide(-3); }, [](auto& st) { return (*st.guides)[0]->position == 0; }},
        {"addGuide relabels the near one", [&] { cubit->addGuide(5.03, "intro"); },
         [](auto& st) { return st.guides->size() == 3 && (*st.guides)[1]->label == "intro"; }},
        {"addGuide without a label clears it", [&] { cubit->addGuide(5.01); }, [](auto& st) { return (*st.guides)[1]->label.empty(); }},
        {"rename acts on the exact position", [&] { cubit->renameGuide("x", 5.2); cubit->renameGuide("y", 5.21); },
         [](auto& st) { return (*st.guides)[2]->label == "x"; }},
        {"remove acts on the exact position", [&] { cubit->removeGuide(5.21); cubit->removeGuide(5.2); }, [](auto& st) { return st.guides->size() == 2; }},
        {"range markers sorted", [&] { cubit->addRangeMarker({4, 5, "", "review"}); cubit->addRangeMarker({1, 2}); },
         [](auto& st) { return (*st.rangeMarkers)[0]->start == 1; }},
        {"setRangeMarkers replaces only highlights", [&] { cubit->setRangeMarkers({{7, 8}}); },
         [](auto& st) { return st.rangeMarkers->size() == 2 && (*st.rangeMarkers)[0]->kind == "review"; }},
        {"remove within 1e-6", [&] { cubit->removeRangeMarker(7 + 5e-7, 8); }, [](auto& st) { return st.rangeMarkers->size() == 1; }},
        {"remove beyond 1e-6 keeps", [&] { cubit->removeRangeMarker(4 + 2e-6, 5); }, [](auto& st) { return st.rangeMarkers->size() == 1; }},
        {"flags", [&] { cubit->toggleHidden("v2"); cubit->setTrackBlendMode("v2", BlendMode::screen); },
         [](auto& st) { return st.trackById("v2")->hidden && st.trackById("v2")->compositeMode == BlendMode::screen; }},
    };
    for (const auto& step : steps) {
        step.op();
        EXPECT_TRUE(step.holds(s())) << step.what;
        // View, guide and track changes must leave the clip list as the same instance, so that
        // work tied to the clips is not repeated for them.
        EXPECT_EQ(s().clips, clips) << step.what;
    }
    EXPECT_EQ(cubit->undoDepth(), 1u);  // none of them took a step

    auto before = cubit->state();
    cubit->clearPreviewRanges();
    EXPECT_NE(cubit->state(), before);
    before = cubit->state();
    // The first clearing removed a range and gave a new state. This one finds none and must not
    // emit.
    cubit->clearPreviewRanges();
    EXPECT_EQ(cubit->state(), before);
    TimelineCubit empty(nullptr, loop);
    auto first = empty.state();
    empty.selectAll();
    EXPECT_EQ(empty.state(), first);
    // With guides at 4.9375 and 5.0625 the second is the nearest of a tie at 5.
    empty.addGuide(4.9375);
    empty.addGuide(5.0625);
    // Both guides are exactly 0.0625 away, since sixteenths have exact binary values, so this is a
    // true tie and not a matter of rounding. The later guide is removed and the one at 4.9375
    // stays.
    empty.toggleGuide(5.0);
    ASSERT_EQ(empty.current().guides->size(), 1u);
    EXPECT_EQ((*empty.current().guides)[0]->position, 4.9375);
}

TEST_F(Fixture, CompositionsFollowTheirCarrierLive) {
    // Upper clip on v2 over a clip on v1; the composition fills the room at the upper clip's start.
    place({bareClip("up", "v2", 5, 5), bareClip("down", "v1", 0, 6)});
    TimelineComposition comp{.id = "m_1", .trackId = "v2", .start = 5, .duration = 1};
    cubit->commit(s().clips, {.compositions = makeList<TimelineComposition>({share(comp)})});
    cubit->beginEdit();
    cubit->beginGesture();
    // The upper clip now covers 4 to 10 and the lower one 0 to 6, so the room they share grows
    // from 1 s to 2 s.
    cubit->replaceLive("up", cubit->clip("up")->copyWith({.start = 4}));
    ASSERT_EQ(s().compositions->size(), 1u);
    EXPECT_EQ((*s().compositions)[0]->start, 4);
    EXPECT_DOUBLE_EQ((*s().compositions)[0]->duration, 2);  // it filled its room and keeps filling it
    cubit->replaceLive("up", cubit->clip("up")->copyWith({.start = 8}));
    // Without room on either side it keeps its length and follows the clip's start.
    EXPECT_EQ((*s().compositions)[0]->duration, 1);
    EXPECT_EQ((*s().compositions)[0]->start, 8);
    cubit->endGesture();

    auto tracks = *s().tracks;
    auto up = bareClip("u", "v2", 5, 5);
    auto disabled = bareClip("d", "v1", 0, 6);
    disabled.enabled = false;
    // A disabled clip offers no room, although it overlaps the upper one from 5 to 6.
    EXPECT_EQ(TimelineCubit::roomForJoin(up, *listOf({disabled}), false, tracks), 0);
    // The track under v1 is a1, which carries sound and does not count.
    EXPECT_EQ(TimelineCubit::pictureTrackIdBelow("v1", tracks), std::nullopt);
    EXPECT_EQ(TimelineCubit::pictureTrackIdBelow("v2", tracks), "v1");
    auto changed = comp;
    changed.inverted = true;
    // Joins are compared by where they lie: a changed look, such as inversion, still counts as the
    // same, while a shift of a millionth of a second does not.
    EXPECT_TRUE(TimelineCubit::sameJoins({share(comp)}, {share(changed)}));
    changed.start += 1e-6;
    EXPECT_FALSE(TimelineCubit::sameJoins({share(comp)}, {share(changed)}));
}

TEST_F(Fixture, UnknownIdsChangeNothing) {
    place({bareClip("a", "v1", 0, 2)});
    auto clips = s().clips;
    const std::function<void()> ops[] = {
        [&] { cubit->toggleMute("nope"); },
        [&] { cubit->toggleLock("nope"); },
        [&] { cubit->toggleHidden("nope"); },
        [&] { cubit->setTrackBlendMode("nope", BlendMode::multiply); },
        [&] { cubit->commitTrack("nope", TimelineTrack{.id = "x", .label = "X"}); },
        [&] { cubit->replaceLive("nope", bareClip("y", "v1", 0, 1)); },
    };
    for (const auto& op : ops) {
        op();
        ASSERT_EQ(s().tracks->size(), 4u);
        // Tracks are compared by value, as the question is whether their content changed, not
        // whether the instance was kept.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(*(*s().tracks)[i], *(*defaultTracks())[i]);
        EXPECT_EQ(idsOf(s().clips), idsOf(clips));
    }
    EXPECT_FALSE(cubit->clip("nope"));
    EXPECT_FALSE(byId(*s().clips, std::nullopt));
}

TEST_F(Fixture, CloseAsyncEndsTheHolder) {
    int heard = 0;
    auto sub = cubit->listen([&](const StatePtr&) { ++heard; });
    cubit->setZoom(50);
    auto closing = cubit->closeAsync();
    EXPECT_TRUE(closing.done());
    EXPECT_TRUE(cubit->isClosed());
    // One second is well past the 400 ms wait, so a write or an emission that survived the closing
    // would show up here.
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(prefs->stored(kZoomPreference), std::nullopt);
}

}  // namespace
