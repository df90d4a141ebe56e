// The automation lanes' models on the real holder: an audio clip's envelope lane, a video clip's
// keyframe lanes and an audio track's pan lane, each as a table of what a double click, a click, a
// right click or a drag leaves; snapping; and points a loaded project holds that are not numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bloc/editor/engine_effects.hpp"
#include "service/engine/catalog.hpp"
#include "tests/support/recording_engine.hpp"
#include "tests/timeline/edit_fixture.hpp"
#include "ui/widget/editor/timeline/keyframe_lane_model.hpp"
#include "ui/widget/editor/timeline/track_pan_lane_model.hpp"

using namespace edit_test;
using namespace talvo::ui::editor::timeline;
namespace be = talvo::bloc::editor;

namespace {

// Stands for a frame or value in a loaded project that is not a number; the lane functions are
// expected to skip a point holding it while leaving the other points' indices as they are.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 100 px/s, 25 frames a second, a lane 46 px high (a 66-px row less its insets and label bar).
LaneGeometry geometryOf(AutoLane lane, double zoom = 100, double H = 46) {
    // The lane's own range decides what a pixel is worth vertically: y 0 is the maximum and y H
    // the minimum. On the volume lane, 0 to 2 over 46 px, y 23 is gain 1 and 23 px of travel is a
    // change of 1. Across, 100 px/s at 25 frames a second makes a frame 4 px wide, which the pixel
    // figures in these tests rely on.
    const LaneSpec s = laneSpec(lane);
    return {zoom, 25, H, s.min, s.max};
}

// Adds a snap context built from the holder's current state to the shared edit fixture. The
// default playhead of -1000 lies far before any clip used here, so a test that names no playhead
// cannot snap to it by accident.
struct LaneFixture : EditFixture {
    // The playhead is a timeline frame, while snapping works in frames of the clip: with the clip
    // at 2 s, frame 50, a playhead of 64 becomes target 14. Zoom matters because the reach is
    // fixed at 8 px, which is 2 frames at 100 px/s.
    SnapContext snap(const TimelineClip& c, std::int64_t playhead = -1000, double zoom = 100) {
        return snapContext(s(), c, 25, zoom, playhead);
    }
};

// Each row is one double click on a freshly placed clip. Removal needs a dot strictly closer than
// 12 px in both axes together: the last row clicks 8 px left of a dot but 23 px above it, so it
// adds a point, and that point snaps from frame 23 onto 25. Two points may share a frame, the
// newer one after the older.
TEST_F(LaneFixture, EnvelopeDoubleClicksAddSnappedClampedPointsOrRemoveTheNearOne) {
    struct Case {
        const char* what;
        AutoLane lane;
        Points before;
        double x, y;
        std::int64_t playhead;  // timeline frame
        Points after;
    };
    // The clip starts at 2 s (frame 50); H = 46.
    const Case cases[] = {
        {"200 px in is frame 50", AutoLane::volume, {}, 200, 23, -1000, {{50, 1}}},
        {"the playhead 1 frame off snaps (T = 2 frames)", AutoLane::volume, {}, 200, 23, 50 + 51, {{51, 1}}},
        {"the playhead 3 frames off does not", AutoLane::volume, {}, 200, 23, 50 + 53, {{50, 1}}},
        {"the top of the volume lane is gain 2", AutoLane::volume, {}, 100, 0, -1000, {{25, 2}}},
        {"its bottom gain 0", AutoLane::volume, {}, 100, 46, -1000, {{25, 0}}},
        {"the pan lane's middle is the centre", AutoLane::pan, {}, 100, 23, -1000, {{25, 0}}},
        {"the high band's top is +24 dB", AutoLane::eqHigh, {}, 100, 0, -1000, {{25, 24}}},
        {"11 px from a dot removes it", AutoLane::volume, {{25, 1}}, 111, 23, -1000, {}},
        {"12 px from it adds another", AutoLane::volume, {{25, 1}}, 112, 23, -1000, {{25, 1}, {28, 1}}},
        {"of two dots in reach the nearer goes", AutoLane::volume, {{25, 1}, {27, 1}}, 107, 23, -1000, {{25, 1}}},
        {"a new point 2 frames from a point snaps onto its frame", AutoLane::volume, {{25, 1}}, 92, 0, -1000,
         {{25, 1}, {25, 2}}},
    };
    // The clip is placed anew for each row, so no point or snap target carries over from the row
    // before.
    for (const auto& c : cases) {
        TimelineClip clip = clipOf("a", "a1", 2, 10);
        // Only the volume and pan lanes are seeded; the high band's row starts from an empty lane.
        if (c.lane == AutoLane::volume) clip.gainEnv = c.before;
        if (c.lane == AutoLane::pan) clip.panEnv = c.before;
        place({clip});
        EnvelopeLaneEdit edit(*cubit);
        // The snap context is built from the clip as placed, after its points are set, so the
        // existing points can act as targets.
        expectOneStep([&] { edit.doubleClick(*at("a"), c.lane, geometryOf(c.lane), snap(*at("a"), c.playhead), c.x, c.y); },
                      c.what);
        // The clip is looked up again because the edit went through the holder; the local clip
        // still has the points from before.
        const Points& got = lanePoints(*at("a"), c.lane);
        // The sizes must match before the loop below indexes both lists; a mismatch ends the whole
        // test, later rows included.
        ASSERT_EQ(got.size(), c.after.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i][0], c.after[i][0]) << c.what;
            EXPECT_NEAR(got[i][1], c.after[i][1], 1e-9) << c.what;
        }
    }
}

