// The subtitle lane's model on the real subtitle and playback holders: block geometry (short,
// reversed and broken cues), the window of drawn cues, which edge wins, and taps, drags and edge
// drags, each drag one undo step.
#include <limits>

#include "tests/ui/timeline/canvas_fixture.hpp"
#include "tests/ui/timeline/cue_fixture.hpp"
#include "ui/widget/editor/timeline/subtitle_lane_model.hpp"

using namespace canvas_test;
using talvo::bloc::editor::CueSelectionCubit;
using talvo::bloc::editor::SubtitleCue;
using talvo::bloc::editor::SubtitlesCubit;
using talvo::bloc::editor::SubtitleStyle;

using cue_test::cue;

namespace {

// Checks the lane's arithmetic on plain cue lists, and its editing through `CueLaneEdit`, with no
// widget involved. Geometry turns a cue into a block, picks the cues to draw and finds the part
// under a point. The editing tests send `press`, `motion` and `release` in that order. Whether the
// pointer moved far enough decides at the release between a tap, which seeks and opens or toggles,
// and a drag, which changes the cue as one undo step.
constexpr double kNaNTime = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct CueLane : CanvasFixture {
    SubtitlesCubit cues{loop};
    CueSelectionCubit selection{loop};
    std::vector<std::size_t> opened;
    // Works on the three holders above and reports a cue to open by its index, which lands in
    // `opened`.
    CueLaneEdit edit{cues, selection, *playback, [this](std::size_t i) { opened.push_back(i); }};

    // A press on cue `index`'s part at canvas x, a drag to x + dx in `steps`, and the release.
    void drag(CueHit hit, double x, double dx, double pps, int steps = 4) {
        // `motion` takes the pointer's position, not the distance since the last one, so the final
        // step ends at x + dx whatever the number of steps. The `false` is a press without Ctrl.
        edit.press(hit, x, false);
        for (int i = 1; i <= steps; ++i) edit.motion(x + dx * i / steps, pps);
        edit.release(25);
    }
};

TEST(SubtitleLaneGeometry, BlocksOfShortReversedAndBrokenCues) {
    struct Case {
        SubtitleCue cue;
        std::optional<Rect> want;
        const char* what;
    } cases[] = {
        {cue(2, 4), Rect{20, 3, 20, 32}, "2 s to 4 s at 10 px/s in a 38-px lane"},
        {cue(1, 1.5), Rect{10, 3, 10, 32}, "0.5 s is the 10-px minimum"},
        {cue(5, 3), Rect{50, 3, 10, 32}, "an end before the start: the minimum at the start"},
        {cue(kNaNTime, 3), std::nullopt, "a NaN start"},
        {cue(1, kInf), std::nullopt, "an infinite end"},
        {cue(-kInf, 1), std::nullopt, "a start of minus infinity"},
    };
    // A block starts at the cue's start times the zoom and is inset 3 px at top and bottom, so a
    // 38-px lane gives a height of 32. A time that is not finite gives no block.
    for (const auto& c : cases) EXPECT_EQ(cueRect(c.cue, 10, 0, 38), c.want) << c.what;
    // 4 px less the two 3-px insets would be -2, so the height is held at 0.
    EXPECT_EQ(cueRect(cue(0, 1), 10, 100, 4), (Rect{0, 103, 10, 0})) << "a lane lower than its insets";
}

TEST(SubtitleLaneGeometry, OnlyCuesMeetingTheWindowAndTheTopmostHit) {
    const std::vector<SubtitleCue> cues{cue(0, 1), cue(10, 20), cue(15, 17), cue(kNaNTime, 30), cue(50, 49), cue(100, 101)};
    // Touching the window is enough: the reversed cue 4 has its block at 500 to 510 px and counts
    // at the edge of 500. The NaN cue is left out, and the others keep their indexes in the full
    // list.
    EXPECT_EQ(cuesIn(cues, 10, 100, 500), (std::vector<std::size_t>{1, 2, 4})) << "the window is 10 s to 50 s";
    EXPECT_EQ(cuesIn(cues, 10, 511, 600), (std::vector<std::size_t>{})) << "a reversed cue ends 10 px after its start";
    struct Case {
        double x, y;
        std::optional<CueHit> want;
        const char* what;
    } hits[] = {
        {5, 10, CueHit{0, CuePart::endEdge}, "a 10-px cue's middle: its edges overlap, the end edge on top"},
        {2.9, 10, CueHit{0, CuePart::startEdge}, "left of the end edge: the start edge"},
        {9.9, 10, CueHit{0, CuePart::endEdge}, "the last pixel"},
        {10, 10, std::nullopt, "past the block"},
        {160, 10, CueHit{2, CuePart::body}, "the later cue over the earlier one"},
        {152, 10, CueHit{2, CuePart::startEdge}, "the later cue's edge over the earlier one's body"},
        {130, 10, CueHit{1, CuePart::body}, "the earlier cue where alone"},
        {155, 2, std::nullopt, "above the block's inset"},
        {155, 36, std::nullopt, "below it"},
        {300, 10, std::nullopt, "a NaN cue is never hit"},
        {505, 10, CueHit{4, CuePart::endEdge}, "a reversed cue's minimum block"},
    };
    // Later cues are drawn over earlier ones, so the last one under the point wins, and within a
    // cue the end edge wins over the start edge. The right border is outside the block: 9.9 hits
    // and 10 does not.
    for (const auto& h : hits) EXPECT_EQ(cueAt(cues, 10, 0, 38, h.x, h.y), h.want) << h.what;
    // Each line-break character becomes one space, so "\r\n" leaves two.
    EXPECT_EQ(cueLabel("two\nlines\r\nhere"), "two lines  here");
}

TEST_F(CueLane, TapsSeekAndOpenOrToggleWithCtrl) {
    cues.restore({cue(1.02, 2), cue(3, 4), cue(6, 7)});
    // Gives the plain tap a selection to clear.
    selection.toggle(2);
    edit.press({0, CuePart::body}, 11, false);
    edit.motion(13, 10);  // under the click slop
    edit.release(25);
    // Lets the seek finish before the position is read.
    loop.runUntilIdle();
    EXPECT_TRUE(selection.state().empty()) << "a plain tap clears the selection";
    EXPECT_EQ(playback->state().position, 26) << "1.02 s is frame 25.5, a tie away from zero";
    EXPECT_EQ(opened, (std::vector<std::size_t>{0}));
    // The tap above emptied the selection, so these Ctrl+clicks start from nothing and add both
    // cues.
    for (std::size_t i : {1, 2}) {
        edit.press({i, CuePart::body}, 0, true);
        edit.release(25);
    }
    EXPECT_EQ(selection.state(), (std::set<std::size_t>{1, 2})) << "Ctrl+click two";
    EXPECT_EQ(opened.size(), 1u) << "Ctrl+click opens nothing";
    EXPECT_FALSE(cues.canUndo());
    // The selection holds indexes into the list, so it has to be emptied along with the delete or
    // it would point at other cues.
    deleteSelectedCues(cues, selection);
    EXPECT_EQ(cues.cues(), (std::vector<SubtitleCue>{cue(1.02, 2)}));
    EXPECT_TRUE(selection.state().empty());
    cues.undo();
    EXPECT_EQ(cues.cues().size(), 3u) << "both deleted in one undo step";
    EXPECT_FALSE(cues.canUndo());
}

TEST_F(CueLane, DragsAreOneStepClampedAndSortedAtTheEnd) {
    const std::vector<SubtitleCue> start{cue(0, 1), cue(3, 4), cue(8, 9)};
    struct Case {
        CueHit hit;
        double dx;
        std::vector<SubtitleCue> want;
        const char* what;
    } cases[] = {
        {{0, CuePart::body}, -50, {cue(0, 1), cue(3, 4), cue(8, 9)}, "a cue at 0 s dragged left stays at 0 s, its length kept"},
        {{1, CuePart::body}, 20, {cue(0, 1), cue(5, 6), cue(8, 9)}, "a move by 2 s"},
        {{0, CuePart::body}, 60, {cue(3, 4), cue(6, 7), cue(8, 9)}, "past its neighbour: re-sorted at the end"},
        {{1, CuePart::startEdge}, 30, {cue(0, 1), cue(3.9, 4), cue(8, 9)}, "the start stops 0.1 s before the end"},
        {{1, CuePart::endEdge}, -30, {cue(0, 1), cue(3, 3.1), cue(8, 9)}, "the end stops 0.1 s after the start"},
        {{1, CuePart::startEdge}, -50, {cue(0, 1), cue(0, 4), cue(8, 9)}, "the start stops at 0"},
        {{2, CuePart::endEdge}, 15, {cue(0, 1), cue(3, 4), cue(8, 10.5)}, "the end grows"},
    };
    for (const auto& c : cases) {
        // `restore` leaves nothing to undo, which lets the `canUndo` check below count the steps
        // of this case alone.
        cues.restore(start);
        // `toggle` selects cue 2 here because the previous case's drag left the selection empty;
        // on a selected cue it would do the reverse.
        selection.toggle(2);
        // At 10 px/s a dx of 20 is 2 s. The drag reaches it in four motions, so a step stored per
        // motion would show up in the undo check.
        drag(c.hit, 100, c.dx, 10);
        ASSERT_EQ(cues.cues().size(), 3u) << c.what;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(cues.cues()[i].start, c.want[i].start, 1e-9) << c.what << " cue " << i;
            EXPECT_NEAR(cues.cues()[i].end, c.want[i].end, 1e-9) << c.what << " cue " << i;
        }
        EXPECT_TRUE(selection.state().empty()) << c.what << ": a drag clears the selection";
        EXPECT_TRUE(opened.empty()) << c.what << ": a drag opens nothing";
        cues.undo();
        // Compared exactly, unlike the dragged times: undo brings back the stored cues and does
        // not compute them again.
        EXPECT_EQ(cues.cues(), start) << c.what << ": one undo step back to where the drag began";
        EXPECT_FALSE(cues.canUndo()) << c.what;
    }
}

