// The canvas's gestures on the real timeline and playback holders: snapping, moves across rows,
// trims, the razor, clicks, the marquee, the empty-canvas menu, wheel, zoom and follow; each drag
// one undo step.
#include "tests/support/recording_engine.hpp"
#include "tests/ui/timeline/canvas_fixture.hpp"

using namespace canvas_test;

TEST(Snapping, DistancesTiesAndFloor) {
    const double pps = 100;  // 8 px = 0.08 s
    struct Case {
        std::vector<double> points;
        double start, duration, want;
        const char* what;
    } cases[] = {
        {{0, 5}, 5.07, 1, 5, "0.07 s after a point snaps"},
        {{0, 5}, 5.09, 1, 5.09, "0.09 s does not"},
        {{0, 5, 12}, 5.06, 6.89, 12 - 6.89, "an end 5 px from a guide beats a start 6 px from a clip end"},
        {{0, 3, 5}, 3.05, 1.9, 3, "equal distances: the earlier point wins"},
        {{0, 4}, 4.05, -0.1, 4, "start and end equally far from one point: the start wins"},
        {{0}, -0.5, 1, 0, "below 0 gives 0"},
        {{0}, -0.05, 1, 0, "snapped to 0"},
    };
    for (const auto& c : cases) EXPECT_NEAR(snapMove(c.points, c.start, c.duration, pps), c.want, 1e-9) << c.what;
    EXPECT_EQ(snapEdge({0, 2, 5}, 2.07, pps), 2);
    EXPECT_EQ(snapEdge({0, 2, 5}, 2.09, pps), 2.09);
}

TEST_F(CanvasFixture, SnapPointsInTheirOrder) {
    TimelineClip a = clipOf("a", "v1", 1, 2);
    a.markers.push_back({0.5});
    place({a, clipOf("b", "v2", 4, 1)});
    cubit->toggleGuide(7);
    EXPECT_EQ(snapPoints(s(), 2, "b"), (std::vector<double>{0, 2, 1, 3, 1.5, 7}));
}

// The clips linked to the dragged one move with it and are no targets; other clips still are.
TEST_F(CanvasFixture, SnapPointsLeaveOutTheClipsMovingWithTheDrag) {
    place({clipOf("v", "v1", 1, 2, "g"), clipOf("s", "a1", 1, 3, "g"), clipOf("o", "v2", 6, 1)});
    EXPECT_EQ(snapPoints(s(), 0.5, "v"), (std::vector<double>{0, 0.5, 6, 7}));
    lock("a1");
    EXPECT_EQ(snapPoints(s(), 0.5, "v"), (std::vector<double>{0, 0.5, 1, 4, 6, 7})) << "a locked partner stays";
}

// A slow drag of a linked pair, a pixel at a time, lands where the pointer says, for a move and for
// either trim; its sound follows.
TEST_F(CanvasFixture, ASlowDragOfALinkedPairFollowsThePointer) {
    zoom(10);
    const struct {
        double from, grab;
        double wantStart, wantEnd;
        const char* what;
    } cases[] = {
        {12, 0, 15, 25, "move"},
        {10, 3, 15, 20, "left trim"},
        {20, -3, 10, 25, "right trim"},
    };
    for (const auto& c : cases) {
        auto v = clipOf("v", "v1", 10, 10, "g");
        v.sourceStart = 10;
        auto a = v;
        a.id = "s";
        a.trackId = "a1";
        place({v, a});
        Pointer p = at(c.from, 1);
        p.x += c.grab;
        canvas->press(p);
        for (int i = 0; i < 50; ++i) {
            ++p.x;
            canvas->motion(p);
            relayout();
        }
        canvas->release(p);
        relayout();
        for (const char* id : {"v", "s"}) {
            EXPECT_NEAR(at(id)->start, c.wantStart, 1e-9) << c.what << " " << id;
            EXPECT_NEAR(at(id)->end(), c.wantEnd, 1e-9) << c.what << " " << id;
        }
    }
}