// Playhead, guides and lane points compete by distance, and a tie goes to the playhead, then a
// guide, then a point. A target outside the clip does not count: a playhead at timeline frame 49
// is clip frame -1, two frames from frame 1, and still does not attract it.
TEST_F(LaneFixture, SnappingTakesThePlayheadGuidesAndPointsInsideTheClipFirstOfEquals) {
    place({clipOf("a", "a1", 2, 10)});
    cubit->addGuide(2.4);  // frame 60, 10 into the clip
    // 20 s is timeline frame 500, 450 into a clip only 250 frames long. The context still lists
    // this guide, as the count of two below shows; it is left out when a frame is snapped.
    cubit->addGuide(20);   // beyond the clip: never a target
    SnapContext c = snap(*at("a"), 50 + 14);
    ASSERT_EQ(c.guides.size(), 2u);
    c.laneFrames = {12, 30};
    struct Case {
        double frame, want;
        const char* what;
    };
    const Case cases[] = {
        {16, 14, "the playhead exactly 2 frames (8 px) away still snaps"},
        {13, 14, "the playhead and the point 12 equally near: the playhead comes first"},
        {11, 10, "a guide and a point equally near: the guide comes first"},
        {9, 10, "the guide"},
        {30, 30, "a point on the frame itself is left out, the frame stays"},
        {26, 26, "nothing within 2 frames"},
        {449, 449, "a guide past the clip's end is no target"},
    };
    // The reach includes its end: 16 is exactly 2 frames from 14 and snaps. At 449 the far guide
    // is one frame away, so only the clip's end keeps it from winning.
    for (const auto& k : cases) EXPECT_DOUBLE_EQ(snapFrame(k.frame, c), k.want) << k.what;
    EXPECT_DOUBLE_EQ(snapFrame(28, c), 30);
    // This is an index into the lane's frames, not a frame: entry 1 is frame 30. Without it a
    // dragged point would be pulled back to where it already lies.
    c.dragged = 1;
    EXPECT_DOUBLE_EQ(snapFrame(28, c), 28) << "the dragged point is no target";
    // The playhead outside the clip is none either.
    EXPECT_DOUBLE_EQ(snapFrame(1, snap(*at("a"), 49)), 1);
}

