#pragma once
// Hooks the sign-in dialog ("sign_in") and the account dialog ("account") into the editor, which
// the top bar's account button and menu entries open.
namespace talvo::ui::support {
struct EditorHooks;
}

namespace talvo::ui::editor {

void installAccountDialogHooks(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
