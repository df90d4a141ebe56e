/*
 * Turns a still picture into a small PNG kept as a project's thumbnail, and draws the pin glyph of
 * a recent project. captureProjectThumb runs thumbnailPng as a background job and then hands the
 * bytes to the project store; an absent still or a failed encoding ends the chain before anything
 * is saved. paintPin is independent of that and draws at once into the context it is given.
 */
#include "ui/widget/editor/shell/project_actions_paint.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include "service/project/small_stores.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/shell/project_actions_model.hpp"

namespace talvo::ui::editor {

namespace {

inline constexpr char32_t kPinGlyph = 0xF403;

// Cairo delivers the encoded PNG in chunks, so each call appends to the string behind closure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::optional<std::string> thumbnailPng(const service::engine::PreviewPicture& still) {
    const auto size = thumbnailSize(still.width, still.height);
    // Cairo reads height rows of stride bytes straight from the buffer, at 4 bytes per ARGB32
    // pixel: a 1920 x 1080 still needs a stride of at least 7680 and, at that stride, 8294400
    // bytes.
    if (!size || !still.pixels || still.stride < still.width * 4 ||
        still.bytes < static_cast<std::size_t>(still.stride) * static_cast<std::size_t>(still.height))
        return std::nullopt;
    // The still is only read: cairo takes a writable pointer for every image surface.
    cairo_surface_t* source = cairo_image_surface_create_for_data(const_cast<unsigned char*>(still.pixels.get()),
                                                                  CAIRO_FORMAT_ARGB32, still.width, still.height,
                                                                  still.stride);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size->width, size->height);
    std::optional<std::string> png;
    if (cairo_surface_status(source) == CAIRO_STATUS_SUCCESS && cairo_surface_status(target) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(target);
        cairo_scale(cr, double(size->width) / still.width, double(size->height) / still.height);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // Repeating the edge pixels stops the filter from blending the borders with transparency.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_destroy(cr);
        std::string bytes;
        if (cairo_surface_write_to_png_stream(target, appendBytes, &bytes) == CAIRO_STATUS_SUCCESS && !bytes.empty())
            png = std::move(bytes);
    }
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    return png;
}

pyrane::core::Task<> captureProjectThumb(std::string path, service::engine::Picture still) {
    if (!still) co_return;
    try {
        auto making = pyrane::core::runInBackground([still = std::move(still)]() mutable {
            auto png = thumbnailPng(*still);
            // Drops this reference before the save begins, so storing the bytes does not prolong
            // the hold on the pixels.
            still.reset();
            return png;
        });
        auto png = co_await making;
        if (!png) co_return;
        auto saving = project::RecentProjectsStore::saveThumb(std::move(path), std::move(*png));
        co_await saving;
    } catch (...) {
        // Best effort: the previous thumbnail (or none) stays.
    }
}

void paintPin(const Cairo::RefPtr<Cairo::Context>& cr, bool pinned, double size) {
    if (pinned) {
        support::paintIcon(cr, kPinGlyph, size, support::theme::selectionBlue, 0, 0);
        return;
    }
    PangoLayout* layout = pango_cairo_create_layout(cr->cobj());
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, support::iconFontFamily);
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    const std::string text = support::iconText(kPinGlyph);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    const auto c = support::theme::rgba(support::theme::grey);
    cr->save();
    // Centres the logical box and cancels its own offset: with size 24, logical width 20 and x 0,
    // the text starts at 2.
    cr->move_to((size - logical.width) / 2.0 - logical.x, (size - logical.height) / 2.0 - logical.y);
    // The text becomes a path because only a path can be stroked as an outline.
    pango_cairo_layout_path(cr->cobj(), layout);
    cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
    cr->set_line_width(1.2);
    cr->stroke();
    cr->restore();
    g_object_unref(layout);
}

}  // namespace talvo::ui::editor
