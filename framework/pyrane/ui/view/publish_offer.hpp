#pragma once
// The last page of an offer's creation: a summary of the intent's offer, and the button that
// finalises the intent and opens the published offer.
#include <gtkmm.h>

#include <optional>
#include <string>

#include "pyrane/core/provider.hpp"
#include "pyrane/model/records.hpp"
#include "pyrane/ui/view/stage_parts.hpp"

namespace pyrane::ui {

class PublishOfferView : public Gtk::Box {
public:
    PublishOfferView(const core::Context& parent, std::string intentId);
    ~PublishOfferView() override;

    const core::Context& context() const { return context_; }
    // Null until the intent has loaded (and when the load failed).
    TallButton* publishButton() { return publish_; }
    TallButton* goBackButton() { return goBack_; }
    StageErrorBox* errorBox() { return error_; }
    bool publishing() const { return publishing_; }
    bool loaded() const { return loaded_; }

    void _publishOffer();

private:
    Gtk::Widget* content(const model::OfferCreateIntentDto& intent);
    void setError(std::optional<std::string> message);

    core::Context context_;
    std::string intentId_;
    bool publishing_ = false;
    bool loaded_ = false;
    TallButton* publish_ = nullptr;
    TallButton* goBack_ = nullptr;
    StageErrorBox* error_ = nullptr;
};

}  // namespace pyrane::ui