// With the razor, a press on the playhead's line over a clip cuts there, and one near it cuts on
// the playhead's frame.
TEST_F(CanvasFixture, TheRazorCutsOnThePlayheadLine) {
    for (double dx : {0.0, 2.0, -5.0, 7.0}) {
        place({clipOf("a", "v1", 0, 10)});
        (void)playback->seek(75);  // 3.0 s
        cubit->setTool(TimelineTool::razor);
        relayout();
        Pointer p = at(3, 1);
        p.x += dx;
        EXPECT_EQ(canvas->cursorAt(p.x, p.y), "crosshair") << dx;
        expectOneStep([&] { canvas->press(p); }, "razor");
        canvas->release(p);
        ASSERT_EQ(s().clips->size(), 2u) << dx;
        EXPECT_NEAR((*s().clips)[0]->duration, 3, 1e-9) << dx;
        cubit->setTool(TimelineTool::select);
    }
    // Beyond the snap distance the cut is where the press is.
    place({clipOf("a", "v1", 0, 10)});
    cubit->setTool(TimelineTool::razor);
    relayout();
    canvas->press(at(3.5, 1));
    ASSERT_EQ(s().clips->size(), 2u);
    EXPECT_NEAR((*s().clips)[0]->duration, 3.48, 1e-9);
}

TEST_F(CanvasFixture, MoveDragsAcrossRowsAreOneStepEach) {
    cubit->addTrack(TrackKind::video);  // rows: V3, V2, V1, A1, A2
    const std::string v3 = trackLabelled(s(), "V3");
    struct Case {
        double fromRow, rows;
        std::string track;
    } cases[] = {{1, 1.4, "v1"}, {1, -1.4, v3}, {1, 0.4, "v2"}, {1, -3, v3}, {0, 1.5, "v1"}, {0, 1.4, "v2"},
                 {2, 1, "v1"}};  // the last: A1 is of another kind
    for (const auto& c : cases) {
        place({clipOf("v", "v2", 10, 2)});
        if (c.fromRow == 0) cubit->moveClip("v", v3, 10);
        if (c.fromRow == 2) cubit->moveClip("v", "v1", 10);
        cubit->forgetSnapshots();
        relayout();
        const auto depth = cubit->undoDepth();
        drag(at(10.5, c.fromRow), 300, c.rows * layout.rowHeight);
        EXPECT_EQ(at("v")->trackId, c.track) << c.fromRow << " " << c.rows;
        EXPECT_NEAR(at("v")->start, 13, 1e-9) << "follows in time";
        EXPECT_EQ(cubit->undoDepth(), depth + 1) << c.rows;
        EXPECT_FALSE(s().interacting);
    }
    // One undo gives the place back.
    place({clipOf("v", "v2", 10, 2)});
    relayout();
    drag(at(10.5, 1), 200, layout.rowHeight);
    EXPECT_EQ(at("v")->trackId, "v1");
    cubit->undo();
    EXPECT_EQ(at("v")->trackId, "v2");
    EXPECT_EQ(at("v")->start, 10);
}

TEST_F(CanvasFixture, MoveSnapsHoldsAndReleases) {
    place({clipOf("a", "v1", 0, 5), clipOf("b", "v1", 10, 2)});
    const Pointer from = at(10.5, 1);
    canvas->press(from);
    Pointer p = from;
    p.x -= 496;  // start 5.04 s, 4 px past a's end
    canvas->motion(p);
    relayout();
    EXPECT_NEAR(at("b")->start, 5, 1e-9);
    p.x -= 2;  // still within 8 px of the end: held
    canvas->motion(p);
    EXPECT_NEAR(at("b")->start, 5, 1e-9);
    p.x = from.x - 480;  // 0.2 s away: released
    canvas->motion(p);
    EXPECT_NEAR(at("b")->start, 5.2, 1e-9);
    canvas->release(p);
    EXPECT_FALSE(canvas->gestureOpen());
}

