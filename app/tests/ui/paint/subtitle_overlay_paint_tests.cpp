// The cue over the picture: an outline round the letters or a filled box behind them, plain text,
// and sizes drawn within bounds.
#include <gtest/gtest.h>

#include "tests/ui/support/shots.hpp"
#include "ui/widget/editor/monitor/subtitle_overlay_paint.hpp"

namespace {

namespace ed = talvo::ui::editor;
namespace t = talvo::ui::testing;
using talvo::bloc::editor::SubtitleCue;
using talvo::bloc::editor::SubtitleStyle;

constexpr int kOverlayW = 480, kOverlayH = 270;

Cairo::RefPtr<Cairo::ImageSurface> draw(const SubtitleCue& cue, const SubtitleStyle& style, ed::CueBox* box = nullptr) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, kOverlayW, kOverlayH);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(0.2, 0.45, 0.3);  // a green picture
    cr->paint();
    const auto anchor = ed::cueAnchor(cue, std::nullopt);
    ed::paintCue(cr, cue, style, anchor, kOverlayW, kOverlayH);
    if (box) *box = ed::cueBox(cr, cue, anchor, kOverlayW, kOverlayH);
    surface->flush();
    return surface;
}

std::uint32_t pixel(const Cairo::RefPtr<Cairo::ImageSurface>& s, int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(s->get_data() + y * s->get_stride())[x];
}

// How many pixels of the box are (nearly) the colour.
int count(const Cairo::RefPtr<Cairo::ImageSurface>& s, const ed::CueBox& b, std::uint32_t rgb) {
    int n = 0;
    for (int y = std::max(0, int(b.y)); y < std::min(kOverlayH, int(b.y + b.height)); ++y)
        for (int x = std::max(0, int(b.x)); x < std::min(kOverlayW, int(b.x + b.width)); ++x) {
            const auto p = pixel(s, x, y);
            auto near = [](unsigned a, unsigned b) { return (a > b ? a - b : b - a) < 16; };
            if (near((p >> 16) & 255, (rgb >> 16) & 255) && near((p >> 8) & 255, (rgb >> 8) & 255) && near(p & 255, rgb & 255))
                ++n;
        }
    return n;
}

TEST(SubtitleOverlayPaint, OutlineOrBoxAtTheBottomAnchor) {
    SubtitleCue cue;
    cue.text = "Hello <b>& world";
    cue.color = 0xFFFFEE00;
    SubtitleStyle outlined;
    outlined.outlineColor = 0xFF000000;
    ed::CueBox box;
    auto a = draw(cue, outlined, &box);
    t::writeShot(a, "subtitle-overlay-outline");
    // Centred on (0.5, 0.88) of the area.
    EXPECT_NEAR(box.x + box.width / 2, kOverlayW * 0.5, 1);
    EXPECT_NEAR(box.y + box.height / 2, kOverlayH * 0.88, 1);
    // Outline: black round yellow letters, the picture still showing between them.
    EXPECT_GT(count(a, box, 0x000000), 50);
    EXPECT_GT(count(a, box, 0xFFEE00), 50);
    EXPECT_GT(count(a, box, 0x33734D), 100);

    SubtitleStyle boxed = outlined;
    boxed.box = true;
    boxed.outlineColor = 0xFF2040A0;
    auto b = draw(cue, boxed, &box);
    t::writeShot(b, "subtitle-overlay-box");
    // Box: the text's background is the outline colour, with no picture left inside it.
    EXPECT_GT(count(b, {box.x + 8, box.y, box.width - 16, box.height}, 0x2040A0), 200);
    EXPECT_EQ(count(b, {box.x + 8, box.y + 1, box.width - 16, box.height - 2}, 0x33734D), 0);
    EXPECT_EQ(count(b, box, 0x000000), 0) << "no stroke in a box";
}

TEST(SubtitleOverlayPaint, MarkupIsTextAndHostileSizesAndFontsAreHeld) {
    SubtitleCue plain;
    plain.text = "<b>&amp;";
    SubtitleStyle style;
    ed::CueBox literal, shorter;
    draw(plain, style, &literal);
    SubtitleCue tagless = plain;
    tagless.text = "&";
    draw(tagless, style, &shorter);
    // The tags and the entity are drawn as the characters they are.
    EXPECT_GT(literal.width, shorter.width + 30);

    SubtitleCue huge = plain;
    huge.fontSize = 1000000;
    huge.fontName = std::string(10240, 'q');
    ed::CueBox big;
    draw(huge, style, &big);
    // 200 px text at most: a box a few hundred px tall, not 333,333 px.
    EXPECT_LT(big.height, 400);
    EXPECT_GT(big.height, 150);
    SubtitleCue tiny = plain;
    tiny.fontSize = -5;
    ed::CueBox small;
    draw(tiny, style, &small);
    EXPECT_GT(small.height, 0);
    EXPECT_LT(small.height, 20);
}

}  // namespace