// Points are sorted only when the drag ends, so the index taken at the start keeps naming the same
// point even after it passes a neighbour.
TEST_F(LaneFixture, AnEnvelopeDotDragIsOneStepKeepsItsIndexAndSortsAtTheEnd) {
    TimelineClip clip = clipOf("a", "a1", 0, 10);
    clip.gainEnv = {{10, 1}, {20, 1}, {40, 0.5}};
    place({clip});
    EnvelopeLaneEdit edit(*cubit);
    const auto g = geometryOf(AutoLane::volume);
    const auto clips = s().clips;
    const auto depth = cubit->undoDepth();
    // Point 0 is at frame 10, 40 px in. The offsets that follow are measured from this start and
    // do not add up: 60 px is 15 frames and leads to 25, whatever the 26 px move did before it.
    edit.start(*at("a"), AutoLane::volume, 0);
    edit.moveBy(g, snap(*at("a")), 26, -23);   // frame 16.5 → 17, gain +1
    edit.moveBy(g, snap(*at("a")), 60, -500);  // past its neighbour, clamped to 2
    EXPECT_EQ(edit.dragged(), 0u);
    EXPECT_EQ(at("a")->gainEnv, (Points{{25, 2}, {20, 1}, {40, 0.5}})) << "the index is kept while dragging";
    edit.end();
    EXPECT_EQ(at("a")->gainEnv, (Points{{20, 1}, {25, 2}, {40, 0.5}}));
    EXPECT_EQ(cubit->undoDepth(), depth + 1);
    EXPECT_FALSE(s().interacting);
    cubit->undo();
    EXPECT_EQ(s().clips, clips);
    // Dragged before the clip's start the frame stops at 0; a drag given up does not reorder.
    cubit->redo();
    // After the redo, index 2 is the point at frame 40. Giving the drag up keeps the frame it
    // reached and closes the interaction, but skips the sort, so the point stays last with frame
    // 0.
    edit.start(*at("a"), AutoLane::volume, 2);
    edit.moveBy(g, snap(*at("a")), -5000, 0);
    edit.cancel();
    EXPECT_EQ(at("a")->gainEnv, (Points{{20, 1}, {25, 2}, {0, 0.5}}));
    EXPECT_FALSE(s().interacting);
}

// With an engine attached, the five moves of one drag must arrive as a single application and a
// single undo step, and undoing in the holder must take the engine's step back too.
TEST_F(LaneFixture, ADotDragOnTheEngineIsOneBatchAndOneEngineStep) {
    auto engine = std::make_shared<talvo::testing::RecordingEngine>();
    auto begun = cubit->begin(engine, engine);
    ASSERT_TRUE(begun.done() && begun.result());
    // The media is admitted before a clip refers to it; the clip's path below must be the same
    // path.
    auto admitted = cubit->admitting({{"/media/a/tone.wav", "tone"}});
    ASSERT_TRUE(admitted.done());
    TimelineClip c = clipOf("x", trackLabelled(s(), "A1"), 0, 4);
    c.path = "/media/a/tone.wav";
    c.gainEnv = {{10, 1}};
    cubit->commit(makeList<TimelineClip>({share(c)}), {.selectedId = c.id});
    // The id is read back from the selection after the commit, not assumed to be the one the clip
    // was built with.
    const std::string id = *s().selectedId;
    // Both counts are taken after the commit, so placing the clip is not counted as part of the
    // drag.
    const auto sent = engine->applications.size();
    const auto undo = engine->undoDepth();
    EnvelopeLaneEdit edit(*cubit);
    edit.start(*cubit->clip(id), AutoLane::volume, 0);
    // The last move is 40 px right and 10 px up from the start: 10 frames, from 10 to 20, and
    // 10/46 of the range of 2 added to gain 1.
    for (int i = 1; i <= 5; ++i) edit.moveBy(geometryOf(AutoLane::volume), snap(*cubit->clip(id)), 8.0 * i, -2.0 * i);
    edit.end();
    EXPECT_EQ(engine->applications.size(), sent + 1);
    EXPECT_EQ(engine->undoDepth(), undo + 1);
    EXPECT_EQ(cubit->clip(id)->gainEnv, (Points{{20, 1 + 10.0 / 46 * 2}}));
    cubit->undo();
    EXPECT_EQ(cubit->clip(id)->gainEnv, (Points{{10, 1}}));
    EXPECT_EQ(engine->undoDepth(), undo);
}

