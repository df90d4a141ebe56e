/*
 * A widget that takes the localised name in capitals when constructed, requests the size it
 * measures and paints through the fitted painter. A later change of language does not alter its
 * text.
 */
#include "ui/widget/branding/app_wordmark.hpp"

#include <cairomm/surface.h>

#include <cmath>

#include "pyrane/platform/localization.hpp"
#include "ui/widget/branding/app_wordmark_paint.hpp"

namespace talvo::ui::widget::branding {

AppWordmark::AppWordmark(double size)
    : size_(size), text_(Glib::ustring(pyrane::platform::tr("app_name")).uppercase()) {
    set_name("app-wordmark");
    measure();
}

void AppWordmark::setFitted(bool fitted) {
    fitted_ = fitted;
    measure();
}

void AppWordmark::measure() {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1, 1);
    // Text can be measured without a realised widget: a 1 by 1 surface is enough for a context.
    auto m = measureWordmark(Cairo::Context::create(surface), text_, size_);
    set_size_request(fitted_ ? 0 : static_cast<int>(std::ceil(m.width)), fitted_ ? 0 : static_cast<int>(m.height));
}

bool AppWordmark::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintWordmarkFitted(cr, text_, size_, get_allocated_width(), get_allocated_height());
    return true;
}

}  // namespace talvo::ui::widget::branding
