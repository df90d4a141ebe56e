// The account dialogs without the toolkit: error codes to messages, and what the sign-in dialog
// shows for its mode and the account holder's state.
#include <gtest/gtest.h>

#include <map>

#include "service/account/account_cubit.hpp"
#include "ui/widget/editor/dialogs/account/account_dialog_model.hpp"
#include "ui/widget/editor/dialogs/account/account_error_text.hpp"
#include "ui/widget/editor/dialogs/account/sign_in_dialog_model.hpp"

namespace talvo::ui::editor {
namespace {

using service::account::AccountState;
using service::account::AccountStatus;
using service::account::AccountUser;

// A catalogue that names each text after its key, lacking the keys given.
std::function<std::string(std::string_view)> stubCatalogue(std::vector<std::string> lacking = {}) {
    // The list is captured by value because the returned function outlives this call and its
    // parameter.
    return [lacking](std::string_view key) {
        // A lacking key comes back unchanged, which is how a missing text shows itself to the
        // caller. A key that is present comes back in angle brackets, so the two results can't be
        // confused.
        for (const auto& l : lacking)
            if (l == key) return std::string(key);
        return "<" + std::string(key) + ">";
    };
}

TEST(AccountErrorText, KnownCodesHaveTheirOwnTextAndEverythingElseIsGeneric) {
    // Codes match whole and exactly: "oauth" gets the generic text although "oauth_denied" has its
    // own, and capitals or a trailing space are enough to miss. The empty code is generic too.
    const std::map<std::string, std::string> cases = {
        {"invalid_credentials", "<account_err_invalid_credentials>"},
        {"email_taken", "<account_err_email_taken>"},
        {"invalid_email", "<account_err_invalid_email>"},
        {"password_too_short", "<account_err_password_too_short>"},
        {"network", "<account_err_network>"},
        {"oauth_denied", "<account_err_oauth_denied>"},
        {"oauth_timeout", "<account_err_oauth_timeout>"},
        {"browser_unavailable", "<account_err_browser_unavailable>"},
        {"provider_not_configured", "<account_err_provider_not_configured>"},
        {"email_not_verified", "<account_err_email_not_verified>"},
        {"invalid_or_expired_token", "<account_err_invalid_or_expired_token>"},
        {"signup_limit_reached", "<account_err_signup_limit_reached>"},
        {"http_500", "<account_err_generic>"},
        {"not_authenticated", "<account_err_generic>"},
        {"oauth", "<account_err_generic>"},
        {"failed", "<account_err_generic>"},
        {"generic", "<account_err_generic>"},
        {"", "<account_err_generic>"},
        {"NETWORK", "<account_err_generic>"},
        {"network ", "<account_err_generic>"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(accountErrorText(code, stubCatalogue()), text) << code;
}

TEST(AccountErrorText, AKeyTheCatalogueLacksFallsBackToTheGenericText) {
    // The fallback is decided per key. With the same text lacking, "network" in the second check
    // still finds its own.
    EXPECT_EQ(accountErrorText("email_not_verified", stubCatalogue({"account_err_email_not_verified"})),
              "<account_err_generic>");
    EXPECT_EQ(accountErrorText("network", stubCatalogue({"account_err_email_not_verified"})), "<account_err_network>");
}

TEST(SignInLook, FollowsTheModeAndTheHolderState) {
    // The busy and waiting states are both copied from idle: copyWith() without an argument
    // disables the form, and passing true also turns on the waiting part.
    const AccountState idle;
    const AccountState busy = idle.copyWith();
    const AccountState waiting = idle.copyWith(true);
    const AccountState failed = AccountState::failed("invalid_credentials");
    const AccountState signedIn = AccountState::signedIn(AccountUser{"u1", "a@b.c", "Ann", "", true});

    // With an idle holder only the mode decides the title, the switch text and which of the name
    // field and the forgot link shows. The two are never shown together here.
    auto in = signInLook(SignInMode::signIn, idle);
    EXPECT_EQ(in.titleKey, "account_sign_in");
    EXPECT_EQ(in.switchKey, "account_no_account");
    EXPECT_TRUE(in.showForgot);
    EXPECT_FALSE(in.showName);
    EXPECT_TRUE(in.enabled);
    EXPECT_FALSE(in.spinning || in.waiting || in.error);

    auto reg = signInLook(SignInMode::registering, idle);
    EXPECT_EQ(reg.titleKey, "account_register");
    EXPECT_EQ(reg.switchKey, "account_have_account");
    EXPECT_TRUE(reg.showName);
    EXPECT_FALSE(reg.showForgot);
    // Flipping twice must return to the starting mode, since the same switch leads there and back.
    EXPECT_EQ(flipped(flipped(SignInMode::registering)), SignInMode::registering);

    // What the holder state contributes must not depend on the mode, so each check runs in both.
    for (auto mode : {SignInMode::signIn, SignInMode::registering}) {
        auto b = signInLook(mode, busy);
        EXPECT_FALSE(b.enabled);
        EXPECT_TRUE(b.spinning);
        EXPECT_FALSE(b.waiting);
        EXPECT_TRUE(signInLook(mode, waiting).waiting);
        // An error shown at once, also one from an attempt before the dialog opened.
        EXPECT_EQ(signInLook(mode, failed).error, accountErrorText("invalid_credentials"));
        // A failed attempt leaves the form usable, so the user can correct the input and try
        // again.
        EXPECT_TRUE(signInLook(mode, failed).enabled);
        EXPECT_FALSE(signInLook(mode, signedIn).error);
    }
}

TEST(AccountDialogLook, TheHeaderAndWhichPartsShow) {
    struct Case {
        AccountUser user;
        std::string name, letter;
        bool banner, changePassword;
    };
    // The banner follows the user's last field and shows when it is false. The password part
    // follows the e-mail instead: the second user has the banner and can still change the
    // password, while the third has neither. Letters are capitalised beyond ASCII as well.
    const Case cases[] = {
        {{"u1", "ann@example.org", "Ann", "", true}, "Ann", "A", false, true},
        // No display name: the e-mail stands in for it, letter and all.
        {{"u1", "zoe@example.org", "", "", false}, "zoe@example.org", "Z", true, true},
        // An outside provider's account has no e-mail and so no password to change.
        {{"u1", "", "\u0142ukasz", "", true}, "\u0142ukasz", "\u0141", false, false},
        // Nothing to take a letter from: the person glyph.
        {{"u1", "", "", "", false}, "", "", true, false},
    };
    for (const auto& c : cases) {
        // The trace joins e-mail and display name because every user shares one id; for the last
        // user it is a bare slash.
        SCOPED_TRACE(c.user.email + "/" + c.user.displayName);
        const auto look = accountDialogLook(AccountState::signedIn(c.user));
        EXPECT_TRUE(look.hasUser);
        EXPECT_EQ(look.name, c.name);
        EXPECT_EQ(look.email, c.user.email);
        EXPECT_EQ(look.letter, c.letter);
        EXPECT_EQ(look.verifyBanner, c.banner);
        EXPECT_EQ(look.changePassword, c.changePassword);
    }
    // Neither a signed-out nor a failed state carries a user, so the dialog has no header to fill.
    EXPECT_FALSE(accountDialogLook(AccountState::signedOut()).hasUser);
    EXPECT_FALSE(accountDialogLook(AccountState::failed("network")).hasUser);
}

}  // namespace
}  // namespace talvo::ui::editor