TEST_F(CanvasFixture, LockedTracksHaveNoDragAndRazorSplits) {
    place({clipOf("a", "v1", 0, 10)});
    lock("v1");
    // The press selects the clip, as a click on a locked clip does; its place and the history stay.
    auto clips = s().clips;
    auto depth = cubit->undoDepth();
    drag(at(1, 1), 300, 0);
    EXPECT_EQ(s().clips, clips) << "locked drag";
    EXPECT_EQ(cubit->undoDepth(), depth) << "locked drag";
    EXPECT_FALSE(s().interacting);
    EXPECT_EQ(s().selectedId, "a");
    lock("v1");
    cubit->setTool(TimelineTool::razor);
    relayout();
    EXPECT_EQ(canvas->cursorAt(at(1, 1).x, at(1, 1).y), "crosshair");
    // Halfway through frame 62 at 25 fps: the cut falls on the frame the pointer is in.
    expectOneStep([&] { canvas->press(at(2.5, 1)); }, "razor");
    ASSERT_EQ(s().clips->size(), 2u);
    EXPECT_NEAR((*s().clips)[0]->duration, 2.48, 1e-9);
    canvas->release(at(2.5, 1));
    lock("v1");
    relayout();
    EXPECT_EQ(canvas->cursorAt(at(1, 1).x, at(1, 1).y), "not-allowed");
}

// A linked pair whose sound track is locked: the razor and a drag of the picture leave the sound
// where it is, whole.
TEST_F(CanvasFixture, ALockedPartnerIsNeitherCutNorMoved) {
    place({clipOf("v", "v1", 0, 10, "g"), clipOf("s", "a1", 0, 10, "g")});
    lock("a1");
    const auto sound = at("s");
    relayout();
    drag(at(1, 1), 300, 0);
    EXPECT_NEAR(at("v")->start, 3, 1e-9);
    EXPECT_EQ(at("s"), sound);
    cubit->setTool(TimelineTool::razor);
    relayout();
    expectOneStep([&] { canvas->press(at(5.5, 1)); }, "razor");
    canvas->release(at(5.5, 1));
    EXPECT_EQ(s().clips->size(), 3u);
    EXPECT_EQ(at("s"), sound);
}

TEST_F(CanvasFixture, TheClipMenuBelongsToTheSelectTool) {
    place({clipOf("a", "v1", 0, 10)});
    cubit->setTool(TimelineTool::razor);
    relayout();
    expectNoChange([&] { click(at(2, 1, 3)); }, "a secondary click with the razor");
    EXPECT_TRUE(clipMenus.empty());
    cubit->setTool(TimelineTool::select);
    relayout();
    click(at(2, 1, 3));
    EXPECT_EQ(clipMenus, std::vector<std::string>{"a"});
}

TEST_F(CanvasFixture, AClickSelectsOnThePressAndSeeksAfterTheDoubleClickTime) {
    place({clipOf("a", "v1", 2, 4, "g"), clipOf("b", "a1", 2, 4, "g"), clipOf("c", "v2", 10, 2)});
    canvas->press(at(3, 1));
    EXPECT_EQ(s().selectedId, "a");
    EXPECT_TRUE(s().isSelected("b"));
    canvas->release(at(3, 1));
    EXPECT_TRUE(canvas->clickPending());
    EXPECT_EQ(position(), 0);
    canvas->clickTimeout();
    EXPECT_EQ(s().selectedId, "a");
    EXPECT_EQ(position(), 75);
    // Ctrl-click on a selected grouped clip deselects the group (away from the playhead, now at 3 s).
    Pointer p = at(4, 2);
    p.ctrl = true;
    click(p);
    canvas->clickTimeout();
    EXPECT_TRUE(s().selectedIds->empty());
    // A double click: the first click never acts; a plain clip seeks to its start.
    click(at(11, 0));
    Pointer second = at(11, 0);
    second.presses = 2;
    canvas->press(second);
    canvas->release(second);
    canvas->clickTimeout();
    EXPECT_EQ(s().selectedId, "c");
    EXPECT_EQ(position(), 250);
}

TEST_F(CanvasFixture, DoubleClickOnATitleEditsItUnlessLocked) {
    TimelineClip t = clipOf("t", "v1", 4, 4);
    t.path.reset();
    t.title = TitleSpec{};
    place({t});
    Pointer p = at(5, 1);
    p.presses = 2;
    canvas->press(p);
    EXPECT_EQ(titleEdits, std::vector<std::string>{"t"});
    lock("v1");
    relayout();
    canvas->press(p);
    EXPECT_EQ(titleEdits.size(), 1u);
    EXPECT_EQ(position(), 100);
}

namespace {
TimelineClip playingFrom(TimelineClip c, double sourceStart) {
    c.sourceStart = sourceStart;
    return c;
}
}  // namespace