TEST(EnvelopeLane, PointsThatAreNotNumbersAreNeitherDrawnNorHit) {
    const Points points{{kNaN, 1}, {10, std::numeric_limits<double>::infinity()}, {20, 1}};
    const auto g = geometryOf(AutoLane::volume);
    const auto dots = envelopeDots(points, g);
    ASSERT_EQ(dots.size(), 1u);
    // A dot carries its index in the full list, skipped points included, so an edit made through
    // it reaches the right point.
    EXPECT_EQ(dots[0].index, 2u);
    const auto line = envelopeLine(points, g, 400);
    ASSERT_EQ(line.size(), 3u);  // flat in, the point, flat out
    for (const auto& p : line) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    // 40 px is where frame 10 would lie; its value is infinite, and the one drawn dot is 40 px
    // further on, out of reach.
    EXPECT_FALSE(nearestDot(dots, 40, 23));
    EXPECT_TRUE(envelopeLine({{kNaN, kNaN}}, g, 400).empty());
    // Only the part in view is kept, with the points on either side of it.
    Points many;
    // One point a second puts them 100 px apart, so the view from 5000 to 6000 px spans only
    // eleven of the thousand.
    for (int f = 0; f < 1000; ++f) many.push_back({f * 25.0, 1});
    const auto cut = envelopeLine(many, g, 100000, 5000, 6000);
    EXPECT_LT(cut.size(), 20u);
    EXPECT_LE(cut[1].x, 5000);
    EXPECT_GE(cut[cut.size() - 2].x, 6000);
}

// --- Keyframe lanes ---

void installLaneEffects() {
    // Three of the six parameters can become lanes: opacity, saturation and shift, as lanes 0, 1
    // and 2. A lane's index therefore differs from the parameter's place in this list. "flat" has
    // equal ends, which leaves no range to spread over the lane's height.
    be::installEngineEffects(talvo::service::engine::EngineCatalog::fromJson(talvo::json::Json::parse(R"({"effects": [
      {"id": "talvo.test.grade", "name_key": "Grade", "params": [
        {"id": "opacity", "type": "scalar", "name_key": "Opacity", "default": 1, "min": 0, "max": 1, "animatable": true},
        {"id": "tint", "type": "colour", "name_key": "Tint", "default": [1, 0, 0]},
        {"id": "saturation", "type": "scalar", "name_key": "Saturation", "default": 50, "min": 0, "max": 100, "animatable": true},
        {"id": "flat", "type": "scalar", "name_key": "Flat", "default": 3, "min": 3, "max": 3},
        {"id": "lut", "type": "asset", "name_key": "LUT", "accepts": ["cube"]},
        {"id": "shift", "type": "scalar", "name_key": "Shift", "default": 0, "min": -1, "max": 1, "animatable": true}]}]})")));
}

// A video clip with the test effect, starting at 0 so that clip frames and timeline frames agree.
// The effects are installed globally: they must be there before the definition is looked up, and
// are cleared afterwards so that the next test does not find them.
struct KeyframeFixture : LaneFixture {
    void SetUp() override {
        installLaneEffects();
        TimelineClip c = clipOf("v", "v1", 0, 20);
        c.effects.push_back(be::ClipEffectInstance::fromDef(*be::effectDefById("talvo.test.grade")));
        place({c});
    }
    void TearDown() override { be::installEngineEffects({}); }
    // The lanes are derived from the clip at each call, so a test that asks again after an edit
    // sees the edited clip.
    KeyframeLane lane(int index) { return *activeLane(videoLanes(*at("v")), index); }
    const Keyframes& curve(int index) { return *laneCurve(*at("v"), lane(index)); }
    LaneGeometry geometry(int index, double zoom = 100) { return keyframeGeometry(lane(index), zoom, 25, 46); }
};

