#pragma once
// The signed-in user's own offers, each to edit or remove.
#include <gtkmm.h>

#include <memory>
#include <vector>

#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/ui/widget/offer_entry.hpp"

namespace pyrane::ui {

// The list part: the owner's offers as loaded, reloaded after each removal.
class MyOffersList : public Gtk::Box {
public:
    MyOffersList(const core::Context& parent, std::shared_ptr<service::OfferService> offers);
    void reload();
    // Opens the offer's update page (or the missing-id dialog).
    void edit(const model::Offer& offer);
    // Asks, then removes and reloads; the task ends when all of that is over.
    core::Task<void> remove(model::Offer offer);

    bool loading() const { return loading_; }
    const std::vector<OfferEntryWidget*>& entries() const { return entries_; }
    const std::vector<Gtk::Button*>& editButtons() const { return edits_; }
    const std::vector<Gtk::Button*>& removeButtons() const { return removes_; }

private:
    void show(std::vector<model::Offer> offers);
    void clear();
    void place(Gtk::Widget* w);
    core::Context context_;
    std::shared_ptr<service::OfferService> offers_;
    bool loading_ = false;
    int generation_ = 0;
    std::vector<OfferEntryWidget*> entries_;
    std::vector<Gtk::Button*> edits_, removes_;
};

class MyOffersView : public Gtk::ScrolledWindow {
public:
    explicit MyOffersView(const core::Context& parent);
    const Gtk::Label& heading() const { return heading_; }
    MyOffersList* list() const { return list_; }

private:
    core::Context context_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::Label heading_;
    MyOffersList* list_ = nullptr;
};

// A page heading: large, bold, widely spaced.
Gtk::Label* styleHeading(Gtk::Label& label);

}  // namespace pyrane::ui
