// The subtitle lane's painter on image surfaces, probed at chosen points: the top line, fill and
// outline of selected and unselected blocks, the minimum block of a reversed cue, the faint lane
// of a hidden track and a scrolled view; one shot for people.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/ui/support/shots.hpp"
#include "tests/ui/timeline/paint_fixture.hpp"
#include "tests/ui/timeline/cue_fixture.hpp"
#include "ui/widget/editor/timeline/subtitle_lane_paint.hpp"

using cue_test::cue;

namespace {

using namespace talvo::ui::editor::timeline;
using talvo::bloc::editor::SubtitleCue;
using talvo::ui::testing::colourDistance;
using talvo::ui::testing::makeSurface;
using talvo::ui::testing::pixelAt;
using timeline_paint_test::kDark;
using timeline_paint_test::over;

// Paints the lane onto an image and compares single pixels with colours worked out by blending
// over the dark background. `LaneShot` holds five cues and the surface; `paint()` sets up a scene
// at 10 px/s, and `at()` reads a pixel afterwards. The lane lies at y 20 to 58, so its blocks
// cover y 23 to 55, and a cue from 1 s to 9 s covers x 10 to 90 when nothing is scrolled.
struct LaneShot {
    std::vector<SubtitleCue> cues{cue(1, 9, "<b>&amp; two\nlines"), cue(12, 20, "selected"), cue(25, 22, "reversed"),
                                  cue(std::numeric_limits<double>::quiet_NaN(), 40, "broken"), cue(30, 31, "")};
    // Positions in `cues`, so a cue put in front of the second would change which block is painted
    // as selected.
    std::set<std::size_t> selected{1};
    Cairo::RefPtr<Cairo::ImageSurface> surface = makeSurface(400, 80, kDark);

    void paint(double hOffset = 0, double opacity = 1) {
        CanvasScene s;
        s.layout.pps = 10;
        s.width = 400;
        s.height = 80;
        s.hOffset = hOffset;
        auto cr = Cairo::Context::create(surface);
        paintSubtitleLane(cr, s, {&cues, &selected, 20, 38, opacity});
    }
    std::uint32_t at(int x, int y) const { return pixelAt(surface, x, y); }
};

}  // namespace

TEST(SubtitleLanePaint, BoxesOutlinesAndTheirMinimum) {
    LaneShot l;
    l.paint();
    // The fills are translucent, so the expected pixel is the fill colour mixed with the
    // background. The outlines are opaque and are compared with the plain colour.
    const std::uint32_t plain = over(kCueColour, 0.28), chosen = over(kCueSelected, 0.42);
    struct Probe {
        int x, y;
        std::uint32_t want;
        const char* what;
    } probes[] = {
        {5, 20, palette::darkGrey, "the lane's 1-px top line"},
        {5, 21, kDark, "nothing under it outside the blocks"},
        {50, 52, plain, "an unselected block's fill"},
        {50, 23, kCueColour, "its 1-px outline"},
        {50, 24, plain, "inside the 1-px outline"},
        {160, 52, chosen, "a selected block's fill"},
        {160, 23, kCueSelected, "its 2-px outline"},
        {160, 24, kCueSelected, "the outline's second pixel"},
        {160, 54, kCueSelected, "the lower outline"},
        {160, 56, kDark, "3 px above the lane's bottom"},
        {255, 52, plain, "a cue ending before its start: 10 px at its start"},
        {262, 52, kDark, "and no wider"},
        {230, 52, kDark, "nothing back to its end"},
        {305, 52, plain, "a 1-s cue without text"},
    };
    // The small distance allowed takes up rounding in the blending.
    for (const auto& p : probes) EXPECT_LT(colourDistance(l.at(p.x, p.y), p.want), 4) << p.what;
    // The text: light pixels in the first block's label area, plain text (the markup-like text drawn
    // as such, no crash).
    int lit = 0;
    // Counts pixels far from the fill colour. The area stays inside the block from 10 to 90 px,
    // clear of the outline, so what it counts can be put down to the text.
    for (int x = 16; x < 88; ++x)
        for (int y = 30; y < 50; ++y) lit += colourDistance(l.at(x, y), plain) > 80;
    EXPECT_GT(lit, 30);
    talvo::ui::testing::writeShot(l.surface, "subtitle_lane");
}

TEST(SubtitleLanePaint, FaintAndScrolled) {
    LaneShot faint;
    faint.paint(0, 0.35);
    // The two alphas multiply: 0.28 × 0.35 leaves the fill at about 0.098 over the background.
    EXPECT_LT(colourDistance(faint.at(50, 52), over(over(kCueColour, 0.28), 0.35)), 4) << "a hidden track's lane";
    EXPECT_LT(colourDistance(faint.at(5, 20), over(palette::darkGrey, 0.35)), 4) << "its top line too";
    LaneShot scrolled;
    // With 100 px scrolled away the selected cue moves from x 120–200 to 20–100, while the first
    // one ends at -10.
    scrolled.paint(100);
    EXPECT_LT(colourDistance(scrolled.at(60, 52), over(kCueSelected, 0.42)), 4) << "12 s at 10 px/s, 100 px scrolled";
    EXPECT_LT(colourDistance(scrolled.at(60, 23), kCueSelected), 4);
    EXPECT_LT(colourDistance(scrolled.at(10, 52), kDark), 4) << "the first block left the view";
}
