/*
 * Shows an icon glyph in a label by setting its text and a Pango attribute list for family, size
 * and colour; makeIcon styles a new managed label through the same setIcon that changes an
 * existing one.
 */
#include "ui/support/icon.hpp"

#include <gtkmm.h>

#include "ui/support/theme.hpp"

namespace talvo::ui::support {

Gtk::Label* makeIcon(char32_t glyph, int size, std::uint32_t argb) {
    auto* label = Gtk::manage(new Gtk::Label());
    setIcon(*label, glyph, size, argb);
    label->get_style_context()->add_class("talvo-icon");
    return label;
}

void setIcon(Gtk::Label& label, char32_t glyph, int size, std::uint32_t argb) {
    label.set_text(iconText(glyph));
    Pango::AttrList attributes;
    auto family = Pango::Attribute::create_attr_family(iconFontFamily);
    attributes.insert(family);
    // An absolute size ignores the font resolution: 24 px becomes 24 * 1024 = 24576 Pango units.
    auto font = Pango::Attribute::create_attr_size_absolute(size * PANGO_SCALE);
    attributes.insert(font);
    auto c = theme::rgba(argb);
    // Pango takes 16-bit channels, so 0.5 becomes 32767.
    auto colour = Pango::Attribute::create_attr_foreground(guint16(c.red * 65535), guint16(c.green * 65535),
                                                          guint16(c.blue * 65535));
    attributes.insert(colour);
    // Replaces the previous list, so repeated calls do not pile up attributes.
    label.set_attributes(attributes);
}

}  // namespace talvo::ui::support
