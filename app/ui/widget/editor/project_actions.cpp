/*
 * Connects the toolkit-free project commands to the running editor. One function asks about
 * unsaved changes in a modal dialog; the other fills a ProjectActionPorts with pointers and
 * callbacks into the context, through which the commands reach that dialog, the file choosers and
 * the message bar.
 */
#include "ui/widget/editor/project_actions.hpp"

#include <gtkmm.h>

#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;

pyrane::core::Task<bool> confirmDiscard(support::EditorContext& context) {
    // The lambda only builds the dialog. Each button holds its own copy of the modal handle and
    // answers through it, which is what the wait below receives.
    auto asking = context.modals.show<bool>([](support::Modal<bool> modal) {
        auto* text = Gtk::manage(new Gtk::Label());
        text->set_text(tr("project_discard_confirm"));
        text->set_xalign(0);
        text->set_line_wrap(true);
        auto* cancel = Gtk::manage(new Gtk::Button(tr("dialog_cancel")));
        cancel->set_name("project-discard-cancel");
        cancel->get_style_context()->add_class("flat");
        cancel->signal_clicked().connect([modal] { modal.answer(false); });
        auto* discard = Gtk::manage(new Gtk::Button(tr("project_discard")));
        discard->set_name("project-discard");
        discard->get_style_context()->add_class("suggested-action");
        discard->signal_clicked().connect([modal] { modal.answer(true); });
        EditorDialog dialog;
        dialog.title = tr("project_discard_title");
        dialog.content = text;
        dialog.actions = {cancel, discard};
        return dialog.build();
    });
    auto answer = co_await asking;
    // A dialog that ends without an answer counts as Cancel.
    co_return answer.value_or(false);
}

// The ports keep pointers and references into the context, so it must outlive every action that
// uses them; shown tells only whether the starting view still lives.
ProjectActionPorts projectActionPorts(support::EditorContext& context, std::weak_ptr<bool> shown,
                                      std::function<void(std::function<void()>)> afterNextFrame) {
    ProjectActionPorts ports;
    ports.holders = &context.holders;
    ports.files = &context.files;
    ports.showMessage = [bar = &context.messages](const std::string& text) { bar->show(text); };
    ports.confirmDiscard = [&context] { return confirmDiscard(context); };
    ports.afterNextFrame = std::move(afterNextFrame);
    ports.saveThumbnail = context.hooks.saveThumbnail;
    ports.shown = std::move(shown);
    return ports;
}

}  // namespace talvo::ui::editor
