// Pixels of the spotlight, the gradient border, the navigation indicator and the delivery icon.
#include <gtest/gtest.h>

#include <cairomm/surface.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "ui/widget/branding/app_wordmark_paint.hpp"
#include "ui/widget/editor/shell/editor_bottom_bar_paint.hpp"
#include "ui/widget/editor/feature_search/gradient_border_paint.hpp"
#include "ui/widget/editor/feature_search/spotlight_paint.hpp"

namespace {

namespace wed = talvo::ui::widget::editor;
namespace fs = talvo::ui::widget::editor::feature_search;
namespace br = talvo::ui::widget::branding;

struct Px {
    int r, g, b, a;
};

// Un-premultiplied colour of one pixel.
Px pxAt(const Cairo::RefPtr<Cairo::ImageSurface>& s, int x, int y) {
    s->flush();
    auto* row = s->get_data() + y * s->get_stride();
    std::uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    int a = static_cast<int>(v >> 24);
    auto un = [a](std::uint32_t c) { return a == 0 ? 0 : static_cast<int>(std::lround(c * 255.0 / a)); };
    return {un((v >> 16) & 0xFF), un((v >> 8) & 0xFF), un(v & 0xFF), a};
}

struct Canvas {
    Cairo::RefPtr<Cairo::ImageSurface> surface;
    Cairo::RefPtr<Cairo::Context> cr;
    Canvas(int w, int h, std::uint32_t background = 0) {
        surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
        cr = Cairo::Context::create(surface);
        if (background) {
            cr->set_source_rgba(((background >> 16) & 0xFF) / 255.0, ((background >> 8) & 0xFF) / 255.0,
                                (background & 0xFF) / 255.0, (background >> 24) / 255.0);
            cr->paint();
        }
    }
    Px at(int x, int y) const { return pxAt(surface, x, y); }
};

void expectNear(Px got, Px want, int tolerance, const char* where) {
    EXPECT_NEAR(got.r, want.r, tolerance) << where;
    EXPECT_NEAR(got.g, want.g, tolerance) << where;
    EXPECT_NEAR(got.b, want.b, tolerance) << where;
    EXPECT_NEAR(got.a, want.a, tolerance) << where;
}

// A colour laid at `alpha` over an opaque grey of `base`.
Px over(std::uint32_t argb, double alpha, double base) {
    auto ch = [&](int shift) {
        return static_cast<int>(std::lround(((argb >> shift) & 0xFF) * alpha + base * (1 - alpha)));
    };
    return {ch(16), ch(8), ch(0), 255};
}

const fs::Rect kControl{100, 100, 80, 40};  // grown: 94, 94, 92 x 52
constexpr double kDimmedWhite = 255 * (1 - 0.55);

TEST(SpotlightPaint, DimsOutsideTheRoundedTargetOnly) {
    Canvas c(400, 300, 0xFFFFFFFF);
    auto target = kControl.grown(fs::kSpotlightGrow);
    fs::paintSpotlight(c.cr, 400, 300, target, 0.5);
    int dim = static_cast<int>(std::lround(kDimmedWhite));
    expectNear(c.at(10, 10), {dim, dim, dim, 255}, 1, "far outside");
    expectNear(c.at(390, 290), {dim, dim, dim, 255}, 1, "other corner of the window");
    expectNear(c.at(140, 120), {255, 255, 255, 255}, 0, "inside the target");
    // The target's corner pixel lies outside its 6-px rounding.
    expectNear(c.at(94, 94), {dim, dim, dim, 255}, 1, "outside the rounded corner");
    // The 2-px accent outline on the target's edge.
    expectNear(c.at(140, 94), {0x5B, 0x8C, 0xFF, 255}, 1, "outline");
    expectNear(c.at(94, 120), {0x5B, 0x8C, 0xFF, 255}, 1, "outline left");
}

TEST(SpotlightPaint, PulseRingGrowsAndFades) {
    // t = 0: 3 px out, alpha 0.7 (the top edge at y 91 covers rows 90 and 91).
    Canvas start(400, 300, 0xFFFFFFFF);
    fs::paintSpotlight(start.cr, 400, 300, kControl.grown(6), 0.0);
    expectNear(start.at(140, 90), over(0xFF5B8CFF, 0.7, kDimmedWhite), 2, "ring at t 0");
    expectNear(start.at(140, 85), over(0xFF000000, 0, kDimmedWhite), 2, "nothing further out at t 0");
    // t = 0.5: 9 px out, alpha 0.35.
    Canvas half(400, 300, 0xFFFFFFFF);
    fs::paintSpotlight(half.cr, 400, 300, kControl.grown(6), 0.5);
    expectNear(half.at(140, 84), over(0xFF5B8CFF, 0.35, kDimmedWhite), 2, "ring at t 0.5");
    expectNear(half.at(140, 90), over(0xFF000000, 0, kDimmedWhite), 2, "the ring has left t 0's place");
}

// A frame of the pulse repaints only the ring's bounds: every pixel outside them is the same at
// every point of the pulse, bubble included.
TEST(SpotlightPaint, ThePulseChangesNothingOutsideItsBounds) {
    auto layout = fs::spotlightLayout(kControl, 400, 300);
    auto bounds = fs::pulseRingBounds(layout.target);
    const fs::BubbleTexts texts{"Scopes", "Edit › Toolbar", "Click to open"};
    Canvas first(400, 300, 0xFFFFFFFF);
    fs::paintSpotlightOverlay(first.cr, 400, 300, layout, 0, texts);
    for (double t : {0.25, 0.5, 0.75, 1.0}) {
        Canvas later(400, 300, 0xFFFFFFFF);
        fs::paintSpotlightOverlay(later.cr, 400, 300, layout, t, texts);
        int differing = 0, outside = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                auto a = first.at(x, y), b = later.at(x, y);
                if (a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) continue;
                ++differing;
                if (x < bounds.x || x >= bounds.right() || y < bounds.y || y >= bounds.bottom()) ++outside;
            }
        EXPECT_GT(differing, 0) << "t " << t;
        EXPECT_EQ(outside, 0) << "t " << t;
    }
}

