/*
 * Draws the timeline's basic shapes and text with Cairo and Pango. Colours are packed as
 * 0xAARRGGBB and split into channels just before use. Both text functions take their layout from
 * one small per-thread cache, set the text they need and use the layout at once. The larger
 * painters are built from the rectangle, line and colour helpers.
 */
#include "ui/widget/editor/timeline/painters_paint.hpp"

#include <pango/pangocairo.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace talvo::ui::editor::timeline {

namespace {

// Takes the byte at `shift` as 0 to 1: for 0xFFE0726E, shift 16 gives 0xE0, so 224 / 255, about
// 0.88.
double channel(std::uint32_t argb, int shift) { return static_cast<double>((argb >> shift) & 0xFF) / 255.0; }

// Layouts are kept per style and moved onto each new context: a canvas draws hundreds of labels
// a frame, and making a layout and a font for each is most of the cost of drawing one.
struct LayoutKey {
    double px;
    bool monospace;
    int weight;
    bool condensed;
    bool operator==(const LayoutKey&) const = default;
};

// The entry owns one reference to its layout, released by hand when the entry is dropped; copying
// an entry does not add one.
struct CachedLayout {
    LayoutKey key;
    PangoLayout* layout;
};

// The layout returned stays the cache's own: do not unref it, and finish with it before the next
// call, which may change or evict it. The colour is left out of the key since it is set on the
// context when drawing.
PangoLayout* layoutFor(const Cr& cr, const TextStyle& style) {
    static thread_local std::vector<CachedLayout> cache;
    const LayoutKey key{style.px, style.monospace, style.weight, style.condensed};
    for (auto& c : cache)
        if (c.key == key) {
            // Brings the kept layout in line with the new context's transformation and font
            // options.
            pango_cairo_update_layout(cr->cobj(), c.layout);
            // Clears the width and ellipsis a previous `drawText` may have left, which would
            // otherwise cut the next text.
            pango_layout_set_width(c.layout, -1);
            pango_layout_set_ellipsize(c.layout, PANGO_ELLIPSIZE_NONE);
            return c.layout;
        }
    PangoLayout* layout = pango_cairo_create_layout(cr->cobj());
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, style.monospace ? "DejaVu Sans Mono" : "DejaVu Sans");
    pango_font_description_set_weight(font, static_cast<PangoWeight>(style.weight));
    if (style.condensed) pango_font_description_set_stretch(font, PANGO_STRETCH_CONDENSED);
    // Pango counts in units of 1/1024, so 11 px is passed as 11264. An absolute size does not
    // depend on the screen's dpi.
    pango_font_description_set_absolute_size(font, style.px * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    // At 16 styles the entry added first goes, however recently it was used.
    if (cache.size() >= 16) {
        g_object_unref(cache.front().layout);
        cache.erase(cache.begin());
    }
    cache.push_back({key, layout});
    return layout;
}

}  // namespace

void setColour(const Cr& cr, std::uint32_t argb, double alpha) {
    cr->set_source_rgba(channel(argb, 16), channel(argb, 8), channel(argb, 0), channel(argb, 24) * alpha);
}

void setColourAt(const Cr& cr, std::uint32_t argb, double alpha) {
    cr->set_source_rgba(channel(argb, 16), channel(argb, 8), channel(argb, 0), alpha);
}

void fillRect(const Cr& cr, double x, double y, double w, double h, std::uint32_t argb, double alpha) {
    // Written as a negation so that a NaN size is refused along with zero and negative ones.
    if (!(w > 0) || !(h > 0)) return;
    setColour(cr, argb, alpha);
    cr->rectangle(x, y, w, h);
    cr->fill();
}

void roundedRect(const Cr& cr, double x, double y, double w, double h, double r) {
    // A box 10 wide and 40 high with r 8 gets radius 5, so the arcs never overlap. A negative
    // radius becomes 0.
    r = std::max(0.0, std::min({r, w / 2, h / 2}));
    constexpr double pi = std::numbers::pi;
    // Without this, a line would run from the current point to the first arc. The function only
    // adds the path; the caller fills or strokes it.
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -pi / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, pi / 2);
    cr->arc(x + r, y + h - r, r, pi / 2, pi);
    cr->arc(x + r, y + r, r, pi, 3 * pi / 2);
    cr->close_path();
}

void vline(const Cr& cr, double x, double y0, double y1, double width, std::uint32_t argb, double alpha) {
    fillRect(cr, x, y0, width, y1 - y0, argb, alpha);
}

double drawText(const Cr& cr, std::string_view text, double x, double y, const TextStyle& style, double width) {
    // Zero width draws nothing, while a negative one means no limit. Positions that are not finite
    // are refused before they reach Cairo.
    if (width == 0 || !std::isfinite(x) || !std::isfinite(y)) return 0;
    PangoLayout* layout = layoutFor(cr, style);
    // Plain text: labels come from project files and are never read as markup.
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    if (width > 0) {
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cr->save();
    setColour(cr, style.colour);
    cr->move_to(x, y);
    pango_cairo_show_layout(cr->cobj(), layout);
    cr->restore();
    return w;
}

// Measures a single "0", so the height belongs to the style and not to a particular text.
double textHeight(const Cr& cr, const TextStyle& style) {
    PangoLayout* layout = layoutFor(cr, style);
    pango_layout_set_text(layout, "0", 1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    return h;
}

void paintBand(const Cr& cr, double x, double w, double h, std::uint32_t fill, std::uint32_t sides, double sideWidth) {
    fillRect(cr, x, 0, w, h, fill);
    vline(cr, x, 0, h, sideWidth, sides);
    // The right line ends at x + w, so both sides lie inside the band.
    vline(cr, x + w - sideWidth, 0, h, sideWidth, sides);
}

void paintWaveform(const Cr& cr, double x0, double y0, const std::vector<WaveLine>& lines, std::uint32_t colour) {
    if (lines.empty()) return;
    cr->save();
    setColourAt(cr, colour, 0.55);
    // Each 1.5-px line is the rectangle it covers: one fill is far cheaper than stroking them.
    for (const auto& l : lines) cr->rectangle(x0 + l.x - 0.75, y0 + l.y0, 1.5, l.y1 - l.y0);
    cr->fill();
    cr->restore();
}

void paintCrossFade(const Cr& cr, double x, double y, double W, double H, bool selected) {
    constexpr std::uint32_t accent = 0xFFE0726E;
    cr->save();
    fillRect(cr, x, y, W, H, accent, selected ? 0.34 : 0.18);
    setColourAt(cr, accent, 0.9);
    cr->set_line_width(1.2);
    cr->move_to(x, y);
    cr->line_to(x + W, y + H);
    cr->move_to(x, y + H);
    cr->line_to(x + W, y);
    // Both diagonals share one stroke, so their crossing is not painted twice and does not look
    // darker.
    cr->stroke();
    if (selected) {
        setColour(cr, palette::lightGrey);
        cr->set_line_width(2);
        // Inset by half the line width, so the 2-px frame stays inside the box; the 1-px frame
        // below uses 0.5 likewise.
        cr->rectangle(x + 1, y + 1, W - 2, H - 2);
    } else {
        setColourAt(cr, accent, 0.6);
        cr->set_line_width(1);
        cr->rectangle(x + 0.5, y + 0.5, W - 1, H - 1);
    }
    cr->stroke();
    cr->restore();
}

}  // namespace talvo::ui::editor::timeline