TEST_F(KeyframeFixture, LanesAreTheRangedNumbersLabelledAndCycledByIndex) {
    const auto lanes = videoLanes(*at("v"));
    ASSERT_EQ(lanes.size(), 3u) << "no colour, no file, no empty range";
    // With three lanes, index 3 wraps round to the first.
    const char* ids[] = {"opacity", "saturation", "shift", "opacity"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(activeLane(lanes, i)->parameter().id, ids[i]) << i;
    EXPECT_EQ(laneLabel(lanes[0].parameter().name()), "Opacity") << "seven characters stay whole";
    EXPECT_EQ(laneLabel(lanes[1].parameter().name()), "Satura…");
    EXPECT_EQ(laneLabel("Żółtość!"), "Żółtoś…") << "characters, not bytes";
    EXPECT_FALSE(activeLane({}, 0));
    // A new effect's lanes hold one linear keyframe at frame 0 with the default.
    EXPECT_EQ(curve(1).keys().size(), 1u);
    EXPECT_DOUBLE_EQ(curve(1).keys()[0].value, 50);
}

TEST_F(KeyframeFixture, ClicksCycleDoubleClicksAddOrRemoveAndThePickerSets) {
    KeyframeLaneEdit edit(*cubit);
    // Opacity runs from 0 to 1, so a click at y 0 sets 1. The second click, at 209 and 5, is about
    // 10.3 px from that dot and removes it.
    const auto g = geometry(0);
    // A double click in the lane adds; one near a dot removes it.
    expectOneStep([&] { edit.doubleClick(*at("v"), lane(0), g, snap(*at("v")), 200, 0); }, "add at frame 50");
    ASSERT_EQ(curve(0).keys().size(), 2u);
    EXPECT_EQ(curve(0).keys()[1].frame, 50);
    EXPECT_DOUBLE_EQ(curve(0).keys()[1].value, 1);
    expectOneStep([&] { edit.doubleClick(*at("v"), lane(0), g, snap(*at("v")), 209, 5); }, "remove within 12 px");
    EXPECT_EQ(curve(0).keys().size(), 1u);
    // A click cycles linear → smooth (a diamond) …; seven bring it back.
    edit.cycle(*at("v"), lane(0), 0);
    EXPECT_EQ(curve(0).keys()[0].interp, KeyInterp::smooth);
    EXPECT_EQ(dotShape(KeyInterp::smooth), DotShape::diamond);
    for (int i = 0; i < 6; ++i) edit.cycle(*at("v"), lane(0), 0);
    EXPECT_EQ(curve(0).keys()[0].interp, KeyInterp::linear);
    // The picker: an interpolation, nothing on a frame without a keyframe, paste only after a copy.
    auto menu = interpMenu(edit.copied(), "Copy curve", "Paste curve");
    // The value "i:" with a number picks an interpolation, entry 7 carries no value to choose, and
    // entry 9 is paste, enabled once something has been copied.
    ASSERT_EQ(menu.size(), 10u);
    EXPECT_EQ(menu[3].text, "Béziera");
    EXPECT_TRUE(menu[7].value.empty());
    EXPECT_FALSE(menu[9].enabled);
    edit.choose(*at("v"), lane(0), 0, "i:2");
    EXPECT_EQ(curve(0).keys()[0].interp, KeyInterp::hold);
    expectNoChange([&] { edit.choose(*at("v"), lane(0), 7, "i:1"); }, "no keyframe at 7");
    expectNoChange([&] { edit.choose(*at("v"), lane(1), 0, "paste"); }, "nothing copied");
    // A copy from 0..1 pasted onto 0..100 scales the values by 100.
    cubit->addKeyframe("v", 0, "opacity", 25, 0.25);
    // Copying takes the lane's whole curve, here 1 at frame 0 and 0.25 at frame 25, although it is
    // asked for on the keyframe at 0.
    edit.choose(*at("v"), lane(0), 0, "copy");
    EXPECT_TRUE(interpMenu(edit.copied(), "", "")[9].enabled);
    // Values keep their share of the range: 1 becomes 100 and 0.25 becomes 25. The 50 that
    // saturation held at frame 0 is replaced.
    expectOneStep([&] { edit.choose(*at("v"), lane(1), 0, "paste"); }, "paste");
    ASSERT_EQ(curve(1).keys().size(), 2u);
    EXPECT_DOUBLE_EQ(curve(1).keys()[0].value, 100);
    EXPECT_DOUBLE_EQ(curve(1).keys()[1].value, 25);
}

TEST_F(KeyframeFixture, KeyframeDragsSnapOnlyWithinEightPixelsAndHandleDragsAreOneStepEach) {
    cubit->addKeyframe("v", 0, "shift", 50, 0.5);
    // Drops the step made by adding the keyframe, so the depth of 1 checked after the drag is the
    // drag alone.
    cubit->forgetSnapshots();
    KeyframeLaneEdit edit(*cubit);
    // At 300 px/s the snap distance is 0.67 frames: a keyframe dragged one frame past the playhead stays.
    edit.startKey(*at("v"), lane(2), 50);
    // At 300 px/s a frame is 12 px, so 132 px moves the key 11 frames, from 50 to 61. The next
    // call repeats the 132 because, as with envelope dots, offsets count from the start of the
    // drag.
    edit.moveKeyBy(geometry(2, 300), snap(*at("v"), 60, 300), 11 * 12, 0);
    EXPECT_EQ(edit.draggedFrame(), 61);
    edit.moveKeyBy(geometry(2, 300), snap(*at("v"), 60, 300), 11 * 12, 1000);
    edit.end();
    ASSERT_EQ(curve(2).keys().size(), 2u);
    EXPECT_EQ(curve(2).keys()[1].frame, 61);
    EXPECT_DOUBLE_EQ(curve(2).keys()[1].value, -1) << "held to the minimum";
    EXPECT_EQ(cubit->undoDepth(), 1u);
    // A bezier key shows an out handle unless it is last, and the key after it an in handle.
    cubit->setKeyframeInterp("v", 0, "shift", 0, KeyInterp::bezier);
    // The last key is made bezier too, to show that it still gets no out handle, having no key
    // after it.
    cubit->setKeyframeInterp("v", 0, "shift", 61, KeyInterp::bezier);
    auto handles = handleDots(curve(2), geometry(2));
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_TRUE(handles[0].out);
    EXPECT_EQ(handles[0].frame, 0);
    EXPECT_FALSE(handles[1].out);
    EXPECT_EQ(handles[1].frame, 61);
    const auto depth = cubit->undoDepth();
    // A bezier key already has handle lengths of its own, so the drag is checked as a change from
    // these.
    const double df = curve(2).keys()[0].outDf, dv = curve(2).keys()[0].outDv;
    edit.startHandle(*at("v"), lane(2), 0, true);
    // Unlike key drags, handle moves add up: 8 px and then 2 px give 2 + 0.5 frames. The 23 px up
    // is half the height of a lane from -1 to 1, hence +1.
    edit.moveHandleBy(geometry(2), 8, -23);  // 2 frames, +1
    edit.moveHandleBy(geometry(2), 2, 0);
    edit.end();
    EXPECT_DOUBLE_EQ(curve(2).keys()[0].outDf, df + 2.5);
    EXPECT_DOUBLE_EQ(curve(2).keys()[0].outDv, dv + 1);
    EXPECT_EQ(cubit->undoDepth(), depth + 1);
    EXPECT_FALSE(s().interacting);
}

TEST_F(KeyframeFixture, SamplesKeepTheClipsGridAndFaintCurvesAreTheOtherLanes) {
    const auto g = geometry(0);
    const auto all = curveSamples(curve(0), g, 100, 2);
    ASSERT_EQ(all.size(), 51u) << "0, 2 … 100";
    // The view starts at an odd pixel, so the first sample has to step back to an even one.
    // Samples thus fall on the same places in the clip however the view is scrolled.
    const auto part = curveSamples(curve(0), g, 100000, 2, 5001, 5100);
    ASSERT_FALSE(part.empty());
    EXPECT_EQ(std::fmod(part.front().x, 2), 0) << "on the clip's own 2-px grid";
    EXPECT_LE(part.front().x, 5001);
    EXPECT_GE(part.back().x, 5100);
    const auto lanes = videoLanes(*at("v"));
    // Lane 1 is the active one and is left out; lane 2 keeps the colour of its own index instead
    // of moving up into the gap.
    const auto faint = faintCurves(*at("v"), lanes, 1, 100, 25, 46, 90);
    ASSERT_EQ(faint.size(), 2u);
    EXPECT_EQ(faint[0].colour, 0xFF6EC6FFu);
    EXPECT_EQ(faint[1].colour, 0xFF81C784u) << "the colour counts in the full list";
    EXPECT_EQ(faint[0].points.size(), 31u) << "0, 3 … 90";
}

// --- The track pan lane ---

TEST_F(LaneFixture, PanLaneEditsFollowItsOwnGeometry) {
    // The row is 66 px with 5 px kept free above and below, so pan runs from -1 at y 5 to 1 at y
    // 61, and a y beyond either is held to the end value.
    const PanLaneGeometry g{100, 25, 66};
    struct Y {
        double y, pan;
    };
    for (const Y& k : std::initializer_list<Y>{{5, -1}, {33, 0}, {61, 1}, {0, -1}, {66, 1}})
        EXPECT_DOUBLE_EQ(g.yToPan(k.y), k.pan) << k.y;
    EXPECT_DOUBLE_EQ(g.xToFrame(402), 101) << "100.5 rounds up";
    EXPECT_DOUBLE_EQ(g.xToFrame(-40), 0);
    // A rate of zero gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ((PanLaneGeometry{100, 0, 66}.frameToX(50)), 0);

    const std::string a1 = trackLabelled(s(), "A1");
    TrackPanLaneEdit edit(*cubit);
    // No point exists yet, so the start reports that it took hold of nothing; the end that follows
    // must then do nothing.
    expectNoChange([&] { EXPECT_FALSE(edit.start(a1, g, 300, 33)); edit.end(); },
                   "a drag from empty space moves nothing and leaves no step");
    const auto before = cubit->undoDepth();
    edit.doubleClick(a1, g, 402, 5);
    // Added second but stored first: points are kept in frame order.
    edit.doubleClick(a1, g, 100, 61);
    EXPECT_EQ(cubit->current().trackById(a1)->panEnv, (Points{{25, 1}, {101, -1}}));
    EXPECT_EQ(cubit->undoDepth(), before + 2);
    // 106 px is frame 26.5, which rounds up to 27, so this point joins the one at 25 although the
    // click is only 6 px from it.
    edit.doubleClick(a1, g, 106, 61);
    EXPECT_EQ(cubit->current().trackById(a1)->panEnv.size(), 3u) << "a double click never removes";
    // Two points 6 px apart: a right click removes the earlier one, though the later is nearer.
    EXPECT_TRUE(edit.secondary(a1, g, 105, 61));
    // The dots lie at 100 and 108 px and the click at 105. Both are in reach, and the first in the
    // list is taken, not the nearest as on the envelope lane.
    EXPECT_EQ(cubit->current().trackById(a1)->panEnv, (Points{{27, 1}, {101, -1}})) << "frame 25 went";
    EXPECT_FALSE(edit.secondary(a1, g, 300, 33));
    // A point dragged left of another ends up before it: one step.
    const auto depth = cubit->undoDepth();
    ASSERT_TRUE(edit.start(a1, g, 404, 5));
    EXPECT_EQ(edit.dragged(), 1u);
    // Pan moves take the pointer's position, not an offset: 40 px is frame 10 and y 33 is the
    // centre. The point passes the one at 27 and is put before it at the end.
    edit.moveTo(g, 20, 20);
    edit.moveTo(g, 40, 33);
    edit.end();
    EXPECT_EQ(cubit->current().trackById(a1)->panEnv, (Points{{10, 0}, {27, 1}}));
    EXPECT_EQ(cubit->undoDepth(), depth + 1);
    EXPECT_FALSE(s().interacting);
    // Not-a-number points are neither drawn nor hit.
    const Points odd{{kNaN, 0}, {10, kNaN}, {20, 0}};
    EXPECT_EQ(panDots(odd, g).size(), 1u);
    // The hit is the index in the full list, so the two skipped points still count.
    EXPECT_EQ(panHit(odd, g, 80, 33), 2u);
    EXPECT_EQ(panLine(odd, g, 500).size(), 3u);
}

}  // namespace
