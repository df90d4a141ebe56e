// The logo's SVG as librsvg draws it: its colours at chosen points, at the top bar's size too.
#include <gtest/gtest.h>

#include "tests/ui/support/shots.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/branding/app_logo_paint.hpp"
#include "test_paths.hpp"

namespace talvo::testing {
namespace {

namespace shots = ui::testing;
namespace theme = ui::support::theme;
using ui::widget::branding::SvgPicture;

const std::filesystem::path kLogo = std::filesystem::path(talvo::test_paths::sourceDir()) / "assets/branding/logo_icon.svg";

TEST(AppLogoPaint, TheDrawnLogoShowsItsShapesAtChosenPoints) {
    SvgPicture logo(kLogo);
    ASSERT_TRUE(logo.valid());
    auto surface = shots::makeSurface(64, 64, 0x00000000);
    logo.paint(Cairo::Context::create(surface), 64, 64);
    shots::writeShot(surface, "logo-64");
    struct Point {
        int x, y;
        std::uint32_t argb;
    };
    const Point points[] = {
        {0, 0, 0x00000000},         // outside the rounded corner
        {8, 32, theme::selectionBlue},  // the tile
        {58, 8, theme::selectionBlue},
        {28, 29, theme::brandText},     // the play mark
        {32, 52, theme::timelineAccent},  // the strip below it
        {6, 52, theme::selectionBlue},
    };
    for (const auto& p : points)
        EXPECT_LE(shots::colourDistance(shots::pixelAt(surface, p.x, p.y), p.argb), 4) << p.x << "," << p.y;

    // At the top bar's 20 px the same picture, scaled.
    auto small = shots::makeSurface(20, 20, theme::background);
    logo.paint(Cairo::Context::create(small), 20, 20);
    shots::writeShot(small, "logo-20");
    EXPECT_LE(shots::colourDistance(shots::pixelAt(small, 2, 10), theme::selectionBlue), 8);
    EXPECT_LE(shots::colourDistance(shots::pixelAt(small, 9, 9), theme::brandText), 24);
    EXPECT_EQ(shots::pixelAt(small, 0, 0), theme::background);
}

TEST(AppLogoPaint, AMissingPictureDrawsNothing) {
    SvgPicture missing(std::filesystem::path(talvo::test_paths::sourceDir()) / "assets/branding/none.svg");
    EXPECT_FALSE(missing.valid());
    auto surface = shots::makeSurface(16, 16, theme::background);
    missing.paint(Cairo::Context::create(surface), 16, 16);
    EXPECT_EQ(shots::pixelAt(surface, 8, 8), theme::background);
}

}  // namespace
}  // namespace talvo::testing
