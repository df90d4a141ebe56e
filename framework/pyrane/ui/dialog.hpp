#pragma once
// A plain alert as a layer inside the page (never a window of its own): title, content, one button
// that closes it. It is the one-button case of the page's questions (`layers::ask`).
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

#include "pyrane/ui/layers/layer_stack.hpp"

namespace pyrane::ui {

// The translated text of `key` with a capital first letter.
std::string text(const std::string& key);

// How a question opens on the layer stack: its card in the middle over the dimmed window, closed
// by Escape or a press beside it.
layers::LayerOptions questionLayer();
// The framework's look of a dialog card shown on the layer stack.
void styleDialogCard(Gtk::Box& card);
// A question's card: the title, the content (hidden when empty) and the row of its actions.
void layoutQuestion(Gtk::Box& card, Gtk::Label& title, Gtk::Label& content, Gtk::Widget& actions,
                    const std::string& titleText, const std::string& contentText);

class AlertLayer {
public:
    // Opens on `layers`, which must outlive the alert.
    explicit AlertLayer(layers::LayerStack& layers);
    ~AlertLayer();
    AlertLayer(const AlertLayer&) = delete;
    AlertLayer& operator=(const AlertLayer&) = delete;

    // Texts are shown as plain text. An empty content hides the content row. Opening an open
    // alert replaces its texts. Escape closes it too; a press beside it does not.
    void open(const std::string& title, const std::string& content, const std::string& button);
    void close();
    bool isOpen() const;
    const Gtk::Label& title() const { return title_; }
    const Gtk::Label& content() const { return content_; }
    Gtk::Button& button() { return button_; }
    Gtk::Box& card() { return card_; }

private:
    layers::LayerStack* layers_;
    std::optional<layers::LayerId> shown_;
    Gtk::Box card_{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::Label title_;
    Gtk::Label content_;
    Gtk::Button button_;
};

}  // namespace pyrane::ui
