// Pixels of the title preview (layers, outline, shadow, gradient), the swatch ring and the style
// toggle, with shots of each.
#include <gtest/gtest.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <functional>

#include "tests/ui/support/shots.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/dialogs/dialog_swatches_paint.hpp"
#include "ui/widget/editor/dialogs/titles/font_picker_paint.hpp"
#include "ui/widget/editor/dialogs/titles/title_preview_paint.hpp"

namespace {

namespace t = talvo::ui::testing;
namespace theme = talvo::ui::support::theme;
using namespace talvo::ui::editor;
using talvo::bloc::editor::timeline::TitleItem;
using talvo::bloc::editor::timeline::TitleItemType;
using talvo::bloc::editor::timeline::TitleSpec;

// A quarter of the 1920 x 1080 title frame, so a frame coordinate divided by 4 is the pixel to
// look at.
constexpr int kW = 480, kH = 270;

// Paints the spec over dark grey, saves a shot under the given name and returns the surface for
// pixel checks. An empty text is replaced by the literal "title_default_text" before painting.
Cairo::RefPtr<Cairo::ImageSurface> preview(const TitleSpec& spec, const std::string& shot) {
    auto surface = t::makeSurface(kW, kH, 0xFF202020);
    auto cr = Cairo::Context::create(surface);
    paintTitlePreview(cr, {spec, spec.text.empty() ? "title_default_text" : spec.text, std::nullopt}, kW);
    surface->flush();
    t::writeShot(surface, shot);
    return surface;
}

// The right and bottom bounds are excluded, so 0, 0, kW, kH covers the whole surface without
// reading past it.
int count(const Cairo::RefPtr<Cairo::ImageSurface>& s, int x0, int y0, int x1, int y1,
          const std::function<bool(std::uint32_t)>& is) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += is(t::pixelAt(s, x, y)) ? 1 : 0;
    return n;
}
bool nearColour(std::uint32_t c, std::uint32_t want, int tolerance = 40) { return t::colourDistance(c, want) <= tolerance; }

TitleSpec word() {
    TitleSpec s;
    s.text = "HELLO";
    s.fontSize = 200;
    // The outline is switched off explicitly, so that a stroke appears only in a test that asks
    // for one.
    s.outline = 0;
    return s;
}

TEST(TitlePreviewPaintTest, ObjectsLieUnderOrOverTheTextByTheirLayer) {
    TitleItem band;
    band.type = TitleItemType::rect;
    band.x = 0;
    // 340 + 400 / 2 = 540, the middle of the 1080 px frame, and the band spans its full width.
    band.y = 340;
    band.w = 1920;
    band.h = 400;
    band.color = 0xFF1E88E5;
    for (int z : {-1, 1}) {
        auto spec = word();
        // The layer has to be set before the band goes into the list, since the list holds a copy.
        band.z = z;
        spec.items = {band};
        auto s = preview(spec, z < 0 ? "title-preview-behind" : "title-preview-in-front");
        // The band covers the text's rows (frame 340..740 is 85..185 on screen).
        const int white = count(s, 0, 90, kW, 180, [](std::uint32_t c) { return nearColour(c, 0xFFFFFFFF); });
        // Rows 90 to 179 stay 5 px inside the band's edges at 85 and 185, which keeps blended edge
        // pixels out of both counts.
        const int blue = count(s, 0, 90, kW, 180, [](std::uint32_t c) { return nearColour(c, 0xFF1E88E5); });
        // Checked for both layers: without a visible band, finding no white in the second pass
        // would prove nothing about the order.
        EXPECT_GT(blue, 1000) << z;
        if (z < 0) EXPECT_GT(white, 300) << "the text lies over the band";
        else EXPECT_EQ(white, 0) << "the band covers the text";
    }
}

TEST(TitlePreviewPaintTest, OutlineShadowAndGradientPasses) {
    const auto red = [](std::uint32_t c) { return nearColour(c, 0xFFE53935, 60); };
    // The channels are tested one by one because a blended shadow can be far darker than pure
    // green. The 0xFF202020 background does not match: its green is 32, not above 40, and its red
    // and blue are 32, not below 30.
    const auto green = [](std::uint32_t c) {
        return ((c >> 8) & 0xFF) > 40 && ((c >> 16) & 0xFF) < 30 && (c & 0xFF) < 30;
    };
    // The stroke colour is set while the width is still 0, so any red found would come from a
    // stroke that should not be there.
    auto spec = word();
    spec.outlineColor = 0xFFE53935;
    EXPECT_EQ(count(preview(spec, "title-preview-plain"), 0, 0, kW, kH, red), 0) << "outline 0 draws no stroke";
    spec.outline = 12;
    EXPECT_GT(count(preview(spec, "title-preview-outline"), 0, 0, kW, kH, red), 200);

    // Starts again from a plain word so that the red outline does not carry over into the shadow
    // check.
    spec = word();
    spec.shadow = true;
    spec.shadowColor = 0xFF00FF00;
    EXPECT_GT(count(preview(spec, "title-preview-shadow"), 0, 0, kW, kH, green), 200);
    // The shadow stays switched on, so the zero count below shows that the gradient suppresses it.
    spec.gradient = true;
    spec.gradientColor = 0xFFFDD835;
    auto s = preview(spec, "title-preview-gradient");
    EXPECT_EQ(count(s, 0, 0, kW, kH, green), 0) << "a gradient draws no shadow";
    // Whiter at the top of the glyphs, yellower (less blue) towards their foot.
    const auto ink = titleTextInkBox({spec, spec.text, std::nullopt});
    // The ink box is in frame units, and 480 / 1920 = 0.25 turns them into pixels.
    const double scale = kW / 1920.0;
    // Averages blue over the glyph pixels between two frame rows. Red above 0xE0 picks out the
    // glyphs, as both ends of the gradient have it (0xFF and 0xFD) while the background has 0x20.
    // Blue falls from 0xFF to 0x35, so its mean follows the gradient. With no glyph pixels the
    // result is -1, and the final check then fails if the top is the empty part.
    auto meanBlue = [&](double from, double to) {
        double sum = 0;
        int n = 0;
        for (int y = static_cast<int>(from * scale); y < static_cast<int>(to * scale); ++y)
            for (int x = 0; x < kW; ++x)
                if (const auto c = t::pixelAt(s, x, y); ((c >> 16) & 0xFF) > 0xE0) sum += c & 0xFF, ++n;
        return n ? sum / n : -1;
    };
    const double top = meanBlue(ink.y, ink.y + ink.height / 3);
    const double foot = meanBlue(ink.y + ink.height * 2 / 3, ink.y + ink.height);
    EXPECT_GT(top, foot + 20) << top << " " << foot;
}

