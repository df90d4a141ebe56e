#pragma once
// The legal text pages: the document text as the server sends it, in a scrollable card.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/ui/widgets.hpp"

namespace pyrane::ui {

class LegalView : public Gtk::Box {
public:
    using Fetch = std::function<core::Task<std::string>()>;
    LegalView(const core::Context& parent, Fetch fetch);
    // The text shown, empty until it came (tests).
    std::string shownText() const;

private:
    core::Context context_;
    Gtk::Label* text_ = nullptr;
};

// The pages of "/legal/terms" and "/legal/privacy-policy" over the registry's services.
Gtk::Widget* makeTermsView(const core::Context& parent);
Gtk::Widget* makePrivacyPolicyView(const core::Context& parent);

}  // namespace pyrane::ui
