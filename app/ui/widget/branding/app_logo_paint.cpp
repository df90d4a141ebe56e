/*
 * Loads an SVG through librsvg and renders it into a box at the context's origin, keeping the
 * librsvg type out of the header.
 */
#include "ui/widget/branding/app_logo_paint.hpp"

#include <librsvg/rsvg.h>

namespace talvo::ui::widget::branding {

struct SvgPicture::Handle {
    RsvgHandle* svg = nullptr;
    ~Handle() {
        if (svg) g_object_unref(svg);
    }
};

SvgPicture::SvgPicture(const std::filesystem::path& file) : handle_(std::make_unique<Handle>()) {
    GError* error = nullptr;
    handle_->svg = rsvg_handle_new_from_file(file.c_str(), &error);
    // The error is dropped; a failed load leaves svg null, which valid() reports and paint()
    // skips.
    if (error) g_error_free(error);
}

SvgPicture::~SvgPicture() = default;

bool SvgPicture::valid() const { return handle_->svg != nullptr; }

void SvgPicture::paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) const {
    if (!handle_->svg || width <= 0 || height <= 0) return;
    const RsvgRectangle viewport{0, 0, width, height};
    cr->save();
    rsvg_handle_render_document(handle_->svg, cr->cobj(), &viewport, nullptr);
    // Restores the caller's cairo state.
    cr->restore();
}

}  // namespace talvo::ui::widget::branding
