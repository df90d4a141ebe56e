/*
 * Draws the colour swatches, check mark and style toggles with Cairo and Pango, and maps a pointer
 * position back to a swatch. Painting and hit testing use the same side and gap, so they must
 * change together. A toggle shows either a symbol or a centred text label, whose layout comes from
 * the same helper that callers can use for any font family.
 */
#include "ui/widget/editor/dialogs/dialog_swatches_paint.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using support::setSource;

std::optional<std::size_t> swatchAt(double x, double y, std::size_t count) {
    // Negative x is turned away before the cast, because converting a negative double to an
    // unsigned index is undefined.
    if (x < 0 || y < 0 || y > kSwatchSide) return std::nullopt;
    const auto i = static_cast<std::size_t>(std::floor(x / (kSwatchSide + kSwatchGap)));
    // Swatches repeat every 28 px (22 plus a gap of 6): x = 30 gives index 1 at offset 2, a hit,
    // while x = 25 gives index 0 at offset 25, which lies in the gap.
    if (i >= count || x - static_cast<double>(i) * (kSwatchSide + kSwatchGap) > kSwatchSide) return std::nullopt;
    return i;
}

void paintSwatches(const Cairo::RefPtr<Cairo::Context>& cr, const std::vector<std::uint32_t>& colours,
                   std::optional<std::uint32_t> selected) {
    const double r = kSwatchSide / 2;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const double cx = static_cast<double>(i) * (kSwatchSide + kSwatchGap) + r;
        const bool chosen = selected && *selected == colours[i];
        cr->begin_new_path();
        // The chosen disc shrinks to radius 7.5 to make room for its ring. The ring, 2.5 wide at
        // radius 9.75, covers 8.5 to 11 and so ends exactly at the swatch's edge.
        cr->arc(cx, r, r - (chosen ? 3.5 : 1.5), 0, 2 * M_PI);
        setSource(cr, colours[i]);
        // Keeps the path, so the border below follows the same circle.
        cr->fill_preserve();
        setSource(cr, theme::border);
        cr->set_line_width(1);
        cr->stroke();
        if (chosen) {
            cr->arc(cx, r, r - 1.25, 0, 2 * M_PI);
            setSource(cr, theme::selectionBlue);
            cr->set_line_width(2.5);
            cr->stroke();
        }
    }
}

PangoLayout* familyLayout(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text,
                          const std::optional<std::string>& family, double px, bool bold, bool italic) {
    PangoLayout* layout = pango_cairo_create_layout(cr->cobj());
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, family ? family->c_str() : "sans-serif");
    // An absolute size is in device units, so the text keeps its pixel size whatever the font
    // resolution.
    pango_font_description_set_absolute_size(desc, px * PANGO_SCALE);
    pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    // The layout holds its own copy of the description, so this one can be freed at once.
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    return layout;
}

void paintCheckMark(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double size, std::uint32_t argb) {
    cr->begin_new_path();
    cr->move_to(x + size * 0.15, y + size * 0.55);
    cr->line_to(x + size * 0.4, y + size * 0.8);
    cr->line_to(x + size * 0.85, y + size * 0.25);
    setSource(cr, argb);
    // The stroke scales with the mark but stays at least 1.5 px, a floor that applies below a size
    // of 12.5.
    cr->set_line_width(std::max(1.5, size * 0.12));
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    cr->stroke();
}

namespace {
// A 15-px symbol: a square outline, or a bar at the bottom, top or middle of the box with the text lines.
void paintSymbol(const Cairo::RefPtr<Cairo::Context>& cr, ToggleSymbol symbol, std::uint32_t ink, double x, double y) {
    const double s = 15;
    setSource(cr, ink);
    cr->set_line_width(1.5);
    cr->begin_new_path();
    if (symbol == ToggleSymbol::box) {
        cr->rectangle(x + 2.25, y + 2.25, s - 4.5, s - 4.5);
        cr->stroke();
        return;
    }
    // alignCenter is the fall-through case, so the caller must keep `none` out of here. From the
    // top of the box the bar lies at 13.5, 1.5 or 7.5.
    const double bar = symbol == ToggleSymbol::alignBottom ? y + s - 1.5 : symbol == ToggleSymbol::alignTop ? y + 1.5 : y + s / 2;
    cr->move_to(x + 1, bar);
    cr->line_to(x + s - 1, bar);
    cr->stroke();
    // A short block standing on (or hanging from, or centred on) the bar.
    const double h = 6;
    // For alignBottom the block spans 5.5 to 11.5, just clear of the bar at 13.5; for alignCenter
    // it straddles the bar.
    const double top = symbol == ToggleSymbol::alignBottom ? bar - 2 - h : symbol == ToggleSymbol::alignTop ? bar + 2 : bar - h / 2;
    cr->rectangle(x + s / 2 - 2.5, top, 5, h);
    cr->fill();
}
}  // namespace

void paintStyleToggle(const Cairo::RefPtr<Cairo::Context>& cr, const StyleToggleLook& look) {
    const double side = kStyleToggleSide;
    const std::uint32_t ink = look.active ? theme::selectionBlue : theme::grey;
    // The half-pixel inset puts the 1 px border on pixel centres, so its straight sides stay
    // sharp.
    support::roundedRect(cr, 0.5, 0.5, side - 1, side - 1, 4);
    if (look.active) {
        setSource(cr, theme::selectionBlue, 0.18);
        cr->fill_preserve();
    }
    setSource(cr, look.active ? theme::selectionBlue : theme::darkGrey);
    cr->set_line_width(1);
    cr->stroke();
    if (look.symbol != ToggleSymbol::none) {
        paintSymbol(cr, look.symbol, ink, (side - 15) / 2, (side - 15) / 2);
        return;
    }
    PangoLayout* layout = familyLayout(cr, look.label, std::nullopt, 13, look.bold, look.italic);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Dividing by 2.0 keeps the half pixel when the free space is odd.
    cr->move_to((side - w) / 2.0, (side - h) / 2.0);
    setSource(cr, ink);
    pango_cairo_show_layout(cr->cobj(), layout);
    g_object_unref(layout);
}

}  // namespace talvo::ui::editor
