#include "pyrane/ui/view/update/update.hpp"

namespace pyrane::ui {

UpdateOfferView::UpdateOfferView(const core::Context& parent, std::string id, platform::DependencyRegistry& registry)
    : UpdateView(parent, std::move(id), registry) {
    get_style_context()->add_class("pyrane-update-offer");
    open("update-offer");
}

std::unique_ptr<model::OfferTransitionalUpdateForm> UpdateOfferView::defaultTransitionalForm(const model::Offer& offer) const {
    // Only the ten carried properties: id, owner, dates and counters never go back.
    return std::make_unique<model::OfferTransitionalUpdateForm>(model::OfferTransitionalUpdateForm::from(offer));
}

}  // namespace pyrane::ui
