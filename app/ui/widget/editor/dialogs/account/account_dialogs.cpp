/*
 * Registers one opener for both account dialog names and starts the matching dialog without
 * waiting for it.
 */
#include "ui/widget/editor/dialogs/account/account_dialogs.hpp"

#include "ui/support/editor_context.hpp"
#include "ui/support/editor_hooks.hpp"
#include "ui/widget/editor/dialogs/account/account_dialog.hpp"
#include "ui/widget/editor/dialogs/account/sign_in_dialog.hpp"

namespace talvo::ui::editor {

void installAccountDialogHooks(support::EditorHooks& hooks) {
    support::addDialogs(hooks, {"sign_in", "account"}, [](support::EditorContext& context, std::string_view name) {
        // Any name other than "account" opens the sign-in dialog, so a newly registered name needs
        // its own branch.
        auto showing = name == "account" ? showAccountDialog(context) : showSignInDialog(context);
        showing.onComplete([showing] { (void)showing.failed(); });
    });
}

}  // namespace talvo::ui::editor
