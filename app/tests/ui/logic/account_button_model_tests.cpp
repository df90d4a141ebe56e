// The account button's rules: what each account state shows, and which avatar addresses may ever
// be requested.
#include <gtest/gtest.h>

#include "service/account/account_cubit.hpp"
#include "ui/widget/editor/shell/account_button_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::widget::editor;
using service::account::AccountState;
using service::account::AccountStatus;
using service::account::AccountUser;

// Two tables drive two functions without building a widget or making a request. accountLook turns
// an account state into the signed-in flag, letter, tooltip and avatar address of the button.
// avatarRequestAllowed takes an avatar address together with the backend's own address and answers
// yes or no. The states come from the AccountState factories, then two of them are altered to
// reach looks that must equal the default one.
AccountState signedInAs(std::string email, std::string name, std::string avatar = "") {
    AccountUser user;
    user.email = std::move(email);
    user.displayName = std::move(name);
    user.avatarUrl = std::move(avatar);
    return AccountState::signedIn(std::move(user));
}

TEST(AccountButtonLook, ShownNameLetterAndTooltip) {
    struct Case {
        const char* name;
        AccountState state;
        AccountLook look;
    };
    // The copy starts from a signed-in state, yet its expected look is the empty one: having had a
    // user does not keep the letter or avatar on the button.
    AccountState busy = signedInAs("ann@example.org", "Ann").copyWith();
    AccountState noUser = signedInAs("ann@example.org", "Ann");
    // Clearing the user by hand gives a state made as signed in but with nobody to show, which
    // must fall back to the default look.
    noUser.user.reset();
    // The tooltip is name, newline, e-mail, with the e-mail taking both lines when the name is
    // empty. Only the name is cut: 10000 letters become 79 plus the ellipsis, 80 characters, and
    // the e-mail follows whole.
    const Case cases[] = {
        {"a name", signedInAs("ann@example.org", "ann", "https://cdn.example.org/a.png"),
         {true, "A", "ann\nann@example.org", "https://cdn.example.org/a.png"}},
        {"no name: the e-mail twice", signedInAs("bob@example.org", ""), {true, "B", "bob@example.org\nbob@example.org", ""}},
        {"neither: no letter", signedInAs("", ""), {true, "", "\n", ""}},
        {"a letter beyond ASCII in capitals", signedInAs("e@x.org", "\u00e9lodie"), {true, "\u00c9", "\u00e9lodie\ne@x.org", ""}},
        // Outside text is plain: markup stays as typed.
        {"markup is text", signedInAs("m@x.org", "<b>&_M</b>"), {true, "<", "<b>&_M</b>\nm@x.org", ""}},
        {"bytes that are not UTF-8 are replaced", signedInAs("x@y.org", "caf\xE9"), {true, "C", "caf\uFFFD\nx@y.org", ""}},
        {"a long name ends in an ellipsis", signedInAs("l@x.org", std::string(10000, 'l')),
         {true, "L", std::string(79, 'l') + "\u2026\nl@x.org", ""}},
        {"signed out", AccountState::signedOut(), {}},
        {"busy: still Sign in", busy, {}},
        {"signed in without a user", noUser, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto look = accountLook(c.state);
        EXPECT_EQ(look.signedIn, c.look.signedIn);
        EXPECT_EQ(look.letter, c.look.letter);
        EXPECT_EQ(look.tooltip, c.look.tooltip);
        EXPECT_EQ(look.avatarUrl, c.look.avatarUrl);
    }
}

TEST(AccountButtonAvatar, OnlyHttpsOrTheLoopbackBackendItselfIsRequested) {
    const std::string loopback = "http://127.0.0.1:8000";
    struct Case {
        const char* url;
        std::string backend;
        bool allowed;
    };
    // An https address passes whatever the backend is, as long as it has a host. Plain http passes
    // only when scheme, host and port match the backend and that host is loopback, so port 8001
    // fails against 8000. Scheme and host ignore case.
    const Case cases[] = {
        {"https://cdn.example.org/a.png", loopback, true},
        {"HTTPS://cdn.example.org/a.png", "https://api.example.org", true},
        {"http://127.0.0.1:8000/avatars/a.png", loopback, true},
        {"http://localhost:8000/a.png", "http://LOCALHOST:8000", true},
        {"http://127.0.0.1:8001/a.png", loopback, false},  // another port is another server
        {"http://cdn.example.org/a.png", loopback, false},
        {"http://127.0.0.1:8000/a.png", "https://api.example.org", false},
        {"http://api.example.org/a.png", "http://api.example.org", false},  // not loopback
        {"file:///etc/passwd", loopback, false},
        {"data:image/png;base64,iVBORw0KGgo=", loopback, false},
        {"ftp://127.0.0.1/a.png", loopback, false},
        {"javascript:alert(1)", loopback, false},
        {"https:///a.png", loopback, false},
        {"not a url", loopback, false},
        {"", loopback, false},
    };
    // Both addresses are printed on failure, because the same avatar address can pass with one
    // backend and fail with another.
    for (const auto& c : cases) EXPECT_EQ(avatarRequestAllowed(c.url, c.backend), c.allowed) << c.url << " / " << c.backend;
}

}  // namespace
}  // namespace talvo::testing
