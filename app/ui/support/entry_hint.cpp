#include "ui/support/entry_hint.hpp"

#include <gtkmm/entry.h>
#include <gtkmm/stylecontext.h>
#include <pangomm/layout.h>

namespace talvo::ui::support {

namespace {

// The colour the toolkit draws a placeholder in: the style's named colour when a theme or the
// application defines one, else its own mid grey. It takes no opacity from it.
Gdk::RGBA placeholderColour(Gtk::Entry& entry) {
    Gdk::RGBA colour;
    if (!entry.get_style_context()->lookup_color("placeholder_text_color", colour)) colour.set_rgba(0.5, 0.5, 0.5);
    colour.set_alpha(1.0);
    return colour;
}

}  // namespace

void showHintWhileEmpty(Gtk::Entry& entry, const std::string& hint) {
    entry.set_placeholder_text(hint);
    entry.signal_draw().connect(
        [&entry](const Cairo::RefPtr<Cairo::Context>& cr) {
            // Unfocused, the toolkit draws the placeholder itself.
            if (!entry.has_focus() || entry.get_text_length() > 0) return false;
            const Glib::ustring text = entry.get_placeholder_text();
            if (text.empty()) return false;
            auto layout = entry.create_pango_layout(text);  // plain text, never markup
            int x = 0, y = 0;
            entry.get_layout_offsets(x, y);
            const Gdk::Rectangle area = entry.get_text_area();
            const Gdk::RGBA colour = placeholderColour(entry);
            cr->save();
            cr->rectangle(area.get_x(), area.get_y(), area.get_width(), area.get_height());
            cr->clip();
            cr->set_source_rgb(colour.get_red(), colour.get_green(), colour.get_blue());
            cr->move_to(x, y);
            layout->show_in_cairo_context(cr);
            cr->restore();
            return false;
        },
        true);
}

}  // namespace talvo::ui::support