TEST(TitlePreviewPaintTest, ImageObjectsAreAPlaceholderAndMarkupIsShownLiterally) {
    auto spec = word();
    spec.text = "<b>&amp;</b>";
    spec.fontSize = 60;
    TitleItem picture;
    picture.type = TitleItemType::image;
    // No such file exists, so whatever appears in the rectangle must be the placeholder.
    picture.imagePath = "/nonexistent/never-read.png";
    picture.x = 40;
    picture.y = 40;
    picture.w = 400;
    picture.h = 200;
    picture.z = 1;
    spec.items = {picture};
    auto s = preview(spec, "title-preview-image-and-markup");
    // Pixel (12, 12) is frame (48, 48), just inside the object that starts at (40, 40). The
    // tolerance of 4 separates the placeholder's 0x33 grey from the 0x20 background.
    EXPECT_TRUE(nearColour(t::pixelAt(s, 12, 12), 0xFF333333, 4));
    const auto box = titleTextInkBox({spec, spec.text, std::nullopt});
    // All twelve characters are laid out: far wider than the two-glyph "&" markup would give.
    EXPECT_GT(box.width, 300);
}

TEST(TitleDialogControlsPaintTest, SwatchRingAndStyleToggles) {
    const std::vector<std::uint32_t> colours{0xFFFFFFFF, 0xFF000000, 0xFFE53935, 0xFF43A047};
    auto row = t::makeSurface(120, 24, theme::dialogSurface);
    auto cr = Cairo::Context::create(row);
    paintSwatches(cr, colours, colours[2]);
    row->flush();
    t::writeShot(row, "swatches-selected");
    // The distance from one swatch to the next. Adding half a side gives a swatch's middle, so 2 *
    // step + ring is the centre of the third one.
    const int step = static_cast<int>(kSwatchSide + kSwatchGap);
    const int ring = static_cast<int>(kSwatchSide / 2);
    EXPECT_TRUE(nearColour(t::pixelAt(row, 2 * step + ring, 1), theme::selectionBlue, 60));
    EXPECT_FALSE(nearColour(t::pixelAt(row, 0 * step + ring, 1), theme::selectionBlue, 60));
    // The ring must not tint the swatch: its centre keeps its own colour.
    EXPECT_TRUE(nearColour(t::pixelAt(row, 2 * step + ring, ring), 0xFFE53935, 4));

    for (bool active : {true, false}) {
        auto s = t::makeSurface(26, 26, theme::dialogSurface);
        auto c = Cairo::Context::create(s);
        paintStyleToggle(c, {.label = "B", .active = active, .bold = true});
        s->flush();
        t::writeShot(s, active ? "style-toggle-active" : "style-toggle-inactive");
        // Near the lower left corner, inside the border and away from the letter in the middle, so
        // only the fill is read.
        const auto fill = t::pixelAt(s, 4, 22);
        // Comparing with !active checks both directions: an inactive toggle leaves the dialog's
        // surface as it was, and an active one must change it.
        EXPECT_EQ(nearColour(fill, theme::dialogSurface, 2), !active) << active;
        const auto border = t::pixelAt(s, 13, 0);
        EXPECT_EQ(nearColour(border, theme::selectionBlue, 60), active) << active;
    }
}

TEST(TitleDialogControlsPaintTest, FontRowsInTheirFaceWithTheCurrentOneMarked) {
    // Room for three rows of 38 px, painted below at offsets 0, 38 and 76.
    auto s = t::makeSurface(300, 38 * 3, theme::dialogSurface);
    auto cr = Cairo::Context::create(s);
    paintFontRow(cr, {"font_default", std::nullopt, true, false}, 0, 300);
    paintFontRow(cr, {"DejaVu Serif", std::string("DejaVu Serif"), false, true}, 38, 300);
    // A name that looks like markup and contains a bare ampersand; how it is drawn is seen only in
    // the shot.
    paintFontRow(cr, {"<i>Fake & Co</i>", std::nullopt, false, false}, 76, 300);
    s->flush();
    t::writeShot(s, "font-rows");
    EXPECT_FALSE(nearColour(t::pixelAt(s, 150, 3), theme::dialogSurface, 2)) << "the current row is highlighted";
    // x = 290 is close to the right end of the 300 px row, beyond the label, and 76 + 19 is the
    // middle of the last row.
    EXPECT_TRUE(nearColour(t::pixelAt(s, 290, 76 + 19), theme::dialogSurface, 2)) << "other rows are not";
}

}  // namespace
