// The source bar without a display: its time text, its wide and narrow layouts, the range bar's
// fractions, handles, seeks and playhead, and placing the range over the real holders.
#include <gtest/gtest.h>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/source_cubit.hpp"
#include "shell_fixture.hpp"
#include "ui/view/editor_shortcuts_model.hpp"
#include "ui/widget/editor/monitor/source_bar_model.hpp"

namespace talvo::testing {
namespace {

namespace ed = ui::editor;
using bloc::editor::SourceClip;

TEST(SourceBar, TimeTextRoundsTheWholeTimeBeforeSplittingIt) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00.0"},
        {5, "00:05.0"},
        {-3, "00:00.0"},
        {3725, "62:05.0"},
        {59.94, "00:59.9"},
        {59.96, "01:00.0"},
        {119.96, "02:00.0"},  // not "01:60.0"
        {0.05, "00:00.1"},    // halves away from zero
        {std::numeric_limits<double>::quiet_NaN(), "00:00.0"},
        {std::numeric_limits<double>::infinity(), "00:00.0"},
        {6000, "100:00.0"},
    };
    for (auto& c : cases) EXPECT_EQ(ed::sourceTime(c.seconds), c.text) << c.seconds;
    SourceClip fresh{.path = "/m/a.mov", .label = "a", .duration = 5, .inPoint = 0, .outPoint = 5};
    EXPECT_EQ(ed::sourceRangeText(fresh), "00:00.0 \u2013 00:05.0");
    EXPECT_FALSE(ed::sourceBarWide(419));
    EXPECT_TRUE(ed::sourceBarWide(420));
}

TEST(SourceBar, RangeBarFractionsHandlesSeeksAndPlayhead) {
    SourceClip clip{.path = "/m/a.mov", .label = "a", .duration = 10, .inPoint = 2, .outPoint = 6};
    ed::RangeBarGeometry g(clip, 200);
    EXPECT_DOUBLE_EQ(g.inX(), 40);
    EXPECT_DOUBLE_EQ(g.outX(), 120);
    EXPECT_DOUBLE_EQ(g.secondsFor(20), 1);
    // A source without a length draws over a duration of 1; points beyond it clamp.
    ed::RangeBarGeometry empty(SourceClip{.duration = 0, .inPoint = -1, .outPoint = 3}, 200);
    EXPECT_DOUBLE_EQ(empty.duration, 1);
    EXPECT_DOUBLE_EQ(empty.a, 0);
    EXPECT_DOUBLE_EQ(empty.b, 1);

    using H = ed::RangeHandle;
    struct Hit {
        double x;
        std::optional<H> handle;
    } hits[] = {{34, H::in}, {46, H::in}, {47, std::nullopt}, {80, std::nullopt}, {126, H::out}, {127, std::nullopt}};
    for (auto& h : hits) EXPECT_EQ(ed::rangeHandleAt(g, h.x), h.handle) << h.x;
    // Overlapping strips: the nearer point, and right of a shared point the out handle.
    ed::RangeBarGeometry close(SourceClip{.duration = 10, .inPoint = 5, .outPoint = 5.4}, 100);
    EXPECT_EQ(ed::rangeHandleAt(close, 50.5), H::in);
    EXPECT_EQ(ed::rangeHandleAt(close, 53.5), H::out);
    ed::RangeBarGeometry same(SourceClip{.duration = 10, .inPoint = 5, .outPoint = 5}, 100);
    EXPECT_EQ(ed::rangeHandleAt(same, 49), H::in);
    EXPECT_EQ(ed::rangeHandleAt(same, 51), H::out);
    // The handles reach 6 px past the ends.
    ed::RangeBarGeometry whole(SourceClip{.duration = 10, .inPoint = 0, .outPoint = 10}, 100);
    EXPECT_EQ(ed::rangeHandleAt(whole, -6), H::in);
    EXPECT_EQ(ed::rangeHandleAt(whole, 106), H::out);

    EXPECT_EQ(ed::rangeSeekFraction(50, 200), 0.25);
    EXPECT_EQ(ed::rangeSeekFraction(-5, 200), 0);
    EXPECT_EQ(ed::rangeSeekFraction(300, 200), 1);
    EXPECT_EQ(ed::rangeSeekFraction(10, 0), std::nullopt);
    EXPECT_DOUBLE_EQ(ed::scrubPlayheadX(50, 101, 202), 100);
    EXPECT_DOUBLE_EQ(ed::scrubPlayheadX(500, 101, 202), 200);
    EXPECT_DOUBLE_EQ(ed::scrubPlayheadX(3, 1, 202), 0);
}

class SourceBarPlace : public ShellTest {};

TEST_F(SourceBarPlace, TrimClampsAndPlacingTheRangeAtThePlayhead) {
    auto& source = holders->source();
    source.setSource("/m/take.mov", "take", 5, true, false);
    // The in point stops 0.1 s before the out point, the out point at the end.
    source.setIn(9);
    EXPECT_DOUBLE_EQ(source.state()->inPoint, 4.9);
    source.setIn(1);
    source.setOut(12);
    EXPECT_DOUBLE_EQ(source.state()->outPoint, 5);
    source.setOut(3);

    // Equal points place nothing.
    auto before = timeline().state()->clips->size();
    source.setSource("/m/still.mov", "still", 0, false, false);
    ui::view::placeSource(source, holders->playback(), timeline(), true);
    settle();
    EXPECT_EQ(timeline().state()->clips->size(), before);

    source.setSource("/m/take.mov", "take", 5, false, false);
    source.setIn(1);
    source.setOut(3);
    ui::view::placeSource(source, holders->playback(), timeline(), true);
    settle();
    ASSERT_EQ(timeline().state()->clips->size(), before + 1);
    const auto placed = *timeline().state()->clips->back();
    EXPECT_DOUBLE_EQ(placed.start, 0);
    EXPECT_DOUBLE_EQ(placed.duration, 2);
    EXPECT_DOUBLE_EQ(placed.sourceStart, 1);
}

}  // namespace
}  // namespace talvo::testing
