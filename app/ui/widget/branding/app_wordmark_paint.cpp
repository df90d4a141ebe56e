/*
 * Measures and paints the word mark with Pango, giving each character its own layout so that the
 * model's spacing can go between them. Measuring and painting both go through the same line
 * layout, so their widths agree for the same context, name and size. The fitted variant measures
 * first, then scales the context and paints at the nominal size.
 */
#include "ui/widget/branding/app_wordmark_paint.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>

#include "ui/support/shapes_paint.hpp"
#include "ui/widget/branding/app_wordmark_model.hpp"

namespace talvo::ui::widget::branding {

namespace {

struct Glyph {
    // Owns one reference to the layout, released with g_object_unref.
    std::unique_ptr<PangoLayout, void (*)(gpointer)> layout{nullptr, g_object_unref};
    double advance = 0;
    double spacingAfter = 0;
};

struct Line {
    std::vector<Glyph> glyphs;
    double width = 0;
    double baseline = 0;  // from the top of the size-high line box
};

// The letters laid out one by one. With a line height of 1.0 the line box is exactly `size` high and
// the font's ascent and descent share it in their own proportion.
Line layoutLine(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& name, double size) {
    Line line;
    PangoFontDescription* font = pango_font_description_from_string(kWordmarkFamily);
    pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    // Absolute size is in device units rather than points, so the result does not depend on the
    // font resolution.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    double ascent = 0, descent = 0;
    for (auto& letter : wordmarkLetters(name, size)) {
        Glyph g;
        g.layout.reset(pango_cairo_create_layout(cr->cobj()));
        pango_layout_set_font_description(g.layout.get(), font);
        pango_layout_set_text(g.layout.get(), letter.text.c_str(), -1);
        PangoRectangle logical;
        pango_layout_get_extents(g.layout.get(), nullptr, &logical);
        g.advance = static_cast<double>(logical.width) / PANGO_SCALE;
        g.spacingAfter = letter.spacingAfter;
        double base = static_cast<double>(pango_layout_get_baseline(g.layout.get())) / PANGO_SCALE;
        ascent = std::max(ascent, base);
        // The largest ascent and descent are tracked separately, since a fallback font may give a
        // letter other metrics.
        descent = std::max(descent, static_cast<double>(logical.height) / PANGO_SCALE - base);
        line.width += g.advance + g.spacingAfter;
        line.glyphs.push_back(std::move(g));
    }
    // Each layout keeps its own copy of the description, so it can be freed here.
    pango_font_description_free(font);
    // With size 14, ascent 15 and descent 5 the baseline lies at 14 × 15 / 20 = 10.5. An empty
    // name has no metrics and falls back to the bottom of the box.
    line.baseline = ascent + descent > 0 ? size * ascent / (ascent + descent) : size;
    return line;
}

}  // namespace

WordmarkSize measureWordmark(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& name, double size) {
    return {layoutLine(cr, name, size).width, size};
}

void paintWordmark(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& name, double size) {
    auto line = layoutLine(cr, name, size);
    cr->save();
    support::setSource(cr, kWordmarkColor);
    double x = 0;
    for (auto& g : line.glyphs) {
        double base = static_cast<double>(pango_layout_get_baseline(g.layout.get())) / PANGO_SCALE;
        // Pango draws from a layout's top, so its own baseline is subtracted to put the letters on
        // one common line.
        cr->move_to(x, line.baseline - base);
        pango_cairo_show_layout(cr->cobj(), g.layout.get());
        x += g.advance + g.spacingAfter;
    }
    cr->restore();
}

void paintWordmarkFitted(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& name, double size,
                         double boxWidth, double boxHeight) {
    auto m = measureWordmark(cr, name, size);
    // An empty name has width 0 and would divide by zero below.
    if (m.width <= 0 || boxWidth <= 0 || boxHeight <= 0) return;
    // A mark 200 by 20 in a box 100 by 40 gets scale min(1, 0.5, 2) = 0.5 and is moved down by (40
    // - 10) / 2 = 15.
    double scale = std::min({1.0, boxWidth / m.width, boxHeight / m.height});
    cr->save();
    cr->translate(0, (boxHeight - m.height * scale) / 2);
    cr->scale(scale, scale);
    paintWordmark(cr, name, size);
    cr->restore();
}

}  // namespace talvo::ui::widget::branding