TEST(SpotlightPaint, OddTargetsDrawInsideTheWindowWithoutFault) {
    for (auto rect : {fs::Rect{-500, -500, 5000, 5000}, fs::Rect{-50, -50, 10, 10}, fs::Rect{390, 290, 100, 100},
                      fs::Rect{200, 150, 0, 0}}) {
        Canvas c(400, 300);
        auto layout = fs::spotlightLayout(rect, 400, 300);
        fs::paintSpotlightOverlay(c.cr, 400, 300, layout, 0.3, {"Scopes", "Edit › Toolbar", "Click to open"});
        EXPECT_EQ(c.surface->get_width(), 400);
    }
}

TEST(SpotlightPaint, BubbleBorderAt60Percent) {
    Canvas c(300, 120, 0xFF000000);
    fs::BubbleTexts texts{"Scopes", "Edit › Toolbar", "Click to open"};
    double h = fs::bubbleBoxHeight(c.cr, texts);
    EXPECT_GT(h, 10 + 13 + 2 + 11 + 6 + 11);  // paddings and three lines
    fs::paintBubbleBox(c.cr, 20, 10, h, texts);
    // The 1-px border on the left edge, over the box's own surface.
    auto surface = fs::kSpotlightSurface;
    auto want = [&](int shift) {
        return static_cast<int>(std::lround(((0xFF5B8CFFu >> shift) & 0xFF) * 0.6 + ((surface >> shift) & 0xFF) * 0.4));
    };
    expectNear(c.at(20, 10 + static_cast<int>(h / 2)), {want(16), want(8), want(0), 255}, 2, "border");
    expectNear(c.at(150, 10 + static_cast<int>(h) - 3),
               {static_cast<int>((surface >> 16) & 0xFF), static_cast<int>((surface >> 8) & 0xFF),
                static_cast<int>(surface & 0xFF), 255},
               1, "surface inside");
}

// Upright and on its side, pointing either way; the side beak is the upright one mirrored across the
// diagonal, so `along` runs along its strip and `across` over the strip's 7 px.
TEST(SpotlightPaint, BeakTipAtItsPosition) {
    struct Case {
        bool side, towardsZero;
        int tip;
    };
    for (auto c : {Case{false, true, 100}, Case{false, false, 200}, Case{true, true, 100}, Case{true, false, 200}}) {
        SCOPED_TRACE(::testing::Message() << "side " << c.side << ", towards 0 " << c.towardsZero);
        Canvas k(c.side ? 7 : 260, c.side ? 260 : 7);
        if (c.side) fs::paintSideBeak(k.cr, 260, c.tip, c.towardsZero);
        else fs::paintBeak(k.cr, 260, c.tip, c.towardsZero);
        const auto at = [&](int along, int across) { return c.side ? k.at(across, along) : k.at(along, across); };
        const int tipRow = c.towardsZero ? 0 : 6, baseRow = c.towardsZero ? 5 : 1, nearTip = c.towardsZero ? 1 : 6;
        EXPECT_GT(at(c.tip - 1, tipRow).a + at(c.tip, tipRow).a, 0) << "tip on its edge";
        EXPECT_EQ(at(c.tip, baseRow).a, 255) << "filled towards the base";
        EXPECT_EQ(at(c.tip - 7, nearTip).a, 0) << "narrow near the tip";
        EXPECT_EQ(at(c.tip - 60, 3).a, 0) << "clear away from the beak";
    }
}

Px argbPx(std::uint32_t v) {
    return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF),
            static_cast<int>(v >> 24)};
}

