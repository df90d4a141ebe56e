// Composition bars on the real timeline holder: geometry, the grip's stretch, the body's move, taps,
// the type menu and the add buttons.
#include <gtest/gtest.h>

#include "tests/ui/timeline/canvas_fixture.hpp"
#include "ui/widget/editor/timeline/composition_bar_model.hpp"
#include "ui/widget/editor/inspector/transition_labels.hpp"

namespace {

using namespace canvas_test;
using talvo::ui::editor::transitionDirectionLabel;
using talvo::ui::editor::transitionTypeLabel;

// Drives composition bars through CompositionGestures and checks the result in the cubit's state.
// The gestures report picks and menu requests through callbacks, which append to `picked` and
// `menus`, so a test can compare both who was reported and how often. A test arranges clips, lays
// out, sends presses and motions, then reads the composition back with comp().
struct Compositions : CanvasFixture {
    std::string v1, v2;
    std::vector<std::string> picked, menus;
    std::unique_ptr<CompositionGestures> bars;
    void SetUp() override {
        // The base set-up comes first: the tracks and the cubit used below come from it.
        CanvasFixture::SetUp();
        v1 = trackLabelled(s(), "V1");
        v2 = trackLabelled(s(), "V2");
        CompositionRequests r;
        r.picked = [this](const std::string& id) { picked.push_back(id); };
        r.typeMenu = [this](const std::string& id, double, double) { menus.push_back(id); };
        bars = std::make_unique<CompositionGestures>(*cubit, std::move(r));
        // In pixels. A tap released 1 px away stays below it, while a 25 px drag in five steps
        // moves 5 px at a time.
        bars->setDragThreshold(4);
    }
    // "top" on V2 over "low" on V1; a composition at top's start.
    const TimelineComposition& compose(double lowStart, double lowDuration, double pps = 50) {
        while (!s().compositions->empty()) cubit->removeComposition(s().compositions->front()->id);
        place({clipOf("top", v2, 2, 4), clipOf("low", v1, lowStart, lowDuration)});
        EXPECT_TRUE(cubit->addComposition("top"));
        // Drops the undo steps made by the set-up, so that the tests count their own from zero. It
        // has to follow addComposition.
        cubit->forgetSnapshots();
        zoom(pps);
        relayout();
        return comp();
    }
    // Needs at least one composition, as front() of an empty list is undefined. Each call reads
    // the current state, so ask again after an edit instead of keeping the reference.
    const TimelineComposition& comp() const { return *s().compositions->front(); }
    void relayout(double areaWidth = 1150) {
        CanvasFixture::relayout(areaWidth);
        // The gestures hit-test against the view given here, so they need it again after each
        // change of layout, scroll or zoom. The check allows a call before SetUp has made them.
        if (bars) bars->setView(layout, hOffset, vOffset, index);
    }
    // In canvas coordinates, before scrolling; point() takes the offsets off. The composition's
    // track must have a row in the index, because the result of rowOf is dereferenced unchecked.
    Rect barBox() const {
        const auto row = index.rowOf(comp().trackId);
        return compositionBarRect(comp(), *row, layout.pps, layout.rowHeight);
    }
    Pointer point(double x, double y, int button = 1) const {
        Pointer p;
        p.x = x - hOffset;
        p.y = y - vOffset;
        p.button = button;
        return p;
    }
    // A drag on the bar from canvas x by dx, relaying out after each step as the widget does.
    void dragBar(double x, double dx, int steps = 5) {
        const double y = barBox().y + barBox().h / 2;
        // A failed assertion here leaves this helper but not the test that called it.
        ASSERT_TRUE(bars->press(point(x, y)));
        for (int i = 1; i <= steps; ++i) {
            // dx * i is already a double, so the division keeps fractions. With dx 150 and five
            // steps the pointer goes to 30, 60, 90, 120 and 150 px from the press.
            bars->motion(point(x + dx * i / steps, y));
            relayout();
        }
        bars->release(point(x + dx, y));
        relayout();
    }
};

TEST_F(Compositions, AShortCompositionIsDrawnAtItsMinimumWidthWithTheIcon) {
    place({clipOf("top", v2, 2, 4), clipOf("low", v1, 0, 20)});
    ASSERT_TRUE(cubit->addComposition("top"));
    // 0.2 s at 50 px/s is 10 px, well under the minimum width of 28.
    cubit->setCompositionDuration(s().compositions->front()->id, 0.2);
    zoom(50);
    const Rect bar = barBox();
    EXPECT_DOUBLE_EQ(bar.w, 28) << "10 px of time";
    EXPECT_EQ(bar.h, kBarHeight);
    EXPECT_DOUBLE_EQ(bar.y, layout.rowHeight - 15) << "straddles the bottom of V2's row, the first";
    // The flag is the composition's direction: false puts the grip at the right edge, true at the
    // left.
    const Rect grip = gripRect(bar, false);
    EXPECT_EQ(grip.w, 11);
    EXPECT_DOUBLE_EQ(grip.right(), bar.right()) << "the free edge is on the right";
    EXPECT_DOUBLE_EQ(gripRect(bar, true).x, bar.x);
    EXPECT_EQ(barLabel(comp(), bar.w), "") << "the icon instead of the text";
    EXPECT_EQ(barLabel(comp(), 56), "tr_dissolve 0.2s") << "the type and the length from 56 px";
    cubit->setCompositionType(comp().id, ClipTransitionType::wipeUp);
    EXPECT_EQ(barLabel(comp(), 80), transitionTypeLabel(ClipTransitionType::wipeUp) + " 0.2s");
}

TEST_F(Compositions, TheGripStretchesUpToTheCeilingSnapsNearItAndStopsAtATenth) {
    struct Case {
        const char* what;
        double toSeconds;  // where the free edge is dragged, from the clip's start
        double length;
    };
    // The ceiling: the 4-s overlap with the clip below.
    const Case cases[] = {
        {"past the ceiling", 9, 4},
        {"within 8 px of it snaps", 3.9, 4},
        {"beyond 8 px does not", 3.8, 3.8},
        {"a shorter length", 2.5, 2.5},
        {"below a tenth", -3, 0.1},
    };
    for (const auto& c : cases) {
        compose(0, 20);
        const Rect bar = barBox();
        // 3 px inside the free edge, so the press lands on the 11 px grip. That offset must not
        // count towards the length.
        const double grab = bar.right() - 3;
        const auto depth = cubit->undoDepth();
        // The distance from the present free edge to the wanted one: from a length of 1 s, a
        // target of 2.5 s gives 75 px.
        dragBar(grab, (c.toSeconds - comp().duration) * layout.pps);
        EXPECT_NEAR(comp().duration, c.length, 1e-6) << c.what;
        EXPECT_DOUBLE_EQ(comp().start, 2) << c.what;
        EXPECT_EQ(cubit->undoDepth(), depth + 1) << c.what << ": one undo step";
        EXPECT_FALSE(s().interacting) << c.what;
    }
}

TEST_F(Compositions, AtTheClipsEndTheGripIsOnTheLeftAndACancelledDragIsStillOneStep) {
    // Only the clip's end overlaps the clip below: the composition sits there, reversed.
    while (!s().compositions->empty()) cubit->removeComposition(s().compositions->front()->id);
    // The overlap is 4 to 6 s, the last two seconds of the upper clip.
    place({clipOf("top", v2, 2, 4), clipOf("low", v1, 4, 10)});
    ASSERT_TRUE(cubit->addComposition("top"));
    cubit->forgetSnapshots();
    zoom(50);
    relayout();
    ASSERT_TRUE(comp().reverse);
    EXPECT_NEAR(comp().end(), 6, 1e-9);
    // Pulling the left grip outwards by 25 px adds 0.5 s, which takes the length from 1 to 1.5 s.
    dragBar(barBox().x + 3, -0.5 * layout.pps);
    EXPECT_NEAR(comp().duration, 1.5, 1e-6);
    EXPECT_NEAR(comp().end(), 6, 1e-9) << "the end stays at the clip's end";

    const double y = barBox().y + 10;
    ASSERT_TRUE(bars->press(point(barBox().x + 3, y)));
    bars->motion(point(barBox().x + 3 - 25, y));
    EXPECT_TRUE(s().interacting);
    EXPECT_EQ(bars->drag(), CompDrag::stretch);
    bars->cancel();  // focus lost mid-drag
    EXPECT_FALSE(s().interacting);
    EXPECT_EQ(bars->drag(), CompDrag::none);
    // One step for the finished drag and one for the cancelled one.
    EXPECT_EQ(cubit->undoDepth(), 2u);
}

TEST_F(Compositions, ABodyDragAcrossTheMiddleMovesOnlyWhenAClipLiesBelowThere) {
    compose(0, 20);  // clips below both ends
    // 14 px in is body whichever side the grip is on: a bar is at least 28 px wide, so a grip on
    // the right starts at 17 px or later. The clip's middle is at 4 s, and 3 s of travel goes past
    // it.
    dragBar(barBox().x + 14, 3 * layout.pps);
    EXPECT_TRUE(comp().reverse) << "moved to the clip's end";
    EXPECT_NEAR(comp().end(), 6, 1e-6);
    EXPECT_EQ(cubit->undoDepth(), 1u);

    // The lower clip now ends at 3 s, so the same drag finds nothing under the end at 6 s and the
    // composition keeps its place.
    compose(0, 3);  // nothing below the clip's end
    const double start = comp().start;
    dragBar(barBox().x + 14, 3 * layout.pps);
    EXPECT_FALSE(comp().reverse);
    EXPECT_DOUBLE_EQ(comp().start, start);

    compose(0, 20);
    dragBar(barBox().x + 14, 0.5 * layout.pps);
    EXPECT_FALSE(comp().reverse) << "short of the middle it stays";
}

TEST_F(Compositions, ATapPicksItAndARightClickAsksForTheMenu) {
    compose(0, 20);
    // Gives the pick a clip selection to clear, which is checked below.
    cubit->select(std::string("low"));
    const Rect bar = barBox();
    const double y = bar.y + 10;
    ASSERT_TRUE(bars->press(point(bar.x + 14, y)));
    bars->release(point(bar.x + 15, y));
    EXPECT_EQ(picked, std::vector<std::string>{comp().id});
    // The selection is kept under the upper clip's id, not the composition's.
    EXPECT_EQ(s().selectedTransitionClipId, "top");
    EXPECT_TRUE(s().selectedIds->empty());
    EXPECT_TRUE(compositionBars(s(), index, layout, 0, 2000).front().selected);
    EXPECT_EQ(cubit->undoDepth(), 0u);

    ASSERT_TRUE(bars->press(point(bar.x + 14, y, 3)));
    bars->release(point(bar.x + 14, y, 3));
    EXPECT_EQ(menus, std::vector<std::string>{comp().id});
    EXPECT_FALSE(bars->press(point(bar.x - 30, y))) << "beside the bar";
}

TEST_F(Compositions, BarsOfLockedTracksAreNotPlaced) {
    compose(0, 20);
    EXPECT_EQ(compositionBars(s(), index, layout, 0, 2000).size(), 1u);
    lock(v2);
    EXPECT_TRUE(compositionBars(s(), index, layout, 0, 2000).empty());
    // barBox() works from geometry alone and still gives the bar's place, so the miss comes from
    // the lock.
    EXPECT_FALSE(compositionBarAt(s(), index, layout, barBox().x + 5, barBox().y + 5));
}

TEST_F(Compositions, TheTypeMenuFollowsTheFamily) {
    compose(0, 20);
    const std::string id = comp().id;
    // Writes the menu as a string, one mark per row with a star on the current choice, so that
    // order, count and state are compared at once.
    auto rows = [&] {
        std::string out;
        for (const auto& e : compositionTypeMenu(comp(), cubit->compositionHasDirection(id))) {
            switch (e.row) {
                case TypeMenuRow::family: out += e.marked ? "F*" : "f"; break;
                case TypeMenuRow::direction: out += e.marked ? "D*" : "d"; break;
                case TypeMenuRow::divider: out += "|"; break;
                case TypeMenuRow::reverse: out += e.enabled ? "R" : "r-"; break;
                case TypeMenuRow::remove: out += "X"; break;
            }
        }
        return out;
    };
    EXPECT_EQ(rows(), "F*ffffff|r-X") << "dissolve: no directions, reverse disabled";
    cubit->setCompositionType(id, ClipTransitionType::clock);
    EXPECT_EQ(rows(), "fffffF*f|RX") << "clock: no directions, reverse enabled";
    cubit->setCompositionType(id, ClipTransitionType::wipeDiagBR);
    EXPECT_EQ(rows(), "fF*fffff|dddddddD*|RX");
    // Seven families take rows 0 to 6 and the divider row 7, so row 8 is the first direction.
    const auto menu = compositionTypeMenu(comp(), true);
    EXPECT_EQ(menu[8].text, "tr_direction: " + transitionDirectionLabel(ClipTransitionType::wipe));

    // Choosing the current family must keep the direction instead of going back to the family's
    // first type.
    chooseTypeEntry(menu[1], id, *cubit);  // the current family
    EXPECT_EQ(comp().type, ClipTransitionType::wipeDiagBR);
    chooseTypeEntry(menu[2], id, *cubit);  // iris
    EXPECT_EQ(comp().type, ClipTransitionType::iris);
    // The menu is built again because its direction rows belong to the present family. Row 10 is
    // the third direction.
    chooseTypeEntry(compositionTypeMenu(comp(), true)[10], id, *cubit);  // a direction of iris
    EXPECT_EQ(comp().type, ClipTransitionType::irisDiamond);
    const auto reverse = compositionTypeMenu(comp(), true);
    // Reverse is the last row but one, and remove is the last.
    chooseTypeEntry(reverse[reverse.size() - 2], id, *cubit);
    EXPECT_TRUE(comp().inverted);
    chooseTypeEntry(reverse.back(), id, *cubit);
    EXPECT_TRUE(s().compositions->empty());
}

TEST_F(Compositions, AddButtonsSitOnWindowsWithoutAComposition) {
    // "top" has a clip under it from 2 to 3 s, while "alone" has none and gets no button.
    place({clipOf("top", v2, 2, 4), clipOf("low", v1, 0, 3), clipOf("alone", v2, 10, 2)});
    zoom(50);
    auto buttons = addButtons(*cubit, index, layout, 0, 100);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].clipId, "top");
    EXPECT_DOUBLE_EQ(buttons[0].box.x + buttons[0].box.w / 2, 2.5 * 50) << "centred on the window [2, 3]";
    EXPECT_EQ(buttons[0].box.w, kAddButtonSize);
    EXPECT_LE(buttons[0].box.bottom(), layout.rowHeight) << "at the bottom of V2's row";
    EXPECT_GE(buttons[0].box.y, layout.rowHeight - kAddButtonSize - 4);
    ASSERT_TRUE(cubit->addComposition("top"));
    EXPECT_TRUE(addButtons(*cubit, index, layout, 0, 100).empty());
    // Takes the composition away again, so that the lock is what hides the button in the next
    // check.
    cubit->undo();
    lock(v2);
    EXPECT_TRUE(addButtons(*cubit, index, layout, 0, 100).empty());
}

