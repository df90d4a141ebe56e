/*
 * Turns an optional location into one ellipsized line behind an icon.
 */
#include "pyrane/ui/widget/location.hpp"

#include "pyrane/ui/widget/display_models.hpp"

namespace pyrane::ui {

LocationWidget::LocationWidget(const std::optional<model::Location>& location)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4) {
    get_style_context()->add_class("pyrane-location");
    auto line = locationText(location);
    text_.set_text(line);
    // An empty text leaves the box without children, and showsNothing() then answers true so that
    // a container can leave the widget out.
    if (line.empty()) return;
    icon_.set_from_icon_name("mark-location-symbolic", Gtk::ICON_SIZE_MENU);
    text_.set_ellipsize(Pango::ELLIPSIZE_END);
    text_.set_single_line_mode(true);
    text_.set_xalign(0);
    pack_start(icon_, false, false);
    pack_start(text_, true, true);
}

}  // namespace pyrane::ui
