/*
 * Gives questions and alerts a shared card layout and runs the one-button alert on the layer
 * stack. AlertLayer builds its card once with empty texts; open fills it and pushes it, and close
 * takes it off by the stored id. The card is a member of the alert, so the destructor closes the
 * layer before the widgets go.
 */
#include "pyrane/ui/dialog.hpp"

#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/widget/decorations.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

std::string text(const std::string& key) { return util::capitalize(platform::tr(key)); }

void styleDialogCard(Gtk::Box& card) {
    installControlStyle();
    card.get_style_context()->add_class("pyrane-dialog");
    card.set_halign(Gtk::ALIGN_CENTER);
    card.set_valign(Gtk::ALIGN_CENTER);
}

layers::LayerOptions questionLayer() { return {}; }

void layoutQuestion(Gtk::Box& card, Gtk::Label& title, Gtk::Label& content, Gtk::Widget& actions,
                    const std::string& titleText, const std::string& contentText) {
    styleDialogCard(card);
    title.get_style_context()->add_class("title");
    title.set_xalign(0);
    title.set_text(titleText);  // plain text, never markup
    content.set_xalign(0);
    content.set_line_wrap(true);
    content.set_max_width_chars(60);
    content.set_text(contentText);
    actions.set_halign(Gtk::ALIGN_END);
    card.pack_start(title, false, false);
    card.pack_start(content, false, false);
    card.pack_start(actions, false, false);
    card.show_all();
    // Set after the card's show_all, so that a later show_all from outside cannot reveal an empty
    // content row.
    content.set_no_show_all(true);
    content.set_visible(!contentText.empty());
}

AlertLayer::AlertLayer(layers::LayerStack& layers) : layers_(&layers) {
    layoutQuestion(card_, title_, content_, button_, "", "");
    button_.signal_clicked().connect([this] { close(); });
}

AlertLayer::~AlertLayer() { close(); }

void AlertLayer::open(const std::string& title, const std::string& content, const std::string& button) {
    title_.set_text(title);
    content_.set_text(content);
    content_.set_visible(!content.empty());
    button_.set_label(button);
    // An open alert has its new texts by now and must not be pushed a second time.
    if (isOpen()) return;
    layers::LayerOptions options;
    options.dismissible = false;
    shown_ = layers_->push(card_, options, [this] { shown_.reset(); });
}

void AlertLayer::close() {
    if (!shown_) return;
    // The id is copied and `shown_` emptied before the stack is called; should the callback given
    // to push run meanwhile, it finds nothing left to undo.
    auto id = *shown_;
    shown_.reset();
    layers_->close(id);
}

bool AlertLayer::isOpen() const { return shown_ && layers_->isOpen(*shown_); }

}  // namespace pyrane::ui
