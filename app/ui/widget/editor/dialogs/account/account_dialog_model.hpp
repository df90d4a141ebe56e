#pragma once
// The account dialog without the toolkit: the signed-in user's header and which parts show.
#include <string>

namespace talvo::service::account {
struct AccountState;
}

namespace talvo::ui::editor {

struct AccountDialogLook {
    bool hasUser = false;  // without one the dialog closes itself
    std::string name;      // the display name, or the e-mail when it is empty
    std::string email;
    std::string letter;    // the name's first character in capitals; empty: the person glyph
    std::string avatarUrl;
    bool verifyBanner = false;
    bool changePassword = false;  // only accounts with an e-mail have a password
    bool operator==(const AccountDialogLook&) const = default;
};
AccountDialogLook accountDialogLook(const service::account::AccountState& state);

}  // namespace talvo::ui::editor
