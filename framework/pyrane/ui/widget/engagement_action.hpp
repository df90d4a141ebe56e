#pragma once
// The contact button of an offer: it reads "show phone number" until pressed, then the offer's
// phone number (or "unknown"). Its text lives in a holder of its own, made and closed with it.
#include <gtkmm.h>

#include <memory>

#include "pyrane/bloc/cubits.hpp"
#include "pyrane/core/provider.hpp"
#include "pyrane/model/records.hpp"

namespace pyrane::ui {

class EngagementAction : public Gtk::Button {
public:
    EngagementAction(const core::Context& parent, const model::Offer& offer);
    ~EngagementAction() override;
    const Gtk::Label& text() const { return text_; }
    const bloc::NullableStringCubit& holder() const { return *holder_; }

private:
    core::Context context_;
    model::Offer offer_;
    std::shared_ptr<bloc::NullableStringCubit> holder_;
    core::Subscription watching_;
    Gtk::Label text_;
};

}  // namespace pyrane::ui
