/*
 * Measures the chips' font and draws a range of laid-out chips with it. The measured width is
 * meant for ChipLayout, whose rectangles paintNoteChips() then fills, so both functions take their
 * text layout from the same helper and agree on the font.
 */
#include "ui/widget/editor/inspector/notes_panel_paint.hpp"

#include <pango/pangocairo.h>

#include "ui/support/icon_paint.hpp"
#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"

namespace talvo::ui::editor {

namespace {

constexpr const char* kChipFont = "DejaVu Sans Mono 8.5";

// The caller owns the returned layout and must release it with g_object_unref().
PangoLayout* chipLayout(const Cairo::RefPtr<Cairo::Context>& cr) {
    PangoLayout* layout = pango_cairo_create_layout(cr->cobj());
    PangoFontDescription* font = pango_font_description_from_string(kChipFont);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    return layout;
}

}  // namespace

double noteChipCharWidth(const Cairo::RefPtr<Cairo::Context>& cr) {
    PangoLayout* layout = chipLayout(cr);
    // Pixel sizes are whole numbers, so ten digits are measured and divided to keep a fraction: 68
    // px gives 6.8, where one digit alone could only give an integer.
    pango_layout_set_text(layout, "0000000000", -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return w > 0 ? w / 10.0 : 7.0;
}

void paintNoteChips(const Cairo::RefPtr<Cairo::Context>& cr, const ChipLayout& layout, std::size_t from, std::size_t to,
                    double scroll) {
    PangoLayout* text = chipLayout(cr);
    cr->save();
    // The second bound keeps a range that is too long from reading past the rectangles.
    for (std::size_t i = from; i < to && i < layout.rects().size(); ++i) {
        const auto& r = layout.rects()[i];
        const double y = r.y - scroll;
        // The half-pixel inset centres the 1 px outline on whole pixels, so it stays sharp and
        // inside the chip.
        support::roundedRect(cr, r.x + 0.5, y + 0.5, r.w - 1, r.h - 1, r.h / 2);
        support::setSource(cr, kNotesChipColour, 0.14);
        // The path is kept after filling because the outline below strokes the same shape.
        cr->fill_preserve();
        support::setSource(cr, kNotesChipColour, 0.5);
        cr->set_line_width(1);
        cr->stroke();
        const double iconY = y + (r.h - kNotesChipIcon) / 2;
        support::paintIcon(cr, 0xF40A, kNotesChipIcon, kNotesChipColour, r.x + kNotesChipPadding, iconY);
        pango_layout_set_text(text, layout.stamps()[i].text.c_str(), -1);  // plain text
        int tw = 0, th = 0;
        pango_layout_get_pixel_size(text, &tw, &th);
        support::setSource(cr, kNotesChipColour);
        cr->move_to(r.x + kNotesChipPadding + kNotesChipIcon + kNotesChipIconGap, y + (r.h - th) / 2);
        pango_cairo_show_layout(cr->cobj(), text);
    }
    cr->restore();
    g_object_unref(text);
}

}  // namespace talvo::ui::editor
