#pragma once
// A plain alert as a layer inside the page (never a window of its own): title, content, one button
// that closes it.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

namespace pyrane::ui {

// The translated text of `key` with a capital first letter.
std::string text(const std::string& key);

// Gives a dialog layer and its centred card the framework's look.
void styleDialogLayer(Gtk::EventBox& layer, Gtk::Box& card);

class AlertLayer : public Gtk::EventBox {
public:
    AlertLayer();
    // Texts are shown as plain text. An empty content hides the content row.
    void open(const std::string& title, const std::string& content, const std::string& button);
    void close();
    bool isOpen() const { return get_visible(); }
    const Gtk::Label& title() const { return title_; }
    const Gtk::Label& content() const { return content_; }
    Gtk::Button& button() { return button_; }

private:
    Gtk::Box card_{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::Label title_;
    Gtk::Label content_;
    Gtk::Button button_;
};

}  // namespace pyrane::ui
