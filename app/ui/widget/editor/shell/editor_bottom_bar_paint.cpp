/*
 * Draws the indicator box, the hover line and the gradient glyph at the origin of the given
 * context, so callers translate first. Each function restores the context's state before
 * returning.
 */
#include "ui/widget/editor/shell/editor_bottom_bar_paint.hpp"

#include <pango/pangocairo.h>

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"

namespace talvo::ui::widget::editor {

namespace sp = talvo::ui::support;

void paintNavIndicator(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double opacity,
                       std::uint32_t lineColour) {
    // Returning early also covers the hidden indicator, whose opacity is 0.
    if (opacity <= 0) return;
    cr->save();
    cr->rectangle(0, 0, width, height);
    sp::setSource(cr, kNavIndicatorBox, opacity);
    cr->fill();
    // Drawn after the box so that the line lies over its top edge.
    cr->rectangle(0, 0, width, kNavIndicatorLine);
    sp::setSource(cr, lineColour, opacity);
    cr->fill();
    cr->restore();
}

void paintNavHoverLine(const Cairo::RefPtr<Cairo::Context>& cr, double width, std::uint32_t accent, double alpha) {
    if (alpha <= 0) return;
    cr->save();
    cr->rectangle(0, 0, width, kNavIndicatorLine);
    sp::setSource(cr, accent, alpha);
    cr->fill();
    cr->restore();
}

void paintGradientGlyph(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& family, const std::string& glyph,
                        double px, double boxWidth, double boxHeight) {
    cr->save();
    PangoLayout* layout = pango_cairo_create_layout(cr->cobj());
    PangoFontDescription* font = pango_font_description_from_string(family.c_str());
    pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    // The layout keeps its own copy of the description, so this one can be freed now.
    pango_font_description_free(font);
    pango_layout_set_text(layout, glyph.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Centres the glyph by its layout size: a 20 px wide layout in a 22 px box starts at x = 1.
    double x = (boxWidth - w) / 2, y = (boxHeight - h) / 2;
    // Saving the context does not set the current path aside, so leftovers would be filled too and
    // would stretch the extents measured below.
    cr->begin_new_path();
    cr->move_to(x, y);
    pango_cairo_layout_path(cr->cobj(), layout);
    // The outline now belongs to the context, so the layout is no longer needed.
    g_object_unref(layout);

    // The gradient runs corner to corner over the glyph's ink, so both ends show on the glyph itself.
    double x0, y0, x1, y1;
    cr->get_fill_extents(x0, y0, x1, y1);
    auto gradient = Cairo::LinearGradient::create(x0, y0, x1, y1);
    auto from = support::theme::rgba(kDeliverGradientFrom), to = support::theme::rgba(kDeliverGradientTo);
    gradient->add_color_stop_rgba(0, from.red, from.green, from.blue, from.alpha);
    gradient->add_color_stop_rgba(1, to.red, to.green, to.blue, to.alpha);
    cr->set_source(gradient);
    cr->fill();
    cr->restore();
}

}  // namespace talvo::ui::widget::editor
