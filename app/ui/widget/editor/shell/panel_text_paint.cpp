/*
 * Lays out and draws single lines of plain text through Pango. paintPanelText() gets a layout from
 * plainTextLayout(), measures it, draws it and releases it; direct callers of plainTextLayout()
 * must release theirs.
 */
#include "ui/widget/editor/shell/panel_text_paint.hpp"

#include <pango/pangocairo.h>

#include "ui/support/shapes_paint.hpp"

namespace talvo::ui::editor {

PangoLayout* plainTextLayout(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, double px, int weight,
                             bool monospace, PangoAlignment align, double width) {
    PangoLayout* layout = pango_cairo_create_layout(cr->cobj());
    PangoFontDescription* font = pango_font_description_from_string(monospace ? "Monospace" : "Sans");
    // An absolute size is in Pango units and ignores the font resolution: 11 px becomes 11 * 1024
    // = 11264.
    pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
    pango_font_description_set_weight(font, static_cast<PangoWeight>(weight));
    pango_layout_set_font_description(layout, font);
    // The layout keeps its own copy of the description, so this one can go.
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    // Line breaks in the text do not start a new line in this mode.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    // With a width of 0 or less the line keeps its natural length, and `align` is not applied.
    if (width > 0) {
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_alignment(layout, align);
    }
    return layout;
}

std::pair<int, int> paintPanelText(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, double x, double y,
                                   const PanelText& style, double width) {
    PangoLayout* layout = plainTextLayout(cr, text, style.px, style.weight, style.monospace,
                                          style.centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT, width);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // The save and restore keep the text colour from leaking into the caller's later drawing.
    cr->save();
    support::setSource(cr, style.colour);
    cr->move_to(x, y);
    pango_cairo_show_layout(cr->cobj(), layout);
    cr->restore();
    g_object_unref(layout);
    return {w, h};
}

}  // namespace talvo::ui::editor
