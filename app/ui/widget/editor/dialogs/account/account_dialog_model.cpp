/*
 * Turns the account state into the plain values the account dialog shows, without touching any
 * widget.
 */
#include "ui/widget/editor/dialogs/account/account_dialog_model.hpp"

#include "service/account/account_cubit.hpp"
#include "ui/widget/editor/shell/account_button_model.hpp"

namespace talvo::ui::editor {

AccountDialogLook accountDialogLook(const service::account::AccountState& state) {
    // The default look has hasUser false, which makes the dialog close.
    if (!state.user) return {};
    const auto& user = *state.user;
    AccountDialogLook look;
    look.hasUser = true;
    look.name = user.displayName.empty() ? user.email : user.displayName;
    look.email = user.email;
    // The top bar's rule for the letter, so both discs agree.
    look.letter = widget::editor::accountLook(state).letter;
    look.avatarUrl = user.avatarUrl;
    look.verifyBanner = !user.emailVerified;
    // An account without an e-mail gets no password button.
    look.changePassword = !user.email.empty();
    return look;
}

}  // namespace talvo::ui::editor
