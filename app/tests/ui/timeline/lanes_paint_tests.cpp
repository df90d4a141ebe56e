// The automation lanes' painters on image surfaces, probed at chosen points: the centre line at
// a quarter of the lane colour, the dots' shapes per interpolation, handle lines, the faint curves
// of the other lanes, and the pan lane's dimming, letters and curve; one shot of each for people.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/support/shots.hpp"
#include "tests/ui/timeline/paint_fixture.hpp"
#include "ui/widget/editor/timeline/envelope_lane_paint.hpp"

namespace {

using namespace talvo::ui::editor::timeline;
using talvo::ui::testing::colourDistance;
using talvo::ui::testing::makeSurface;
using talvo::ui::testing::pixelAt;
using timeline_paint_test::kDark;
using timeline_paint_test::over;

}  // namespace

// Runs volume, pan and mid EQ through one body. An empty lane is painted first, so that the centre
// line can be probed with nothing on top of it, and the curve and dots are then added on the same
// surface. Volume is the lane without a centre line: its pixel there must stay exactly the
// background.
TEST(LanePaint, EnvelopeLanesDrawTheirCentreLineCurveAndDots) {
    struct Case {
        AutoLane lane;
        bool centre;
    };
    for (const Case c : {Case{AutoLane::volume, false}, Case{AutoLane::pan, true}, Case{AutoLane::eqMid, true}}) {
        auto surface = makeSurface(200, 60, kDark);
        auto cr = Cairo::Context::create(surface);
        const LaneSpec spec = laneSpec(c.lane);
        // A point's x is its time × 100 / 25, so the point at 25 lands at x 100, where its dot is
        // probed, and the one at 40 lands at x 160. The lane's own minimum and maximum put the two
        // points at its bottom and top edges.
        const LaneGeometry g{100, 25, 40, spec.min, spec.max};
        EnvelopeLanePaint p{0, 10, 200, 40, spec, {}, {}};
        paintEnvelopeLane(cr, p);  // empty: the centre line only
        // Cairo may hold drawing back, so the surface has to be flushed before its pixels are read
        // directly.
        surface->flush();
        // The lane starts at y 10 and is 40 high, which puts its middle at y 30. At x 150 no
        // letter or dot is near.
        if (c.centre) EXPECT_LT(colourDistance(pixelAt(surface, 150, 30), over(spec.colour, 0.25)), 3);
        else EXPECT_EQ(pixelAt(surface, 150, 30), kDark);
        const Points points{{25, spec.max}, {40, spec.min}};
        p.line = envelopeLine(points, g, 200);
        p.dots = envelopeDots(points, g);
        // Nothing is cleared between the two paints, so a centre line is now blended twice (1 −
        // 0.75² = 44 % instead of 25 %). That is why its colour is checked before this call and
        // the probes below keep away from y 30.
        paintEnvelopeLane(cr, p);
        surface->flush();
        EXPECT_LT(colourDistance(pixelAt(surface, 100, 13), palette::white), 120) << "the dot's white border";
        EXPECT_LT(colourDistance(pixelAt(surface, 100, 11), spec.colour), 60) << "a dot at the top";
        // A curve centred on y 10 lies across pixel rows 9 and 10, so one row gets a mix with the
        // background; hence the wide tolerance.
        EXPECT_LT(colourDistance(pixelAt(surface, 20, 10), spec.colour), 110) << "flat to the left edge";
        EXPECT_LT(colourDistance(pixelAt(surface, 190, 50), spec.colour), 110) << "flat to the right edge";
        talvo::ui::testing::writeShot(surface, std::string("envelope_lane_") + std::string(autoLaneLabel(c.lane)));
    }
}

TEST(LanePaint, KeyframeDotsAreShapedByTheirInterpolation) {
    struct Case {
        KeyInterp interp;
        bool corner;  // the 7-px box's corner is painted
        bool axis;    // 4.5 px out on the horizontal axis is painted
    };
    // Hold is the shape that fills its box's corner and smooth the one that reaches further out
    // sideways. The other four must do neither.
    const Case cases[] = {{KeyInterp::linear, false, false},  {KeyInterp::bezier, false, false},
                          {KeyInterp::hold, true, false},     {KeyInterp::smooth, false, true},
                          {KeyInterp::easeIn, false, false},  {KeyInterp::easeInOut, false, false}};
    for (const auto& c : cases) {
        auto surface = makeSurface(30, 30, kDark);
        auto cr = Cairo::Context::create(surface);
        // Centred on 15, a 7-px box runs from 11.5 to 18.5. It covers a quarter of pixel (18, 18),
        // which is enough to count as painted, and none of pixel 19, so a square cannot pass for
        // the wider shape.
        paintLaneDot(cr, 15, 15, dotShape(c.interp), kKeyframeColour);
        surface->flush();
        const int i = static_cast<int>(c.interp);
        EXPECT_LT(colourDistance(pixelAt(surface, 15, 15), kKeyframeColour), 3) << i;
        EXPECT_EQ(colourDistance(pixelAt(surface, 18, 18), kDark) > 40, c.corner) << i;
        EXPECT_EQ(colourDistance(pixelAt(surface, 19, 15), kDark) > 40, c.axis) << i;
    }
}

