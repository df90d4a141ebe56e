/*
 * Draws one frame of the spotlight with cairo and Pango from a finished layout and a pulse value.
 * paintSpotlightOverlay is the outermost call: it clips to the window, dims everything but the
 * target, strokes the ring, then measures the bubble and paints its box and beak on the side the
 * layout names. Measuring and drawing build their texts through the same helper, so the box height
 * and the text positions agree. Nothing is kept between frames.
 */
#include "ui/widget/editor/feature_search/spotlight_paint.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>

#include "ui/support/shapes_paint.hpp"

namespace talvo::ui::widget::editor::feature_search {

namespace sp = talvo::ui::support;

namespace {

constexpr double kPadX = 12;
constexpr double kPadY = 10;
constexpr std::uint32_t kLabelColour = 0xFFE4E6EB;
constexpr std::uint32_t kTrailColour = 0xFF9AA0AA;

// pango_cairo_create_layout hands over a reference that the caller owns, so the layout is released
// with g_object_unref rather than delete.
struct LayoutDeleter {
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;

// One wrapped line of plain text (never markup) at a pixel size and weight.
Layout textLayout(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, double px, PangoWeight weight) {
    Layout layout(pango_cairo_create_layout(cr->cobj()));
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // An absolute size is in pixels, not points, so the font's resolution does not scale it. Pango
    // counts 1024 units to the pixel: 13 px is passed as 13312.
    pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
    pango_font_description_set_weight(font, weight);
    pango_layout_set_font_description(layout.get(), font);
    // The layout took its own copy of the description, so this one must be freed here.
    pango_font_description_free(font);
    // The text column is 260 - 2 * 12 = 236 px wide.
    pango_layout_set_width(layout.get(), static_cast<int>((kSpotlightBubbleWidth - 2 * kPadX) * PANGO_SCALE));
    // Breaks at words where possible and inside a word too long for the column, so a long name
    // cannot run out of the box.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    return layout;
}

// The height of all wrapped lines in whole pixels. Empty text still counts as one line high.
double heightOf(PangoLayout* layout) {
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    return h;
}

struct BubbleLines {
    Layout label, trail, hint;
};

BubbleLines lines(const Cairo::RefPtr<Cairo::Context>& cr, const BubbleTexts& texts) {
    return {textLayout(cr, texts.label, 13, PANGO_WEIGHT_SEMIBOLD), textLayout(cr, texts.trail, 11, PANGO_WEIGHT_NORMAL),
            textLayout(cr, texts.hint, 11, PANGO_WEIGHT_NORMAL)};
}

}  // namespace

void paintSpotlight(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, const Rect& target,
                    double t) {
    cr->save();
    // The window minus the target: an even-odd fill of the window with the target's outline in it.
    cr->begin_new_path();
    // A point in the target lies inside both outlines and is left unfilled; a point elsewhere in
    // the window lies inside one and is dimmed.
    cr->rectangle(0, 0, width, height);
    sp::roundedRect(cr, target.x, target.y, target.width, target.height, kSpotlightCorner);
    cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
    cr->set_source_rgba(0, 0, 0, kSpotlightDim);
    cr->fill();
    cr->restore();
    paintSpotlightRing(cr, target, t);
}

void paintSpotlightRing(const Cairo::RefPtr<Cairo::Context>& cr, const Rect& target, double t) {
    cr->save();
    cr->begin_new_path();
    cr->set_line_width(2);
    sp::roundedRect(cr, target.x, target.y, target.width, target.height, kSpotlightCorner);
    sp::setSource(cr, kSpotlightAccent);
    cr->stroke();

    // The ring runs from 3 px out at alpha 0.7 (t = 0) through 9 px at 0.35 (t = 0.5) to 15 px at
    // 0 (t = 1). Its radius is its growth plus 6, the outline's own corner, so the two stay
    // concentric.
    auto ring = pulseRing(t);
    Rect r = target.grown(ring.grow);
    sp::roundedRect(cr, r.x, r.y, r.width, r.height, ring.radius);
    sp::setSource(cr, kSpotlightAccent, ring.alpha);
    cr->stroke();
    cr->restore();
}

void paintBeak(const Cairo::RefPtr<Cairo::Context>& cr, double width, double beakX, bool pointsUp) {
    (void)width;
    double half = kSpotlightBeakBase / 2;
    double tipY = pointsUp ? 0 : kSpotlightBeakHeight;
    double baseY = pointsUp ? kSpotlightBeakHeight : 0;
    cr->save();
    // The fill reaches 1 px past the base, over the box's border, so the two read as one shape.
    double fillBase = pointsUp ? baseY + 1 : baseY - 1;
    cr->begin_new_path();
    // Widening by 1 px each side matches the 1 px of extra depth: 8 across by 8 down has the same
    // slope as 7 by 7, so the fill's sides stay on the outlined ones.
    cr->move_to(beakX - half - 1, fillBase);
    cr->line_to(beakX, tipY);
    cr->line_to(beakX + half + 1, fillBase);
    cr->close_path();
    sp::setSource(cr, kSpotlightSurface);
    cr->fill();
    // Only the two slanted sides are outlined; the base joins the box.
    cr->begin_new_path();
    // The path is left open, otherwise the stroke would draw a line between beak and box.
    cr->move_to(beakX - half, baseY);
    cr->line_to(beakX, tipY);
    cr->line_to(beakX + half, baseY);
    cr->set_line_width(1);
    sp::setSource(cr, kSpotlightAccent, kBubbleBorderAlpha);
    cr->stroke();
    cr->restore();
}

void paintSideBeak(const Cairo::RefPtr<Cairo::Context>& cr, double height, double beakY, bool pointsLeft) {
    // The upright beak mirrored across the diagonal: its x becomes y and its y becomes x.
    cr->save();
    // Swaps the axes: with beakY 20 and pointsLeft, the tip at (20, 0) lands at (0, 20).
    cr->transform(Cairo::Matrix(0, 1, 1, 0, 0, 0));
    paintBeak(cr, height, beakY, pointsLeft);
    cr->restore();
}

void paintSoftShadow(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
                     double radius) {
    // The three fills overlap, so the shade is darkest near the box and fades outwards. With the 3
    // px drop, the widest starts level with the box's top and ends 6 px below its bottom.
    for (int i = 3; i >= 1; --i) {
        sp::roundedRect(cr, x - i, y - i + 3, width + 2 * i, height + 2 * i, radius + i);
        cr->set_source_rgba(0, 0, 0, 0.12);
        cr->fill();
    }
}

double bubbleBoxHeight(const Cairo::RefPtr<Cairo::Context>& cr, const BubbleTexts& texts) {
    auto l = lines(cr, texts);
    // The gaps of 2 and 6 must match those in paintBubbleBox. Texts 18, 15 and 15 px high give 76.
    return kPadY + heightOf(l.label.get()) + 2 + heightOf(l.trail.get()) + 6 + heightOf(l.hint.get()) + kPadY;
}

void paintBubbleBox(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double height,
                    const BubbleTexts& texts) {
    const double w = kSpotlightBubbleWidth;
    cr->save();
    paintSoftShadow(cr, x, y, w, height, kBubbleCorner);
    sp::roundedRect(cr, x, y, w, height, kBubbleCorner);
    sp::setSource(cr, kSpotlightSurface);
    cr->fill();
    // Inset by half a pixel so that, at whole coordinates, the 1 px line fills one row of pixels
    // instead of blurring over two.
    sp::roundedRect(cr, x + 0.5, y + 0.5, w - 1, height - 1, kBubbleCorner);
    cr->set_line_width(1);
    sp::setSource(cr, kSpotlightAccent, kBubbleBorderAlpha);
    cr->stroke();

    auto l = lines(cr, texts);
    double ty = y + kPadY;
    auto show = [&](PangoLayout* layout, std::uint32_t colour) {
        cr->move_to(x + kPadX, ty);
        sp::setSource(cr, colour);
        pango_cairo_show_layout(cr->cobj(), layout);
        ty += heightOf(layout);
    };
    show(l.label.get(), kLabelColour);
    ty += 2;
    show(l.trail.get(), kTrailColour);
    ty += 6;
    show(l.hint.get(), kSpotlightAccent);
    cr->restore();
}

void paintSpotlightOverlay(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height,
                           const SpotlightLayout& layout, double t, const BubbleTexts& texts) {
    cr->save();
    // A control at the window's left edge has a target starting at -6. That strip lies inside the
    // target's outline alone, so the even-odd fill would paint it; the clip cuts it off.
    cr->rectangle(0, 0, std::max(0.0, width), std::max(0.0, height));
    cr->clip();
    paintSpotlight(cr, width, height, layout.target, t);
    const double boxH = bubbleBoxHeight(cr, texts);
    const double beak = kSpotlightBeakHeight;
    cr->save();
    switch (layout.side) {
        case BubbleSide::below:
        case BubbleSide::above: {
            const bool below = layout.side == BubbleSide::below;
            const double beakTop = below ? layout.bubbleEdge : layout.bubbleEdge - beak;
            // The box goes first so that the beak's fill can cover its border. With bubbleEdge
            // 200, below puts the beak at 200 to 207 and the box from 207 down; above puts the
            // beak at 193 to 200 and the box's bottom at 193.
            paintBubbleBox(cr, layout.bubbleLeft, below ? layout.bubbleEdge + beak : layout.bubbleEdge - beak - boxH,
                           boxH, texts);
            cr->translate(layout.bubbleLeft, beakTop);
            paintBeak(cr, kSpotlightBubbleWidth, layout.beakX, below);
            break;
        }
        case BubbleSide::right:
        case BubbleSide::left: {
            const bool right = layout.side == BubbleSide::right;
            const double beakLeft = right ? layout.bubbleEdge : layout.bubbleEdge - beak;
            // With bubbleEdge 300, right puts the box's left edge at 307; left puts the beak at
            // 293 to 300 and the box from 33 to 293.
            paintBubbleBox(cr, right ? layout.bubbleEdge + beak : layout.bubbleEdge - beak - kSpotlightBubbleWidth,
                           layout.bubbleTop, boxH, texts);
            cr->translate(beakLeft, layout.bubbleTop);
            paintSideBeak(cr, boxH, layout.beakY, right);
            break;
        }
    }
    cr->restore();
    cr->restore();
}

}  // namespace talvo::ui::widget::editor::feature_search
