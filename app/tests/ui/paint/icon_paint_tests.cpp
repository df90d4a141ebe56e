/*
 * Checks that icons are drawn with the icon font, in the requested colour and without touching the
 * ground around the glyph, and that an icon's text is the expected UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include "tests/ui/support/shots.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/support/theme.hpp"

namespace support = talvo::ui::support;
namespace testing_ = talvo::ui::testing;

TEST(IconPaintTest, GlyphsComeFromTheIconFontInTheirColour) {
    // Another font could also put ink at the centre, so the family in use is checked on its own.
    EXPECT_EQ(support::iconFontInUse(support::icons::close, 24), support::iconFontFamily);
    auto surface = testing_::makeSurface(48, 48, support::theme::dialogSurface);
    auto cr = Cairo::Context::create(surface);
    // A filled square glyph is not in this font version; the "plus" bars cross at the centre.
    support::paintIcon(cr, support::icons::plus, 48, support::theme::selectionBlue, 0, 0);
    testing_::writeShot(surface, "icon-plus");
    EXPECT_LE(testing_::colourDistance(testing_::pixelAt(surface, 24, 24), support::theme::selectionBlue), 8);
    EXPECT_EQ(testing_::pixelAt(surface, 2, 2), support::theme::dialogSurface);
    EXPECT_EQ(support::iconText(support::icons::close), "\xEF\x85\x96");
}
