/*
 * Draws a title with cairo and Pango in frame units, which one scale on the context maps to the
 * preview box. paintTitlePreview() fills a rounded black frame, then paints the items with a
 * negative z, the text and the remaining items, keeping list order within each group. The text
 * goes through layoutText(), which titleTextInkBox() uses too, so measured and painted positions
 * agree. The shadow alone is built at box resolution, on a separate mask that is blurred and
 * composited back.
 */
#include "ui/widget/editor/dialogs/titles/title_preview_paint.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/support/shapes_paint.hpp"
#include "ui/widget/editor/dialogs/titles/title_preview_model.hpp"

namespace talvo::ui::editor {

using bloc::editor::timeline::TitleAlign;
using bloc::editor::timeline::TitleItem;
using bloc::editor::timeline::TitleItemType;
using bloc::editor::timeline::TitleSpec;
using support::setSource;

namespace {

constexpr double kLineHeight = 1.3;
constexpr double kShadowOffset = 4;
constexpr double kShadowBlur = 8;

// Owns one reference to the Pango layout. Copying is deleted because a second destructor would
// release the same reference.
struct Layout {
    PangoLayout* layout = nullptr;
    double x = 0, y = 0;  // top-left of the block in frame units
    double height = 0;
    Layout() = default;
    Layout(const Layout&) = delete;
    ~Layout() {
        if (layout) g_object_unref(layout);
    }
};

// The text laid out across the frame width, centred vertically, then moved by the offsets.
void layoutText(cairo_t* cr, const TitlePreviewInput& in, Layout& out) {
    const TitleSpec& v = in.values;
    out.layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, in.face ? in.face->c_str() : "sans-serif");
    pango_font_description_set_weight(desc, v.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // An absolute size is in Pango units and not in points, so a font size of 80 means 80 frame
    // units whatever the screen resolution. The lower bound of 1 covers zero and negative sizes.
    pango_font_description_set_absolute_size(desc, std::max(1.0, v.fontSize) * PANGO_SCALE);
    pango_layout_set_font_description(out.layout, desc);
    pango_font_description_free(desc);
    // The layout spans the whole frame, so alignment works against the frame's edges and x needs
    // only the offset.
    pango_layout_set_width(out.layout, static_cast<int>(kTitleFrameWidth * PANGO_SCALE));
    pango_layout_set_wrap(out.layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_line_spacing(out.layout, static_cast<float>(kLineHeight));
    pango_layout_set_alignment(out.layout, v.align == TitleAlign::left    ? PANGO_ALIGN_LEFT
                                           : v.align == TitleAlign::right ? PANGO_ALIGN_RIGHT
                                                                          : PANGO_ALIGN_CENTER);
    // Plain text only: a title is never read as markup.
    pango_layout_set_text(out.layout, in.text.c_str(), static_cast<int>(in.text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(out.layout, nullptr, &logical);
    out.height = static_cast<double>(logical.height) / PANGO_SCALE;
    out.x = v.offsetX;
    // A block 104 units high with no offset starts at (1080 - 104) / 2 = 488. The logical height
    // is used, so the block does not shift with the shapes of its letters.
    out.y = (kTitleFrameHeight - out.height) / 2 + v.offsetY;
}

void verticalGradient(cairo_t* cr, double top, double bottom, std::uint32_t from, std::uint32_t to) {
    // The end point stays at least 0.001 below the start, so a block or item without height still
    // gets a gradient line of some length.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, top, 0, std::max(bottom, top + 1e-3));
    auto stop = [g](double at, std::uint32_t c) {
        cairo_pattern_add_color_stop_rgba(g, at, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                          (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
    };
    stop(0, from);
    stop(1, to);
    cairo_set_source(cr, g);
    // The context holds its own reference to the pattern; this drops only the local one.
    cairo_pattern_destroy(g);
}

// Colours are packed as 0xAARRGGBB: 0x96000000 is black with an alpha of 150 / 255, about 0.59.
void setArgb(cairo_t* cr, std::uint32_t c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          ((c >> 24) & 0xFF) / 255.0);
}

// One horizontal and one vertical running-sum pass of the given radius over an A8 buffer.
void boxBlur(unsigned char* data, int width, int height, int stride, int radius) {
    if (radius <= 0) return;
    // Holds the unblurred copy of one row or column, since results overwrite the buffer in place.
    // It is sized for the longer side so both passes can share it.
    std::vector<int> line(static_cast<std::size_t>(std::max(width, height)));
    const int span = 2 * radius + 1;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) line[static_cast<std::size_t>(x)] = row[x];
        int sum = 0;
        // Samples beyond the edge count as zero while the divisor stays the full span, so the mask
        // fades out at its borders. With radius 1, the row 90 0 0 becomes 30 30 0.
        for (int x = -radius; x <= radius; ++x) sum += (x >= 0 && x < width) ? line[static_cast<std::size_t>(x)] : 0;
        for (int x = 0; x < width; ++x) {
            row[x] = static_cast<unsigned char>(sum / span);
            // Slides the window instead of summing it again, so the cost does not grow with the
            // radius. With radius 2 at x = 5 the sum covers 3 to 7; dropping 3 and adding 8
            // prepares x = 6.
            const int out = x - radius, in = x + radius + 1;
            if (out >= 0) sum -= line[static_cast<std::size_t>(out)];
            if (in < width) sum += line[static_cast<std::size_t>(in)];
        }
    }
    // The columns are read after the rows were blurred, so the two passes together average over a
    // square.
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) line[static_cast<std::size_t>(y)] = data[static_cast<std::ptrdiff_t>(y) * stride + x];
        int sum = 0;
        for (int y = -radius; y <= radius; ++y) sum += (y >= 0 && y < height) ? line[static_cast<std::size_t>(y)] : 0;
        for (int y = 0; y < height; ++y) {
            data[static_cast<std::ptrdiff_t>(y) * stride + x] = static_cast<unsigned char>(sum / span);
            const int out = y - radius, in = y + radius + 1;
            if (out >= 0) sum -= line[static_cast<std::size_t>(out)];
            if (in < height) sum += line[static_cast<std::size_t>(in)];
        }
    }
}

// The text's mask drawn on an offscreen A8 surface in device pixels, blurred, and painted in the
// shadow colour at the shadow offset.
void paintShadow(cairo_t* cr, const Layout& text, double scale, std::uint32_t color) {
    PangoRectangle ink;
    pango_layout_get_extents(text.layout, &ink, nullptr);
    // Twice the blur is left free on each side of the ink, so the spread mask is not cut off at
    // the surface's edge.
    const double pad = kShadowBlur * 2;
    const double ix = text.x + ink.x / double(PANGO_SCALE) - pad, iy = text.y + ink.y / double(PANGO_SCALE) - pad;
    const double iw = ink.width / double(PANGO_SCALE) + 2 * pad, ih = ink.height / double(PANGO_SCALE) + 2 * pad;
    const int w = static_cast<int>(std::ceil(iw * scale)), h = static_cast<int>(std::ceil(ih * scale));
    // Leaves before anything is allocated. 32767 is the largest side cairo accepts for an image
    // surface.
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* mc = cairo_create(mask);
    cairo_scale(mc, scale, scale);
    // With the scale already set, this shift in frame units puts the padded ink box's corner at
    // pixel (0, 0).
    cairo_translate(mc, -ix, -iy);
    cairo_move_to(mc, text.x, text.y);
    pango_cairo_update_layout(mc, text.layout);
    pango_cairo_show_layout(mc, text.layout);
    cairo_destroy(mc);
    cairo_surface_flush(mask);
    // Three box passes approach a Gaussian; together they spread the mask by the blur radius.
    const int radius = std::max(1, static_cast<int>(std::lround(kShadowBlur * scale / 3)));
    // Direct pixel access needs the flush before it and the mark_dirty call after it, or cairo may
    // work with outdated contents.
    unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    for (int pass = 0; pass < 3; ++pass) boxBlur(data, w, h, stride, radius);
    cairo_surface_mark_dirty(mask);
    cairo_save(cr);
    // The position is set in frame units first; the inverse scale then cancels the context's own,
    // so the mask is not scaled a second time.
    cairo_translate(cr, ix + kShadowOffset, iy + kShadowOffset);
    cairo_scale(cr, 1 / scale, 1 / scale);
    setArgb(cr, color);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
    // The layout was last fitted to the mask's context. The caller shows it on this one next, so
    // it has to be updated again.
    pango_cairo_update_layout(cr, text.layout);
}

void pictureSymbol(cairo_t* cr, const TitleItem& item) {
    // A 200 × 100 item gets a symbol of side 50, placed 75 units in from the left and 25 down.
    const double side = std::min(item.w, item.h) * 0.5;
    if (side <= 0) return;
    const double x = item.x + (item.w - side) / 2, y = item.y + (item.h - side) / 2;
    cairo_set_source_rgba(cr, 0.7, 0.7, 0.7, 1);
    cairo_set_line_width(cr, side * 0.06);
    cairo_rectangle(cr, x, y, side, side);
    cairo_stroke(cr);
    cairo_move_to(cr, x + side * 0.1, y + side * 0.85);
    cairo_line_to(cr, x + side * 0.4, y + side * 0.45);
    cairo_line_to(cr, x + side * 0.6, y + side * 0.7);
    cairo_line_to(cr, x + side * 0.75, y + side * 0.55);
    cairo_line_to(cr, x + side * 0.9, y + side * 0.85);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_arc(cr, x + side * 0.72, y + side * 0.28, side * 0.09, 0, 2 * M_PI);
    cairo_fill(cr);
}

void itemBox(cairo_t* cr, const TitleItem& item) {
    if (item.type == TitleItemType::image) {
        // The picture file is never read here: a neutral box stands for it.
        cairo_rectangle(cr, item.x, item.y, item.w, item.h);
        setArgb(cr, 0xFF333333);
        cairo_fill(cr);
        pictureSymbol(cr, item);
        return;
    }
    auto shape = [&] {
        if (item.type == TitleItemType::ellipse) {
            // Scaling by zero would give cairo a matrix it cannot invert and put the whole context
            // into an error state.
            if (item.w <= 0 || item.h <= 0) return false;
            cairo_save(cr);
            cairo_translate(cr, item.x + item.w / 2, item.y + item.h / 2);
            cairo_scale(cr, item.w / 2, item.h / 2);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            // Restoring brings back the transformation but keeps the path, so the border is
            // stroked with an even width and not stretched with the ellipse.
            cairo_restore(cr);
        } else {
            cairo_rectangle(cr, item.x, item.y, item.w, item.h);
        }
        return true;
    };
    if (!shape()) return;
    if (item.gradient)
        verticalGradient(cr, item.y, item.y + item.h, item.color, item.gradientColor);
    else
        setArgb(cr, item.color);
    if (item.borderWidth > 0) {
        // The path is kept for the stroke, which is centred on it: a border of 10 covers 5 units
        // inside the shape and 5 outside.
        cairo_fill_preserve(cr);
        setArgb(cr, item.borderColor);
        cairo_set_line_width(cr, item.borderWidth);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
}

void paintText(cairo_t* cr, const TitlePreviewInput& in, double scale) {
    const TitleSpec& v = in.values;
    Layout text;
    layoutText(cr, in, text);
    // Stroked before the fill, which then covers the inner half of the line: an opaque fill leaves
    // 1 unit of an outline of 2 showing.
    if (v.outline > 0) {
        cairo_move_to(cr, text.x, text.y);
        pango_cairo_layout_path(cr, text.layout);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_width(cr, v.outline);
        setArgb(cr, v.outlineColor);
        cairo_stroke(cr);
    }
    // The glyph shapes become the clip and the gradient is painted through them. It runs over the
    // height of the whole block, so several lines share one transition. This branch returns before
    // the shadow and plain fill steps.
    if (v.gradient) {
        cairo_save(cr);
        cairo_move_to(cr, text.x, text.y);
        pango_cairo_layout_path(cr, text.layout);
        cairo_clip(cr);
        verticalGradient(cr, text.y, text.y + text.height, v.color, v.gradientColor);
        cairo_paint(cr);
        cairo_restore(cr);
        return;
    }
    if (v.shadow) paintShadow(cr, text, scale, v.shadowColor);
    cairo_move_to(cr, text.x, text.y);
    setArgb(cr, v.color);
    pango_cairo_show_layout(cr, text.layout);
}

}  // namespace

void paintTitlePreview(const Cairo::RefPtr<Cairo::Context>& context, const TitlePreviewInput& in, double width) {
    const double scale = titlePreviewScale(width);
    // Written as a negation so that a NaN width is turned away along with zero and negative ones.
    if (!(scale > 0)) return;
    const double height = titlePreviewHeight(width);
    context->save();
    support::roundedRect(context, 0, 0, width, height, 4);
    // Keeps the rounded path after clipping, so the fill below can use it.
    context->clip_preserve();
    setSource(context, 0xFF000000);
    context->fill();
    cairo_t* cr = context->cobj();
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    for (const auto& item : in.values.items)
        if (item.z < 0) itemBox(cr, item);
    // The scale is passed along because the shadow mask is made at the resolution of the box.
    paintText(cr, in, scale);
    for (const auto& item : in.values.items)
        if (item.z >= 0) itemBox(cr, item);
    cairo_restore(cr);
    // The path is not part of the state that cairo_restore brings back, so anything left from the
    // text or items would be stroked with the border.
    cairo_new_path(cr);
    // The inset of half a unit makes the 1-unit line cover 0 to 1 at the edge, and not straddle it
    // where the clip would cut half away.
    support::roundedRect(context, 0.5, 0.5, width - 1, height - 1, 4);
    setSource(context, 0xFF3A3A3A);
    context->set_line_width(1);
    context->stroke();
    context->restore();
}

TitleInkBox titleTextInkBox(const TitlePreviewInput& in) {
    // Pango needs a context to lay text out, but nothing is drawn, so one pixel is enough. The
    // context is left unscaled.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    TitleInkBox box;
    {
        // The inner scope releases the layout before its context is destroyed.
        Layout text;
        layoutText(cr, in, text);
        PangoRectangle ink;
        pango_layout_get_extents(text.layout, &ink, nullptr);
        // Pango measures ink from the layout's own origin in Pango units, hence the division and
        // the added block position.
        box = {text.x + ink.x / double(PANGO_SCALE), text.y + ink.y / double(PANGO_SCALE), ink.width / double(PANGO_SCALE),
               ink.height / double(PANGO_SCALE)};
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return box;
}

}  // namespace talvo::ui::editor
