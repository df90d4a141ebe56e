#pragma once
// The organization registration tab's rows for tests: the editors they look at, the size slider
// moved as a drag ends, and the required rows a test does not look at filled in.
#include <gtkmm.h>

#include <string>
#include <vector>

#include "pyrane/ui/form/editors.hpp"
#include "pyrane/ui/form/fields.hpp"
#include "pyrane/ui/widget/chips.hpp"
#include "pyrane/ui/widget/range_slider.hpp"

namespace framework_tests {

inline constexpr const char* kOrganizationPassword = "Secret#12";

struct OrganizationEditors {
    pyrane::ui::SingleRangeSlider* size = nullptr;
    pyrane::ui::form::BusinessIdentifiersEditor* ids = nullptr;
    pyrane::ui::InputChoiceChips* quarters = nullptr;
};

inline OrganizationEditors organizationEditors(const std::vector<Gtk::Widget*>& rows) {
    return {dynamic_cast<pyrane::ui::SingleRangeSlider*>(rows[7]),
            dynamic_cast<pyrane::ui::form::BusinessIdentifiersEditor*>(rows[10]),
            dynamic_cast<pyrane::ui::InputChoiceChips*>(rows[11])};
}

// As the scale reports a finished move.
inline void moveSlider(pyrane::ui::SingleRangeSlider& slider, double value) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(slider.scale().gobj(), "change-value", GTK_SCROLL_JUMP, value, &handled);
}

inline void fillOrganizationRequiredRows(const std::vector<Gtk::Widget*>& rows) {
    dynamic_cast<pyrane::ui::CheckedField*>(rows[0])->entry().set_text("o@x.pl");
    dynamic_cast<pyrane::ui::CheckedField*>(rows[1])->entry().set_text(kOrganizationPassword);
    dynamic_cast<pyrane::ui::CheckedField*>(rows[2])->entry().set_text(kOrganizationPassword);
    dynamic_cast<Gtk::CheckButton*>(rows[3])->set_active(true);
    dynamic_cast<pyrane::ui::CheckedField*>(rows[4])->entry().set_text("Firma");
    dynamic_cast<pyrane::ui::CheckedField*>(rows[13])->entry().set_text("PL");
    dynamic_cast<Gtk::CheckButton*>(rows.back())->set_active(true);
}

}  // namespace framework_tests
