// Pixels of media drops on the tracks canvas: the hover rectangle and a waiting drop's ghost, both
// placed through the scroll offsets.
#include <gtest/gtest.h>

#include "bloc/editor/timeline/timeline_state.hpp"
#include "tests/ui/support/shots.hpp"
#include "ui/widget/editor/timeline/timeline_drops_paint.hpp"

namespace {

namespace t = talvo::ui::testing;
using namespace talvo::ui::editor::timeline;

constexpr std::uint32_t kCanvas = 0xFF1B1B1E;

TEST(TimelineDropsPaint, HoverAndGhostSitWhereTheDropLandsInTheScrolledCanvas) {
    auto surface = t::makeSurface(400, 200, kCanvas);
    auto cr = Cairo::Context::create(surface);
    const TimelineState state;
    CanvasScene scene;
    scene.state = &state;
    scene.hOffset = 100;  // scrolled: canvas x 150 is local 50
    scene.vOffset = 10;
    scene.width = 400;
    scene.height = 200;
    paintBinHover(cr, scene, Rect{150, 10, 50, 66});
    paintDropGhost(cr, scene, DropGhost{"take one <i>2</i>.MP4", Rect{150, 86, 200, 66}});
    t::writeShot(surface, "timeline_drop_hover_and_ghost");
    // Hover: a blue-tinted fill inside a blue border, from local (50, 0).
    EXPECT_LE(t::colourDistance(t::pixelAt(surface, 50, 30), kSelectionBlue), 40);
    EXPECT_GT(t::colourDistance(t::pixelAt(surface, 75, 30), kCanvas), 6);
    EXPECT_LE(t::colourDistance(t::pixelAt(surface, 48, 30), kCanvas), 2);
    // Ghost: its border at local (50, 76), a light fill, the ring 6 px in, then the label.
    EXPECT_LE(t::colourDistance(t::pixelAt(surface, 50, 120), kGhostBorder), 40);
    EXPECT_GT(t::colourDistance(t::pixelAt(surface, 230, 80), kCanvas), 6);
    EXPECT_LE(t::colourDistance(t::pixelAt(surface, 230, 80), kGhostBorder), 200);
    int labelPixels = 0;
    for (int x = 72; x < 240; ++x)
        for (int y = 100; y < 128; ++y) labelPixels += t::colourDistance(t::pixelAt(surface, x, y), 0xFFD8D8DC) < 60;
    EXPECT_GT(labelPixels, 20);
}

}  // namespace
