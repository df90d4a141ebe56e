#pragma once
// The bar under some framework pages: the title view, the text links and the follow-us row on
// one row that wraps, spread evenly, with a divider line above.
#include <gtkmm.h>

#include <vector>

#include "pyrane/core/provider.hpp"

namespace pyrane::ui {

class Footer : public Gtk::Box {
public:
    explicit Footer(const core::Context& parent);
    // The text links, in order: offers, help centre, terms, privacy policy.
    const std::vector<Gtk::Button*>& links() const { return links_; }

private:
    const core::Context* context_;
    Gtk::FlowBox row_;
    std::vector<Gtk::Button*> links_;
};

}  // namespace pyrane::ui