TEST_F(CanvasFixture, TrimsStopAtLimitsAndNeighboursInOneStep) {
    struct Case {
        std::vector<TimelineClip> clips;
        bool left;
        double from, to;
        double wantStart, wantEnd;
        const char* what;
    } cases[] = {
        {{clipOf("a", "v1", 5, 5)}, true, 5, 9.8, 9.5, 10, "left stops 0.5 s before the end"},
        {{clipOf("a", "v1", 2, 5)}, false, 7, 2.1, 2, 2.5, "right stops 0.5 s after the start"},
        {{clipOf("p", "v1", 0, 3), playingFrom(clipOf("a", "v1", 5, 5), 4)}, true, 5, 1, 3, 10, "left stops at the previous clip"},
        {{playingFrom(clipOf("a", "v1", 5, 5), 1.5)}, true, 5, 1, 3.5, 10, "left stops at the file's start"},
        {{clipOf("a", "v1", 2, 5), clipOf("n", "v1", 9, 3)}, false, 7, 11, 2, 9, "right stops at the next clip"},
    };
    for (const auto& c : cases) {
        place(c.clips);
        relayout();
        const auto depth = cubit->undoDepth();
        Pointer from = at(c.from, 1);
        from.x += c.left ? 3 : -3;
        drag(from, (c.to - c.from) * layout.pps, 0, 5);
        EXPECT_NEAR(at("a")->start, c.wantStart, 1e-9) << c.what;
        EXPECT_NEAR(at("a")->start + at("a")->duration, c.wantEnd, 1e-9) << c.what;
        EXPECT_EQ(cubit->undoDepth(), depth + 1) << c.what;
    }
}

TEST_F(CanvasFixture, TrimSnapsToTheGuideAndLetsGo) {
    place({clipOf("a", "v1", 2, 4)});
    cubit->toggleGuide(7);
    relayout();
    Pointer p = at(6, 1);
    p.x -= 3;
    canvas->press(p);
    p.x += 95;  // end 6.95: within 8 px of the guide
    canvas->motion(p);
    EXPECT_NEAR(at("a")->start + at("a")->duration, 7, 1e-9);
    p.x += 5;  // a small step keeps it there
    canvas->motion(p);
    EXPECT_NEAR(at("a")->start + at("a")->duration, 7, 1e-9);
    p.x += 20;  // a larger one leaves
    canvas->motion(p);
    EXPECT_NEAR(at("a")->start + at("a")->duration, 7.2, 1e-9);
    canvas->release(p);
}

// Every way out of a drag closes the gesture once, so the holder is not left interacting.
TEST_F(CanvasFixture, TheGestureClosesOnEveryWayOut) {
    int ends = 0;
    bool was = false;
    auto sub = cubit->listen([&](const StatePtr& st) {
        if (was && !st->interacting) ++ends;
        was = st->interacting;
    });
    const auto startDrag = [&] {
        place({clipOf("a", "v1", 2, 4)});
        relayout();
        canvas->press(at(3, 1));
        Pointer p = at(3, 1);
        p.x += 100;
        canvas->motion(p);
        loop.runUntilIdle();
        ASSERT_TRUE(s().interacting);
    };
    startDrag();
    canvas->cancel();
    EXPECT_FALSE(s().interacting) << "cancel";
    startDrag();
    place({});  // the clip goes under the drag
    canvas->stateChanged();
    EXPECT_FALSE(s().interacting) << "clip vanished";
    startDrag();
    canvas.reset();
    EXPECT_FALSE(s().interacting) << "destroyed";
    loop.runUntilIdle();
    EXPECT_EQ(ends, 3);
    // A scope closes once only.
    GestureScope scope(*cubit);
    scope.open("a");
    scope.close();
    scope.close();
    EXPECT_FALSE(s().interacting);
}

TEST_F(CanvasFixture, ADragOnTheEngineIsOneBatch) {
    auto engine = std::make_shared<talvo::testing::RecordingEngine>();
    auto begun = cubit->begin(engine, engine);
    ASSERT_TRUE(begun.done() && begun.result());
    auto admitted = cubit->admitting({{"/media/a/take.mov", "take"}});
    ASSERT_TRUE(admitted.done());
    TimelineClip c = clipOf("x", trackLabelled(s(), "V1"), 2, 4);
    c.path = "/media/a/take.mov";
    cubit->commit(makeList<TimelineClip>({share(c)}), {.selectedId = c.id});
    const std::string id = *s().selectedId;
    relayout();
    const auto sent = engine->applications.size();
    const auto undo = engine->undoDepth();
    drag(at(3, 1), 300, -layout.rowHeight, 6);
    EXPECT_EQ(engine->applications.size(), sent + 1);
    EXPECT_EQ(engine->undoDepth(), undo + 1);
    EXPECT_EQ(cubit->clip(id)->trackId, trackLabelled(s(), "V2"));
    EXPECT_NEAR(cubit->clip(id)->start, 5, 1e-9);
}

