/*
 * A drawing area that loads its SVG once, from the assets folder in force at construction, and
 * repaints it at the fixed size it also requests.
 */
#include "ui/widget/branding/app_logo.hpp"

#include "ui/widget/branding/app_logo_paint.hpp"
#include "ui/widget/branding/licenses.hpp"

namespace talvo::ui::widget::branding {

AppLogo::AppLogo(const std::filesystem::path& asset, int width, int height)
    : picture_(std::make_unique<SvgPicture>(assetsFolder() / asset)), width_(width), height_(height) {
    set_name("app-logo");
    set_size_request(width, height);
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
}

// Defined here because the header leaves SvgPicture incomplete.
AppLogo::~AppLogo() = default;

bool AppLogo::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    picture_->paint(cr, width_, height_);
    return true;
}

}  // namespace talvo::ui::widget::branding
