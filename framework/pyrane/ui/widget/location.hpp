#pragma once
// A place in one line after a location mark; nothing when there is no text to show.
#include <gtkmm.h>

#include <optional>

#include "pyrane/model/records.hpp"

namespace pyrane::ui {

class LocationWidget : public Gtk::Box {
public:
    explicit LocationWidget(const std::optional<model::Location>& location);
    const Gtk::Label& text() const { return text_; }
    bool showsNothing() const { return text_.get_text().empty(); }

private:
    Gtk::Image icon_;
    Gtk::Label text_;
};

}  // namespace pyrane::ui