TEST_F(CueLane, AddAtThePlayheadOpensTheNewCue) {
    // Leaves something selected, so the first case has to clear it.
    selection.toggle(0);
    SubtitleStyle style;
    style.bold = true;
    struct Case {
        std::int64_t frame;
        double rate;
        double start;
        std::size_t index;
    } cases[] = {{50, 25, 2, 1}, {50, 0, 2, 1}, {60, 30, 2, 1}, {-10, 25, 0, 0}};
    // A rate of 0 counts as 25 fps, so frame 50 is 2 s in both of the first two cases. Frame -10
    // is held at 0 s, and that cue goes in front of the one at 1 s, at index 0.
    for (const auto& c : cases) {
        cues.restore({cue(1, 2), cue(5, 6)});
        opened.clear();
        const auto index = addCueAtPlayhead(cues, selection, style, c.frame, c.rate,
                                            [this](std::size_t i) { opened.push_back(i); });
        // Stops the test on a wrong index before it is used to read the list.
        ASSERT_EQ(index, c.index) << c.frame;
        EXPECT_DOUBLE_EQ(cues.cues()[index].start, c.start);
        // A new cue lasts 2 s, even where it runs past the start of the next.
        EXPECT_DOUBLE_EQ(cues.cues()[index].end, c.start + 2);
        EXPECT_TRUE(cues.cues()[index].bold) << "styled from the style";
        EXPECT_EQ(opened, (std::vector<std::size_t>{index}));
        EXPECT_TRUE(selection.state().empty());
        cues.undo();
        EXPECT_EQ(cues.cues().size(), 2u) << "one undo step";
    }
}

}  // namespace
