/*
 * Lays out a cue's text with Pango, centres it on its anchor and paints it. Both cueBox() and
 * paintCue() go through place(), so the area that takes the pointer and the painted letters come
 * from the same measurements. Each call builds its own layout and nothing is kept between draws.
 */
#include "ui/widget/editor/monitor/subtitle_overlay_paint.hpp"

#include <pango/pangocairo.h>

#include <memory>

#include "ui/support/shapes_paint.hpp"

namespace talvo::ui::editor {

namespace {

using Layout = std::unique_ptr<PangoLayout, decltype(&g_object_unref)>;

// The returned pointer owns the layout and releases it with g_object_unref.
Layout cueLayout(const Cairo::RefPtr<Cairo::Context>& cr, const bloc::editor::SubtitleCue& cue) {
    Layout layout(pango_cairo_create_layout(cr->cobj()), &g_object_unref);
    // A family name only: the description is built, never parsed from the cue's text.
    PangoFontDescription* font = pango_font_description_new();
    const std::string family = cueFontFamily(cue.fontName);
    pango_font_description_set_family(font, family.c_str());
    // An absolute size is in Pango units per pixel, so the text does not grow with the screen's
    // font resolution: font size 96 becomes 32 px, times PANGO_SCALE.
    pango_font_description_set_absolute_size(font, cueTextPx(cue.fontSize) * PANGO_SCALE);
    pango_font_description_set_weight(font, cue.bold ? PANGO_WEIGHT_ULTRABOLD : PANGO_WEIGHT_SEMIBOLD);
    pango_font_description_set_style(font, cue.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout.get(), font);
    // The layout keeps its own copy of the description, so this one can be freed at once.
    pango_font_description_free(font);
    pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
    pango_layout_set_line_spacing(layout.get(), 1.2f);
    pango_layout_set_text(layout.get(), cue.text.c_str(), int(cue.text.size()));
    return layout;
}

// The text rectangle and the larger draggable box share one centre; the layout travels along so
// that painting uses the very text that was measured.
struct Placed {
    Layout layout;
    double textX, textY, textW, textH;
    CueBox box;
};

Placed place(const Cairo::RefPtr<Cairo::Context>& cr, const bloc::editor::SubtitleCue& cue, Point2 anchor, double width,
             double height) {
    auto layout = cueLayout(cr, cue);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout.get(), &w, &h);
    // The box behind the text (used or not) plus the draggable margin on both sides.
    const double boxW = w + 2 * kCueBoxPadX + 2 * kCueSidePad, boxH = h + 2 * kCueBoxPadY;
    // Text of 200 × 20 px gives a box of 228 × 24. Anchored at x 0.5 in an area 800 px wide, the
    // box starts at 286 and the text at 300.
    const double cx = anchor.x * width, cy = anchor.y * height;
    CueBox box{cx - boxW / 2, cy - boxH / 2, boxW, boxH};
    return {std::move(layout), cx - w / 2.0, cy - h / 2.0, double(w), double(h), box};
}

}  // namespace

CueBox cueBox(const Cairo::RefPtr<Cairo::Context>& cr, const bloc::editor::SubtitleCue& cue, Point2 anchor,
              double width, double height) {
    return place(cr, cue, anchor, width, height).box;
}

void paintCue(const Cairo::RefPtr<Cairo::Context>& cr, const bloc::editor::SubtitleCue& cue,
              const bloc::editor::SubtitleStyle& style, Point2 anchor, double width, double height) {
    auto p = place(cr, cue, anchor, width, height);
    cr->save();
    if (style.box) {
        // The filled box leaves out kCueSidePad, so the draggable area reaches 8 px further on
        // each side than the visible one.
        cr->rectangle(p.textX - kCueBoxPadX, p.textY - kCueBoxPadY, p.textW + 2 * kCueBoxPadX, p.textH + 2 * kCueBoxPadY);
        support::setSource(cr, style.outlineColor);
        cr->fill();
    } else {
        // The outline is stroked before the letters are filled, so the fill covers its inner half
        // and about 1.5 px shows around each glyph.
        cr->move_to(p.textX, p.textY);
        pango_cairo_layout_path(cr->cobj(), p.layout.get());
        cr->set_line_width(kCueOutline);
        cr->set_line_join(Cairo::LINE_JOIN_ROUND);
        support::setSource(cr, style.outlineColor);
        cr->stroke();
    }
    // Stroking or filling clears the path and with it the current point, so the text origin has to
    // be set again.
    cr->move_to(p.textX, p.textY);
    support::setSource(cr, cue.color);
    pango_cairo_show_layout(cr->cobj(), p.layout.get());
    cr->restore();
}

}  // namespace talvo::ui::editor