TEST(LanePaint, AKeyframeLaneDrawsFaintCurvesHandleLinesAndHandleDots) {
    auto surface = makeSurface(220, 70, kDark);
    auto cr = Cairo::Context::create(surface);
    KeyframeLanePaint p;
    p.x = 10, p.y = 10, p.W = 200, p.H = 50;
    p.centreLine = true;
    // Curve points are relative to the lane: 45.5 plus the lane's y of 10 gives 55.5, the middle
    // of pixel row 55, so a thin line fills that row instead of being split over two.
    p.faint.push_back({0xFFFFB74D, {{0, 45.5}, {200, 45.5}}});
    p.curve = {{0, 10}, {100, 10}, {200, 10}};
    p.keys = {{0, 0, 40, 10, KeyInterp::bezier}, {1, 100, 160, 10, KeyInterp::linear}};
    // The handle's own place (80, 40) comes before its key's (40, 10). With the lane's offset of
    // 10 both ways they become (90, 50) and (50, 20).
    p.handles = {{0, true, 80, 40, 40, 10}};
    paintKeyframeLane(cr, p);
    surface->flush();
    EXPECT_LT(colourDistance(pixelAt(surface, 120, 55), over(0xFFFFB74D, 0.35)), 25) << "a faint curve at 35 %";
    EXPECT_LT(colourDistance(pixelAt(surface, 150, 35), over(kKeyframeColour, 0.25)), 3) << "the centre line";
    // Half-way along the handle line (from (50, 20) to (90, 50)), the line at 60 %.
    EXPECT_LT(colourDistance(pixelAt(surface, 70, 35), over(kKeyframeColour, 0.6)), 60);
    EXPECT_LT(colourDistance(pixelAt(surface, 90, 50), palette::nearBlack), 12) << "the handle dot's near-black fill";
    EXPECT_LT(colourDistance(pixelAt(surface, 93, 50), kKeyframeColour), 90) << "its blue ring";
    talvo::ui::testing::writeShot(surface, "keyframe_lane");
}

TEST(LanePaint, ThePanLaneDimsTheRowAndShowsItsLettersLineAndDots) {
    // A mid grey row lies underneath because dimming would hardly show on the dark background: 128
    // falls to about 70 plus the near-black share.
    const std::uint32_t under = 0xFF808080;
    auto surface = makeSurface(300, 66, under);
    auto cr = Cairo::Context::create(surface);
    PanLanePaint p;
    p.W = 300, p.H = 66;
    p.geometry = {100, 25, 66};
    paintPanLane(cr, p);  // empty
    surface->flush();
    EXPECT_LT(colourDistance(pixelAt(surface, 200, 15), over(palette::nearBlack, 0.45, under)), 3) << "dimmed";
    EXPECT_LT(colourDistance(pixelAt(surface, 200, 33), palette::darkGrey), 3) << "the centre line";
    int letterPixels = 0;
    // Counts the pixels of a 6 × 9 box that differ from the dimmed row, so the test does not
    // depend on the font's exact glyph.
    for (int y = 5; y < 14; ++y)
        for (int x = 2; x < 8; ++x) letterPixels += colourDistance(pixelAt(surface, x, y), over(palette::nearBlack, 0.45, under)) > 20;
    EXPECT_GT(letterPixels, 3) << "L near the top";
    // Full left is drawn at the top and full right at the bottom, probed 5 px inside the 66-px row
    // at y 5 and y 61.
    const Points points{{25, -1}, {50, 1}};
    p.line = panLine(points, p.geometry, 300);
    p.dots = panDots(points, p.geometry);
    // An index into the dots: 1 is the point at 50, drawn at x 50 × 100 / 25 = 200.
    p.dragged = 1;
    paintPanLane(cr, p);
    // The second pass dims the row again over the first, so the probes from here on look at the
    // line and dots, not at the row's shade.
    surface->flush();
    EXPECT_LT(colourDistance(pixelAt(surface, 100, 5), kPanLine), 40) << "full left near the top";
    EXPECT_LT(colourDistance(pixelAt(surface, 200, 61), kPanDragged), 40) << "the dragged dot";
    EXPECT_LT(colourDistance(pixelAt(surface, 280, 61), kPanLine), 110) << "flat after the last point";
    talvo::ui::testing::writeShot(surface, "track_pan_lane");
}
