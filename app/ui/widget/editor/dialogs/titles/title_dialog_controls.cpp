/*
 * Implements the caption, swatch row and toggle as plain reporters: a left-button release calls
 * the owner's callback and changes nothing here, and the owner answers with setSelected or
 * setActive, which ask for a redraw only on a change.
 */
#include "ui/widget/editor/dialogs/titles/title_dialog_controls.hpp"

namespace talvo::ui::editor {

Gtk::Label* dialogCaption(const std::string& text) {
    auto* l = Gtk::manage(new Gtk::Label());
    l->set_text(text);
    l->set_xalign(0);
    l->get_style_context()->add_class("talvo-slider-label");
    return l;
}

SwatchRow::SwatchRow(std::vector<std::uint32_t> colours, std::function<void(std::uint32_t)> picked)
    : colours_(std::move(colours)), picked_(std::move(picked)) {
    // A drawing area receives no button events unless it asks for them.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    // Each swatch counts with its gap, the last one included.
    set_size_request(static_cast<int>(colours_.size() * (kSwatchSide + kSwatchGap)), static_cast<int>(kSwatchSide));
    set_halign(Gtk::ALIGN_START);
    set_valign(Gtk::ALIGN_CENTER);
}

// Does not call picked_, so an owner can use it from inside that callback without a loop.
void SwatchRow::setSelected(std::optional<std::uint32_t> colour) {
    if (colour == selected_) return;
    selected_ = colour;
    queue_draw();
}

bool SwatchRow::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintSwatches(cr, colours_, selected_);
    return true;
}

bool SwatchRow::on_button_release_event(GdkEventButton* event) {
    if (event->button != 1) return false;
    // When swatchAt finds no swatch, the release is still consumed but nothing is reported.
    if (auto i = swatchAt(event->x, event->y, colours_.size()); i && picked_) picked_(colours_[*i]);
    return true;
}

StyleToggle::StyleToggle(StyleToggleLook look, std::function<void()> tapped)
    : look_(std::move(look)), tapped_(std::move(tapped)) {
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    set_size_request(static_cast<int>(kStyleToggleSide), static_cast<int>(kStyleToggleSide));
    set_halign(Gtk::ALIGN_START);
    set_valign(Gtk::ALIGN_CENTER);
}

void StyleToggle::setActive(bool active) {
    if (active == look_.active) return;
    look_.active = active;
    queue_draw();
}

bool StyleToggle::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintStyleToggle(cr, look_);
    return true;
}

bool StyleToggle::on_button_release_event(GdkEventButton* event) {
    if (event->button != 1) return false;
    // look_.active stays as it is until the owner calls setActive.
    if (tapped_) tapped_();
    return true;
}

}  // namespace talvo::ui::editor
