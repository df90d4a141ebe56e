#pragma once
// The licences page: the product's name under the framework's title view, then every registered
// package with its licence text.
#include <gtkmm.h>

#include <vector>

#include "pyrane/core/provider.hpp"

namespace pyrane::ui {

class LicensesView : public Gtk::Box {
public:
    explicit LicensesView(const core::Context& parent);
    // One label per notice: the packages it covers, then its text.
    const std::vector<Gtk::Label*>& packages() const { return packages_; }
    const std::vector<Gtk::Label*>& texts() const { return texts_; }

private:
    core::Context context_;
    std::vector<Gtk::Label*> packages_;
    std::vector<Gtk::Label*> texts_;
};

}  // namespace pyrane::ui
