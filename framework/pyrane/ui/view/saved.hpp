#pragma once
// The place for offers kept for later. Nothing keeps offers yet, so its list is always empty.
#include <gtkmm.h>

#include <vector>

#include "pyrane/core/provider.hpp"
#include "pyrane/ui/widget/offer_entry.hpp"

namespace pyrane::ui {

// The saved entries, each with a remove button.
class SavedScrollView : public Gtk::Box {
public:
    explicit SavedScrollView(const core::Context& parent);
    std::size_t rows() const { return get_children().size(); }

private:
    void show(const std::vector<OfferEntry>& entries);
    core::Context context_;
};

class SavedView : public Gtk::Box {
public:
    explicit SavedView(const core::Context& parent);
    const Gtk::Label& heading() const { return heading_; }
    SavedScrollView* list() const { return list_; }

private:
    core::Context context_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::Label heading_;
    SavedScrollView* list_ = nullptr;
};

}  // namespace pyrane::ui
