// Pixels of the track meter: the bar's height and colour by level, and nothing for no level.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/support/shots.hpp"
#include "ui/widget/editor/audio/channel_vu_paint.hpp"

namespace {

namespace t = talvo::ui::testing;
using namespace talvo::ui::editor;

constexpr std::uint32_t kUnlitBlack = 0xFF000000;

TEST(VuPaint, BarHeightAndColourByLevel) {
    struct Case {
        double level;
        std::uint32_t colour;
    } cases[] = {{0.5, 0xFF5A8DB8}, {0.8, 0xFFE0A030}, {1.0, 0xFFE0726E}, {2.5, 0xFFE0726E}};
    for (const auto& c : cases) {
        auto s = t::makeSurface(5, 100, kUnlitBlack);
        paintVu(Cairo::Context::create(s), 5, 100, c.level);
        const int top = 100 - static_cast<int>(std::min(c.level, 1.0) * 100);
        EXPECT_LE(t::colourDistance(t::pixelAt(s, 2, top + 3), c.colour), 10) << c.level;
        if (top > 3) EXPECT_GT(t::colourDistance(t::pixelAt(s, 2, top - 3), c.colour), 40) << c.level;
    }
    // Nothing to show, or a bad number: the grey ground alone.
    for (double level : {0.0, std::nan(""), -1.0}) {
        auto s = t::makeSurface(5, 100, kUnlitBlack);
        paintVu(Cairo::Context::create(s), 5, 100, level);
        EXPECT_EQ(t::pixelAt(s, 2, 97), t::pixelAt(s, 2, 50)) << level;
        EXPECT_NE(t::pixelAt(s, 2, 50), kUnlitBlack);
    }
}

}  // namespace
