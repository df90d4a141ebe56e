/*
 * Asks what to do with unsaved changes before the window closes. The modal host calls a builder
 * that creates the text and three buttons, and the first button pressed settles the task the
 * caller awaits.
 */
#include "ui/view/window_close.hpp"

#include <gtkmm.h>

#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"

namespace talvo::ui::view {

using pyrane::platform::tr;

pyrane::core::Task<std::optional<CloseAnswer>> askUnsavedChanges(support::EditorContext& context) {
    // The button handlers copy the modal handle, since they run long after this builder has
    // returned.
    return context.modals.show<CloseAnswer>([](support::Modal<CloseAnswer> modal) {
        auto* body = Gtk::manage(new Gtk::Label());
        body->set_text(tr("close_unsaved_body"));
        body->set_xalign(0);
        body->set_line_wrap(true);
        auto* discard = Gtk::manage(new Gtk::Button(tr("close_discard")));
        discard->set_name("close-discard");
        discard->get_style_context()->add_class("flat");
        auto css = Gtk::CssProvider::create();
        css->load_from_data("button label { color: " + support::theme::css(support::theme::alert) + "; }");
        discard->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // In GTK 3 a provider added to one widget's style context does not reach its children, so
        // the label needs it directly for the alert colour to show.
        if (auto* label = dynamic_cast<Gtk::Label*>(discard->get_child()))
            label->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        discard->signal_clicked().connect([modal] { modal.answer(CloseAnswer::discard); });
        auto* cancel = Gtk::manage(new Gtk::Button(tr("dialog_cancel")));
        cancel->set_name("close-cancel");
        cancel->get_style_context()->add_class("flat");
        // Cancels without a CloseAnswer, so the caller sees an empty result, the same as for
        // Escape, and keeps the window open.
        cancel->signal_clicked().connect([modal] { modal.cancel(); });
        auto* save = Gtk::manage(new Gtk::Button(tr("close_save")));
        save->set_name("close-save");
        save->get_style_context()->add_class("suggested-action");
        save->signal_clicked().connect([modal] { modal.answer(CloseAnswer::save); });
        editor::EditorDialog dialog;
        dialog.title = tr("close_unsaved_title");
        dialog.content = body;
        dialog.actions = {discard, cancel, save};
        return dialog.build();
    });
}

}  // namespace talvo::ui::view