TEST_F(CanvasFixture, EmptyCanvasClickSeeksRightClickOpensTheMenu) {
    place({clipOf("a", "v1", 0, 2)});
    cubit->select("a");
    relayout();
    click(at(4, 1));
    EXPECT_EQ(position(), 100);
    EXPECT_FALSE(s().selectedId);
    // 5 px off the press does not seek.
    cubit->select("a");
    canvas->press(at(6, 1));
    Pointer off = at(6, 1);
    off.x += 3;
    off.y += 4;
    canvas->release(off);
    EXPECT_EQ(position(), 100);
    EXPECT_EQ(s().selectedId, "a");
    // A right click seeks, clears the selection and opens the menu of that row.
    click(at(8, 1, 3));
    EXPECT_EQ(position(), 200);
    EXPECT_FALSE(s().selectedId);
    ASSERT_EQ(emptyMenus.size(), 1u);
    EXPECT_EQ(emptyMenus[0].trackId, "v1");
    EXPECT_DOUBLE_EQ(emptyMenus[0].time, 8);
    // Below the last track there is no menu; a locked track disables the gap items.
    click(at(8, 4.2, 3));
    EXPECT_EQ(emptyMenus.size(), 1u);
    lock("v1");
    auto menu = emptyMenuAt(s(), 800, 70, 100, 66);
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->items[0].enabled);
    EXPECT_FALSE(menu->items[1].enabled);
    EXPECT_TRUE(menu->items[2].enabled);
}

TEST_F(CanvasFixture, GapCommandsCloseSpace) {
    place({clipOf("a", "v1", 0, 2), clipOf("b", "v1", 5, 2)});
    auto menu = emptyMenuAt(s(), 300, 70, 100, 66);
    ASSERT_TRUE(menu);
    runEmptyMenu(*menu, "remove_space", *cubit);
    EXPECT_EQ(at("b")->start, 2);
    place({clipOf("a", "v1", 0, 2), clipOf("b", "v1", 5, 2)});
    lock("v1");
    runEmptyMenu(*menu, "remove_space", *cubit);
    EXPECT_EQ(at("b")->start, 5);
}

TEST_F(CanvasFixture, MarqueeSizesRowsAndCtrl) {
    place({clipOf("a", "v2", 1, 2), clipOf("b", "v1", 1, 2), clipOf("c", "a2", 1, 2), clipOf("d", "v1", 10, 2)});
    cubit->select("d");
    relayout();
    canvas->setDragThreshold(0);
    drag(at(0.5, 0), 3, 3);  // 3 × 3 px: nothing, the selection stays
    EXPECT_EQ(s().selectedId, "d");
    struct Case {
        double t, row, dx, dy;
        bool ctrl;
        std::vector<std::string> want;
        const char* what;
    } cases[] = {
        {0.5, 0.2, 400, 1, false, {"a"}, "4 x 1 crossing a"},
        {0.5, 0.2, 400, 66 * 1.1, false, {"a", "b"}, "two rows"},
        {0.5, 3.1, 400, 200, false, {"c"}, "below the last track selects on the last"},
        {0.5, 1.2, 400, 10, true, {"c", "b"}, "ctrl adds"},
        {5, 1.2, 100, 10, false, {}, "over empty space clears"},
    };
    for (const auto& c : cases) {
        Pointer from = at(c.t, 0);
        from.y = c.row * layout.rowHeight;
        canvas->press(from);
        Pointer to = from;
        to.x += c.dx;
        to.y += c.dy;
        canvas->motion(to);
        ASSERT_TRUE(canvas->marquee()) << c.what;
        to.ctrl = c.ctrl;
        canvas->release(to);
        EXPECT_FALSE(canvas->marquee());
        std::vector<std::string> got(s().selectedIds->begin(), s().selectedIds->end());
        std::sort(got.begin(), got.end());
        auto want = c.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.what;
    }
    // Above the first track: the first.
    selectInRect({100, -50, 100, 10}, false, 100, 66, *cubit);
    EXPECT_EQ(s().selectedId, "a");
}

