/*
 * Draws the pieces of the bin with cairo and pango: tiles, hint, header background, drop overlay
 * and drag chip. Nothing is kept between calls; what to draw comes in with each one. Text is laid
 * out through one helper, whose layout each user must release. Some painters change the source
 * colour and line width without restoring them, so a caller sets its own before drawing on.
 */
#include "ui/widget/editor/bin/asset_browser_paint.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "ui/support/icon_paint.hpp"
#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/shell/panel_text_paint.hpp"

namespace talvo::ui::editor {

namespace {

namespace theme = support::theme;
using support::setSource;

// Callers fill the fields by position, so their order matters.
struct Text {
    double px = 10;
    bool monospace = false;
    std::uint32_t colour = theme::lightGrey;
    PangoAlignment align = PANGO_ALIGN_LEFT;
    int weight = 400;
};

// Plain text: names come from file names and project files, never markup.
PangoLayout* layoutOf(const BinCr& cr, const std::string& text, const Text& style, double width) {
    // The caller owns the layout and must unref it; a width of -1 sets no limit.
    return plainTextLayout(cr, text, style.px, style.weight, style.monospace, style.align, width);
}

std::pair<int, int> textSize(const BinCr& cr, const std::string& text, const Text& style) {
    PangoLayout* layout = layoutOf(cr, text, style, -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return {w, h};
}

// One line at (x, y), cut to `width` when given; answers the drawn size.
std::pair<int, int> drawLine(const BinCr& cr, const std::string& text, double x, double y, const Text& style,
                             double width = -1) {
    PangoLayout* layout = layoutOf(cr, text, style, width);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cr->save();
    setSource(cr, style.colour);
    cr->move_to(x, y);
    pango_cairo_show_layout(cr->cobj(), layout);
    cr->restore();
    g_object_unref(layout);
    return {w, h};
}

// Scales by the larger ratio so that no part of the box stays bare. A 96 x 96 picture in the 96 x
// 54 box keeps scale 1 and loses 21 px at the top and at the bottom.
void paintThumbnail(const BinCr& cr, const BinRect& box, const Cairo::RefPtr<Cairo::ImageSurface>& picture) {
    const double pw = picture->get_width(), ph = picture->get_height();
    if (pw <= 0 || ph <= 0) return;
    // Fills the box, cut at its edges, centred.
    const double scale = std::max(box.w / pw, box.h / ph);
    cr->save();
    cr->rectangle(box.x, box.y, box.w, box.h);
    cr->clip();
    cr->translate(box.x + (box.w - pw * scale) / 2, box.y + (box.h - ph * scale) / 2);
    cr->scale(scale, scale);
    // Set after the transform, because cairo ties a source to the coordinates in force when it is
    // set.
    cr->set_source(picture, 0, 0);
    Cairo::RefPtr<Cairo::SurfacePattern> pattern =
        Cairo::RefPtr<Cairo::SurfacePattern>::cast_dynamic(cr->get_source());
    if (pattern) pattern->set_filter(Cairo::FILTER_GOOD);
    cr->paint();
    cr->restore();
}

}  // namespace

void paintItemTile(const BinCr& cr, const BinRect& r, const TileLook& look) {
    cr->save();
    // A faded tile is drawn into a group and blended once at the end, so overlapping parts do not
    // show through one another. The same test must guard the pop.
    if (look.opacity < 1) cr->push_group();
    const BinRect box{r.x, r.y, r.w, kTilePictureHeight};
    setSource(cr, kTileBox);
    cr->rectangle(box.x, box.y, box.w, box.h);
    cr->fill();
    if (look.thumbnail) {
        paintThumbnail(cr, box, look.thumbnail);
    } else {
        const std::uint32_t colour = look.isVideo ? theme::grey : kNoteIconColour;
        support::paintIcon(cr, look.isVideo ? bin_glyphs::filmstrip : bin_glyphs::note, 24, colour,
                           box.x + (box.w - 24) / 2, box.y + (box.h - 24) / 2);
    }
    // Tags: 7-px dots from the top right, in the item's order.
    double dotX = box.x + box.w - 4 - kTagDot;
    // Drawn from the right edge leftwards, and so from the last tag back: with three tags on a
    // tile at x 0, the last lies at 85 and the first at 67.
    for (auto it = look.tags.rbegin(); it != look.tags.rend(); ++it) {
        setSource(cr, tagColour(*it));
        cr->arc(dotX + kTagDot / 2, box.y + 4 + kTagDot / 2, kTagDot / 2, 0, 2 * M_PI);
        cr->fill();
        dotX -= kTagDot + 2;
    }
    for (std::int32_t i = 0; i < std::clamp(look.rating, 0, 5); ++i)
        support::paintIcon(cr, bin_glyphs::star, 8, kStarColour, box.x + 3 + i * 8, box.y + box.h - 11);
    if (!look.duration.empty()) {
        const Text mono{8, true, theme::white};
        // The badge takes its size from the text: 20 x 10 text gives a 26 x 12 box, 3 px in from
        // the corner.
        auto [tw, th] = textSize(cr, look.duration, mono);
        const double bw = tw + 6, bh = th + 2;
        const double bx = box.x + box.w - bw - 3, by = box.y + box.h - bh - 3;
        setSource(cr, 0xB4000000);
        support::roundedRect(cr, bx, by, bw, bh, 2);
        cr->fill();
        drawLine(cr, look.duration, bx + 3, by + 1, mono);
    }
    if (look.selected) {
        setSource(cr, kBinAccent);
        cr->set_line_width(2);
        // A stroke is centred on its path, so the 1 px inset keeps the 2 px line inside the
        // picture.
        cr->rectangle(box.x + 1, box.y + 1, box.w - 2, box.h - 2);
        cr->stroke();
    }
    Text name{10, false, look.selected ? kBinAccent : theme::lightGrey, PANGO_ALIGN_CENTER};
    drawLine(cr, look.name, r.x, r.y + kTilePictureHeight + kTileNameGap, name, r.w);
    if (look.opacity < 1) {
        cr->pop_group_to_source();
        cr->paint_with_alpha(look.opacity);
    }
    cr->restore();
}

void paintAddTile(const BinCr& cr, const BinRect& r, char32_t glyph, const std::string& label) {
    cr->save();
    setSource(cr, theme::border);
    cr->set_line_width(1);
    const std::vector<double> dashes{4, 3};
    // The dash would hold for later strokes too; restore() ends it.
    cr->set_dash(dashes, 0);
    support::roundedRect(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1, 4);
    cr->stroke();
    cr->restore();
    support::paintIcon(cr, glyph, 24, theme::grey, r.x + (r.w - 24) / 2, r.y + 8);
    // The icon ends at 32, so the label starts 2 px below it.
    drawLine(cr, label, r.x, r.y + 34, Text{9, false, theme::smallGreyText, PANGO_ALIGN_CENTER}, r.w);
}

void paintBinHint(const BinCr& cr, const BinRect& r, const std::string& text) {
    drawLine(cr, text, r.x, r.y, Text{10, false, theme::grey}, r.w);
}

void paintBinHeaderBackground(const BinCr& cr, double width, double height) {
    setSource(cr, theme::panel);
    cr->rectangle(0, 0, width, height);
    cr->fill();
}

void paintDropOverlay(const BinCr& cr, double width, double height, const std::string& text) {
    setSource(cr, kBinAccent, 0.08);
    cr->rectangle(0, 0, width, height);
    cr->fill();
    setSource(cr, kBinAccent);
    cr->set_line_width(2);
    cr->rectangle(1, 1, std::max(width - 2, 0.0), std::max(height - 2, 0.0));
    cr->stroke();
    const Text style{11, false, theme::lightGrey, PANGO_ALIGN_CENTER};
    // 12 px stay free on either side; at a width of 24 or less only the tint and the frame are
    // drawn.
    const double boxW = std::min(width - 24, 260.0);
    if (boxW <= 0) return;
    PangoLayout* layout = layoutOf(cr, text, style, boxW - 20);
    // The message may wrap, so the one-line settings are undone, and the height is measured only
    // after that: 40 px of text gives a 60 px box.
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_single_paragraph_mode(layout, FALSE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    const double boxH = th + 20, bx = (width - boxW) / 2, by = (height - boxH) / 2;
    setSource(cr, 0xF0141418);
    support::roundedRect(cr, bx, by, boxW, boxH, 6);
    cr->fill_preserve();
    setSource(cr, kBinAccent);
    cr->set_line_width(1);
    cr->stroke();
    setSource(cr, style.colour);
    cr->move_to(bx + 10, by + 10);
    pango_cairo_show_layout(cr->cobj(), layout);
    g_object_unref(layout);
}

ChipSize dragChipSize(const std::string& name) {
    // The 1 x 1 surface serves only to get a context for measuring.
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1, 1);
    auto cr = Cairo::Context::create(surface);
    auto [tw, th] = textSize(cr, name, Text{11});
    // Left margin, icon, gap, text and right margin: text 100 px wide gives 140, and 260 is the
    // limit.
    return {static_cast<int>(std::min(8 + 16 + 6 + tw + 10, 260)), std::max(th + 12, 28)};
}

// Draws from the origin, so the surface needs the size dragChipSize() gives for the same name.
void paintDragChip(const BinCr& cr, bool isVideo, const std::string& name) {
    const ChipSize size = dragChipSize(name);
    setSource(cr, 0xF01C1C21);
    support::roundedRect(cr, 0.5, 0.5, size.width - 1, size.height - 1, 5);
    cr->fill_preserve();
    setSource(cr, kBinAccent);
    cr->set_line_width(1);
    cr->stroke();
    support::paintIcon(cr, isVideo ? bin_glyphs::filmstrip : bin_glyphs::note, 16,
                       isVideo ? theme::lightGrey : kNoteIconColour, 8, (size.height - 16) / 2.0);
    auto [tw, th] = textSize(cr, name, Text{11});
    // The text starts after margin, icon and gap. Its room is 2 px more than the measured width,
    // 102 for 100, so only a name past the 260 limit can be cut.
    drawLine(cr, name, 30, (size.height - th) / 2.0, Text{11}, size.width - 30 - 8);
    (void)tw;
}

}  // namespace talvo::ui::editor
