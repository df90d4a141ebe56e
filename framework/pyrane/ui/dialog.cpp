#include "pyrane/ui/dialog.hpp"

#include "pyrane/platform/localization.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

std::string text(const std::string& key) { return util::capitalize(platform::tr(key)); }

void styleDialogCard(Gtk::Box& card) {
    card.get_style_context()->add_class("pyrane-dialog");
    card.set_halign(Gtk::ALIGN_CENTER);
    card.set_valign(Gtk::ALIGN_CENTER);
    card.set_border_width(24);
}

void styleDialogLayer(Gtk::EventBox& layer, Gtk::Box& card) {
    layer.get_style_context()->add_class("pyrane-dialog-layer");
    styleDialogCard(card);
    layer.set_no_show_all(true);
}

AlertLayer::AlertLayer(layers::LayerStack& layers) : layers_(&layers) {
    styleDialogCard(card_);
    title_.get_style_context()->add_class("title");
    title_.set_xalign(0);
    content_.set_xalign(0);
    content_.set_line_wrap(true);
    button_.set_halign(Gtk::ALIGN_END);
    button_.signal_clicked().connect([this] { close(); });
    card_.pack_start(title_, false, false);
    card_.pack_start(content_, false, false);
    card_.pack_start(button_, false, false);
    card_.show_all();
}

AlertLayer::~AlertLayer() { close(); }

void AlertLayer::open(const std::string& title, const std::string& content, const std::string& button) {
    title_.set_text(title);
    content_.set_text(content);
    content_.set_visible(!content.empty());
    button_.set_label(button);
    if (isOpen()) return;
    layers::LayerOptions options;
    options.dismissible = false;
    shown_ = layers_->push(card_, options, [this] { shown_.reset(); });
}

void AlertLayer::close() {
    if (!shown_) return;
    auto id = *shown_;
    shown_.reset();
    layers_->close(id);
}

bool AlertLayer::isOpen() const { return shown_ && layers_->isOpen(*shown_); }

}  // namespace pyrane::ui
