#pragma once
// The pages reserved for applications to offers: the explorer with its pending and archived tabs,
// and the page of one application.
#include <gtkmm.h>

#include "pyrane/core/provider.hpp"

namespace pyrane::ui {

class EngagementExplorer : public Gtk::ScrolledWindow {
public:
    explicit EngagementExplorer(const core::Context& parent);
    int selected() const { return selected_; }
    void select(int index);
    Gtk::Button& tab(int index) { return index == 0 ? pendingTab_ : archivedTab_; }
    Gtk::Widget& section(int index) { return index == 0 ? static_cast<Gtk::Widget&>(pending_) : archived_; }

private:
    core::Context context_;
    int selected_ = 0;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box tabs_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button pendingTab_, archivedTab_;
    Gtk::Box pending_{Gtk::ORIENTATION_VERTICAL};
    Gtk::DrawingArea archived_;
};

class EngagementView : public Gtk::ScrolledWindow {
public:
    explicit EngagementView(const core::Context& parent);

private:
    core::Context context_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
};

}  // namespace pyrane::ui
