/*
 * Lays out one glyph with the icon font and either paints it or reports which font Pango chose.
 * paintIcon and iconFontInUse share iconLayout, so the check makes the same font request as the
 * painting. Both use Pango's C interface and release by hand what they create.
 */
#include "ui/support/icon_paint.hpp"

#include <pango/pangocairo.h>

#include "ui/support/theme.hpp"

namespace talvo::ui::support {

namespace {

// The caller owns the returned layout and must unref it.
PangoLayout* iconLayout(cairo_t* cr, char32_t glyph, double size) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, iconFontFamily);
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    // The layout keeps its own copy, so the description can go at once.
    pango_font_description_free(font);
    std::string text = iconText(glyph);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    return layout;
}

}  // namespace

std::string iconText(char32_t glyph) {
    // g_unichar_to_utf8 writes at most six bytes and no terminator, so the count it returns sets
    // the length; 0xF026 gives the three bytes EF 80 A6.
    char bytes[8] = {};
    int n = g_unichar_to_utf8(gunichar(glyph), bytes);
    return std::string(bytes, std::size_t(n));
}

// At x 10 and size 24, a logical box 20 wide starting at 0 is drawn from 10 + (24 - 20) / 2 = 12.
void paintIcon(const Cairo::RefPtr<Cairo::Context>& cr, char32_t glyph, double size, std::uint32_t argb, double x,
               double y) {
    PangoLayout* layout = iconLayout(cr->cobj(), glyph, size);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    auto c = theme::rgba(argb);
    cr->save();
    cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
    // Centred on the glyph's logical box, so icons of one size line up whatever their ink.
    cr->move_to(x + (size - logical.width) / 2.0 - logical.x, y + (size - logical.height) / 2.0 - logical.y);
    pango_cairo_show_layout(cr->cobj(), layout);
    cr->restore();
    g_object_unref(layout);
}

std::string iconFontInUse(char32_t glyph, double size) {
    // The layout needs a cairo context, but nothing is drawn, so one pixel is enough.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = iconLayout(cr, glyph, size);
    std::string family;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    // The run carries the font after fallback, which differs from the requested one when that
    // lacks the glyph. Without a run the answer stays empty.
    if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter)) {
        PangoFontDescription* used = pango_font_describe(run->item->analysis.font);
        // The name belongs to `used`, so it is copied before that is freed.
        if (const char* name = pango_font_description_get_family(used)) family = name;
        pango_font_description_free(used);
    }
    pango_layout_iter_free(iter);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return family;
}

}  // namespace talvo::ui::support