TEST_F(CanvasFixture, PlayheadDragScrubsAndClamps) {
    playback->emit(playback->state().copyWith({.position = 100}));
    relayout();
    Pointer p = at(4, 1);
    EXPECT_EQ(canvas->cursorAt(p.x, p.y), "ew-resize");
    canvas->press(p);
    p.x += 1;  // a quarter of a frame: the fraction carries
    canvas->motion(p);
    EXPECT_EQ(position(), 100);
    p.x += 1;
    canvas->motion(p);
    EXPECT_EQ(position(), 101);
    p.x += 1e7;
    canvas->motion(p);
    EXPECT_EQ(position(), 25 * 600 - 1);
    canvas->release(p);
    PlayheadDrag none;
    none.begin(0);
    EXPECT_EQ(none.update(500, 100, 25, 0, 0), 0);
    EXPECT_EQ(none.update(500, 0, 25, 0, 10), std::nullopt);
}

TEST(Wheel, ScrollZoomAndFollowRules) {
    struct Case {
        double dx, dy;
        bool shift;
        double h, v;
    } cases[] = {{0, 50, false, 50, 0}, {0, -50, false, -50, 0}, {0, 50, true, 0, 50}, {30, 0, true, 30, 0},
                 {30, 20, false, 30, 0}, {30, 20, true, 30, 0}};
    for (const auto& c : cases) {
        const auto m = wheelAmounts(c.dx, c.dy, c.shift);
        EXPECT_EQ(m.h, c.h);
        EXPECT_EQ(m.v, c.v);
    }
    EXPECT_DOUBLE_EQ(zoomFactor(-1), 1.15);
    EXPECT_DOUBLE_EQ(zoomFactor(0), 1 / 1.15);
    // The time under the pointer stays there; over the header (c < 0) nothing is anchored.
    EXPECT_DOUBLE_EQ(zoomAnchorOffset(1000, 200, 10, 20, 1e9), 2200);
    EXPECT_DOUBLE_EQ(zoomAnchorOffset(1000, -20, 10, 20, 1e9), 1000);
    EXPECT_DOUBLE_EQ(zoomAnchorOffset(1000, 200, 300, 300, 1e9), 1000);  // at the top zoom it keeps the offset
    EXPECT_DOUBLE_EQ(zoomAnchorOffset(10, 200, 20, 10, 1e9), 0);
    EXPECT_DOUBLE_EQ(zoomAnchorOffset(1000, 200, 10, 20, 1500), 1500);
    EXPECT_DOUBLE_EQ(zoomAnchorOffset(1000, 200, 0, 20, 1e9), 1000);
    // Follow at 25 fps, 10 px/s, V = 1000.
    EXPECT_EQ(followOffset(251, 25, 10, 0, 1000, 1e6), std::nullopt);
    EXPECT_EQ(followOffset(2510, 25, 10, 0, 1000, 1e6), 904);
    EXPECT_EQ(followOffset(2510, 0, 10, 0, 1000, 1e6), 904);
    EXPECT_EQ(followOffset(2510, 25, 10, 0, 1000, 500), 500);
    EXPECT_EQ(followOffset(2510, 25, 10, 0, 0, 1e6), std::nullopt);
    EXPECT_FALSE(needsRebuild(500, 0, 1000));
    EXPECT_TRUE(needsRebuild(501, 0, 1000));
}

TEST_F(CanvasFixture, CursorsByRegion) {
    place({clipOf("a", "v1", 2, 4)});
    relayout();
    struct Case {
        double t, row;
        std::string_view cursor;
    } cases[] = {{4, 1, "grab"}, {2.01, 1, "ew-resize"}, {5.99, 1, "ew-resize"}, {10, 1, "default"}, {0, 1, "ew-resize"}};
    for (const auto& c : cases) {
        const Pointer p = at(c.t, c.row);
        EXPECT_EQ(canvas->cursorAt(p.x, p.y), c.cursor) << c.t;
    }
}
