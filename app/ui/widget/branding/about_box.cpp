#include "ui/widget/branding/about_box.hpp"

#include <gtkmm.h>

#include <algorithm>

#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/widget/branding/app_wordmark_paint.hpp"
#include "ui/widget/branding/licenses.hpp"

namespace talvo::ui::widget::branding {

using pyrane::platform::tr;

namespace {

constexpr double kWordmarkSize = 14;

// One window for the process, kept (hidden) between showings and never destroyed at exit, after
// the toolkit is gone.
Gtk::AboutDialog*& aboutWindow() {
    static Gtk::AboutDialog* window = nullptr;
    return window;
}

}  // namespace

Cairo::RefPtr<Cairo::ImageSurface> aboutIcon() {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, kAboutIconSide, kAboutIconSide);
    auto cr = Cairo::Context::create(surface);
    const std::string name = Glib::ustring(tr("app_name")).uppercase();
    const auto size = measureWordmark(cr, name, kWordmarkSize);
    // The 1.0 stops a short name from being enlarged, and max(…, 1.0) avoids dividing by zero for
    // an empty one. A mark 80 wide and 14 high gets scale 0.5, then offsets of 0 and 16.5.
    const double scale = std::min({1.0, kAboutIconSide / std::max(size.width, 1.0), kAboutIconSide / std::max(size.height, 1.0)});
    cr->translate((kAboutIconSide - size.width * scale) / 2, (kAboutIconSide - size.height * scale) / 2);
    cr->scale(scale, scale);
    paintWordmark(cr, name, kWordmarkSize);
    // Cairo may hold back drawing, so it is flushed before the pixels are read.
    surface->flush();
    return surface;
}

Gtk::AboutDialog& showAboutBox(support::EditorContext& context) {
    auto& window = aboutWindow();
    if (!window) {
        window = new Gtk::AboutDialog();
        window->set_name("about-box");
        window->set_program_name("Talvo");
        window->set_version(kAppVersion);
        window->set_copyright(tr("about_legal"));
        window->set_wrap_license(true);
        auto icon = aboutIcon();
        window->set_logo(Gdk::Pixbuf::create(icon, 0, 0, kAboutIconSide, kAboutIconSide));
        // Closing hides the window, so the stored pointer stays valid for the next call.
        window->signal_response().connect([raw = window](int) { raw->hide(); });
    }
    // Composed each time from the registry's sources, so a notice is never listed twice.
    window->set_license(composeLicenseText(LicenseRegistry::notices()));
    if (context.window) window->set_transient_for(*context.window);
    window->present();
    return *window;
}

}  // namespace talvo::ui::widget::branding
