/*
 * Turns a text and a look into a left-aligned label that shows the text literally. plainLabel
 * makes the label, fills it and hands it to applyLook, which builds one Pango attribute list for
 * the whole text and sets it. applyLook also works alone on a label that already exists.
 */
#include "ui/widget/dialogs/dialog_text.hpp"

#include <gtkmm.h>

#include "ui/support/theme.hpp"

namespace talvo::ui::dialogs {

void applyLook(Gtk::Label& label, const TextLook& look) {
    Pango::AttrList attributes;
    // Pango counts in units of 1/PANGO_SCALE (1024), so 13 px becomes 13312; an absolute size is
    // not scaled by the font DPI as points are.
    auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(look.px * PANGO_SCALE));
    attributes.insert(size);
    const auto c = support::theme::rgba(look.argb);
    // Pango takes 16-bit channels, so 1.0 becomes 65535; the alpha of argb is not carried over.
    auto colour = Pango::Attribute::create_attr_foreground(guint16(c.red * 65535), guint16(c.green * 65535),
                                                           guint16(c.blue * 65535));
    attributes.insert(colour);
    if (look.bold) {
        auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
        attributes.insert(weight);
    }
    if (look.monospace) {
        auto family = Pango::Attribute::create_attr_family("Monospace");
        attributes.insert(family);
    }
    if (look.lineHeight > 0) {
        // Pango 1.44 and later take a line height as a factor of the font size.
        PangoAttribute* height = pango_attr_line_height_new(look.lineHeight);
        pango_attr_list_insert(attributes.gobj(), height);
    }
    // The list takes ownership of an attribute inserted through the C call, so it must not be
    // freed here.
    if (!look.hyphens) pango_attr_list_insert(attributes.gobj(), pango_attr_insert_hyphens_new(FALSE));
    label.set_attributes(attributes);
}

Gtk::Label* plainLabel(const std::string& text, const TextLook& look) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_use_markup(false);
    label->set_use_underline(false);
    // Bytes that are not UTF-8 are shown replaced, never dropped with the whole text.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        label->set_text(text);
    } else {
        gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        label->set_text(valid);
        g_free(valid);
    }
    label->set_xalign(0);
    applyLook(*label, look);
    return label;
}

}  // namespace talvo::ui::dialogs
