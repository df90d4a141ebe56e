#pragma once
// One offer's page: header, media, description and parameters, loaded by id.
#include <gtkmm.h>

#include <memory>
#include <string>

#include "pyrane/core/provider.hpp"
#include "pyrane/model/records.hpp"
#include "pyrane/ui/widget/decorations.hpp"
#include "pyrane/ui/widget/offer_entry.hpp"

namespace pyrane::ui {

class OfferView : public Gtk::Box {
public:
    OfferView(const core::Context& parent, std::string id);
    const std::string& id() const { return id_; }
    // The sections once the offer is there (null before and on failure).
    OfferHeader* header() const { return header_; }
    OfferMediaSlider* media() const { return media_; }
    OfferDescription* description() const { return description_; }
    OfferParameters* parameters() const { return parameters_; }
    Gtk::ScrolledWindow* scroller() const { return scroller_; }

private:
    Gtk::Widget* content(const core::Context& ctx, const model::Offer& offer);
    core::Context context_;
    std::string id_;
    OfferHeader* header_ = nullptr;
    OfferMediaSlider* media_ = nullptr;
    OfferDescription* description_ = nullptr;
    OfferParameters* parameters_ = nullptr;
    Gtk::ScrolledWindow* scroller_ = nullptr;
    std::unique_ptr<WidthLayout> width_;
};

// The width of the window holding the widget, or `fallback` while it has none.
double windowWidthOf(const Gtk::Widget& widget, double fallback = 800);
// The page whose liveness this is still stands.
inline bool stillShown(const std::weak_ptr<bool>& alive) {
    auto a = alive.lock();
    return a && *a;
}

}  // namespace pyrane::ui