// Buttons are kept off every window a composition reaches into, as the holder's own check says,
// with compositions at the starts and at the ends of clips and windows left bare.
TEST_F(Compositions, AddButtonsAgreeWithTheHoldersCheckOverManyWindows) {
    std::vector<TimelineClip> clips;
    for (int i = 0; i < 30; ++i) {
        clips.push_back(clipOf("top" + std::to_string(i), v2, 5 + i * 3.0, 2));
        // Even lower clips begin 1 s early and odd ones 1 s late. Clip 0 at 5 to 7 s is overlapped
        // from 5 to 6, at its start; clip 1 at 8 to 10 s from 9 to 10, at its end.
        clips.push_back(clipOf("low" + std::to_string(i), v1, 5 + i * 3.0 + (i % 2 ? 1 : -1), 2));
    }
    place(clips);
    zoom(20);
    // Every third clip alternates even and odd numbers, so compositions land at starts and at
    // ends.
    for (int i = 0; i < 30; i += 3) ASSERT_TRUE(cubit->addComposition("top" + std::to_string(i)));
    // The range is in seconds: the last upper clip ends at 94 s, which is 1880 px at this zoom.
    const auto windows = compositionWindowsIn(*cubit, index, 0, 200);
    ASSERT_EQ(windows.size(), 30u);
    std::vector<std::string> expected;
    for (const auto& w : windows)
        if (!cubit->hasCompositionIn(w.trackId, w.window.start, w.window.end)) expected.push_back(w.clipId);
    std::vector<std::string> got;
    for (const auto& b : addButtonsOn(windows, *cubit, layout)) got.push_back(b.clipId);
    EXPECT_EQ(got, expected);
    // 30 windows less the 10 with compositions. The count also catches two lists that agree but
    // are both wrong, such as two empty ones.
    EXPECT_EQ(got.size(), 20u);
}

}  // namespace
