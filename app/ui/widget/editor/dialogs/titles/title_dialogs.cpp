/*
 * Registers the title and subtitle dialogs in the editor's hooks; the cue editor's hook wraps the
 * one already installed, so names it does not know go on to that one.
 */
#include "ui/widget/editor/dialogs/titles/title_dialogs.hpp"

#include <charconv>

#include "ui/support/editor_context.hpp"
#include "ui/support/editor_hooks.hpp"
#include "ui/widget/editor/dialogs/titles/subtitle_style_dialog.hpp"
#include "ui/widget/editor/dialogs/titles/title_editor_dialog.hpp"
#include "ui/widget/editor/dialogs/titles/title_gen_dialog.hpp"

namespace talvo::ui::editor {

namespace {
// The callback holds a copy of the task, which keeps a handle to it until it completes though the
// caller lets go of its own.
void keep(pyrane::core::Task<> task) {
    task.onComplete([task] { (void)task.failed(); });
}
}  // namespace

void installTitleDialogHooks(support::EditorHooks& hooks) {
    hooks.editTitle = [](support::EditorContext& context, bloc::editor::timeline::TitleSpec spec) {
        return TitleEditorDialog::show(context, std::move(spec));
    };
    support::addDialogs(hooks, {"title_gen", "subtitle_style"}, [](support::EditorContext& context, std::string_view name) {
        keep(name == "title_gen" ? showTitleGenDialog(context) : showSubtitleStyleDialog(context));
    });
    auto previous = hooks.openDialogFor;
    hooks.openDialogFor = [previous](support::EditorContext& context, std::string_view dialog, const std::string& id) {
        if (dialog == "cue_editor") {
            long index = -1;
            const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), index);
            // The whole text must be the number: "3" passes, while "3x" and "" open nothing.
            if (error != std::errc() || end != id.data() + id.size()) return;
            keep(showCueEditorDialog(context, index));
            return;
        }
        // Empty when no hook was set before.
        if (previous) previous(context, dialog, id);
    };
}

}  // namespace talvo::ui::editor
