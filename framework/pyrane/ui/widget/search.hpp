#pragma once
// The search bar: a rounded field with a search button. A search runs only on submit or on the
// button, never while typing.
#include <gtkmm.h>

#include <functional>
#include <string>

#include "pyrane/ui/widget/decorations.hpp"

namespace pyrane::ui {

class Search : public Gtk::Box {
public:
    explicit Search(std::function<void(const std::string&)> onSearch);
    // Validates, shows the message under the field when blank, else searches the text as typed.
    void submit();
    Gtk::Entry& field() { return field_; }
    Gtk::Button& button() { return button_; }
    const Gtk::Label& error() const { return error_; }
    // The bar's width decided for the window (-1 before the first layout); the bar takes it
    // whenever the window has the room.
    double barWidth() const { return barWidth_; }

private:
    std::function<void(const std::string&)> onSearch_;
    WidthBox bar_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::Entry field_;
    Gtk::Button button_;
    Gtk::Label error_;
    double barWidth_ = -1;
    WidthLayout layout_;
};

}  // namespace pyrane::ui