TEST(GradientBorderPaint, ColoursFollowTheTurnedSweep) {
    constexpr double pi = std::numbers::pi;
    struct Probe {
        int x, y;
        double angle;
    };
    // Right, bottom, left and top middles of a 200 x 100 outline (stroke covers the outer 1.6 px).
    const Probe probes[] = {{199, 50, 0}, {100, 99, pi / 2}, {0, 50, pi}, {100, 0, 3 * pi / 2}};
    for (double spin : {0.0, 0.25}) {
        Canvas c(200, 100);
        fs::paintGradientBorder(c.cr, 200, 100, spin, 8, 0);
        for (auto p : probes) {
            auto got = c.at(p.x, p.y);
            auto want = argbPx(fs::borderColourAt(p.angle, spin));
            // One wedge is 1/64 of a turn: its colour may differ a little from the exact angle's.
            EXPECT_NEAR(got.r, want.r, 14) << "spin " << spin << " at " << p.x << "," << p.y;
            EXPECT_NEAR(got.g, want.g, 14) << "spin " << spin << " at " << p.x << "," << p.y;
            EXPECT_NEAR(got.b, want.b, 14) << "spin " << spin << " at " << p.x << "," << p.y;
        }
    }
    // The colours at those angles are the gradient's stops, turned by a quarter.
    EXPECT_EQ(fs::borderColourAt(0, 0), 0xFF16225Cu);
    EXPECT_EQ(fs::borderColourAt(pi, 0), 0xFFA8C8FFu);
    EXPECT_EQ(fs::borderColourAt(pi / 2, 0.25), 0xFF16225Cu);
    EXPECT_EQ(fs::borderColourAt(3 * pi / 2, 0.25), 0xFFA8C8FFu);
}

TEST(GradientBorderPaint, HaloOnlyWithGlow) {
    Canvas plain(200, 100);
    fs::paintGradientBorder(plain.cr, 200, 100, 0, 8, 0);
    EXPECT_EQ(plain.at(100, 4).a, 0);
    EXPECT_EQ(plain.at(100, 50).a, 0);
    Canvas glowing(200, 100);
    fs::paintGradientBorder(glowing.cr, 200, 100, 0, 8, 1);
    EXPECT_GT(glowing.at(100, 4).a, 0);
    EXPECT_EQ(glowing.at(100, 50).a, 0) << "the middle stays clear";
}

TEST(NavIndicatorPaint, DarkBoxWithTheAccentTopLine) {
    Canvas c(74, 56);
    wed::paintNavIndicator(c.cr, 74, 56, 1, 0xFF44A37A);
    expectNear(c.at(37, 0), argbPx(0xFF44A37A), 0, "top line");
    expectNear(c.at(37, 1), argbPx(0xFF44A37A), 0, "top line, second row");
    expectNear(c.at(37, 2), argbPx(wed::kNavIndicatorBox), 0, "box below it");
    Canvas hidden(74, 56);
    wed::paintNavIndicator(hidden.cr, 74, 56, 0, 0xFF44A37A);
    EXPECT_EQ(hidden.at(37, 0).a, 0);
}

TEST(DeliverIconPaint, OrangeAtOneCornerDarkBlueAtTheOther) {
    Canvas c(64, 64);
    // A full block: its ink fills the glyph box, so both ends of the gradient land on ink.
    wed::paintGradientGlyph(c.cr, "DejaVu Sans", "\u2588", 48, 64, 64);
    int minX = 64, minY = 64, maxX = -1, maxY = -1;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (c.at(x, y).a == 255) {
                minX = std::min(minX, x), minY = std::min(minY, y);
                maxX = std::max(maxX, x), maxY = std::max(maxY, y);
            }
    ASSERT_LT(minX, maxX);
    auto first = c.at(minX, minY), last = c.at(maxX, maxY);
    EXPECT_GT(first.r, 200);
    EXPECT_GT(first.r, first.b + 100) << "orange at the top left";
    EXPECT_GT(last.b, last.r + 40) << "dark blue at the bottom right";
    EXPECT_LT(last.b, 150);
}

TEST(WordmarkPaint, NearWhiteInkWithinItsMeasure) {
    Canvas c(200, 40);
    auto size = br::measureWordmark(c.cr, "TALVO", 24);
    EXPECT_EQ(size.height, 24);
    br::paintWordmark(c.cr, "TALVO", 24);
    int inkRight = -1, inkBottom = -1;
    Px ink{};
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (auto p = c.at(x, y); p.a == 255) {
                inkRight = std::max(inkRight, x), inkBottom = std::max(inkBottom, y);
                ink = p;
            }
    ASSERT_GE(inkRight, 0);
    expectNear(ink, argbPx(0xFFF1EFE8), 0, "ink colour");
    EXPECT_LE(inkRight, static_cast<int>(std::ceil(size.width)));
    EXPECT_LT(inkBottom, 24);
    // A wider spacing for the first letter shows as a larger width than the letters alone.
    EXPECT_GT(size.width, br::measureWordmark(c.cr, "T", 24).width * 1.5);
}

}  // namespace
