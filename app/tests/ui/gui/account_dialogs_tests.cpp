// The sign-in and password-reset dialogs inside the editor shell, over the real account holder
// against the loopback fake backend, with the browser recorded; shots of every mode and phase.
#include <gtest/gtest.h>

#include <cstdlib>

#include <gdk/gdkkeysyms.h>

#include "../support/account_shell.hpp"
#include "pyrane/util/json.hpp"
#include "service/platform/system_opener.hpp"
#include "tests/support/backend_pump.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/shell/account_button.hpp"
#include "ui/widget/editor/dialogs/account/account_dialogs.hpp"
#include "ui/widget/editor/dialogs/account/account_error_text.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
using fake_backend::FakeBackend;
using fake_backend::Step;
using pyrane::platform::tr;
using service::account::AccountCubit;
using service::account::AccountStatus;
using talvo::platform::PlatformLookups;

const char* kUser = R"({"id":"u1","email":"ann@example.org","display_name":"Ann","avatar_url":"","email_verified":true})";
// Places kUser as an object in the answer to a login, registration or password change; the token
// is the one later requests must carry.
std::string authBody() { return std::string(R"({"token":"tok-123","user":)") + kUser + "}"; }

class AccountDialogs : public AccountShellTest {
protected:
    std::vector<std::string> browsed;

    void prepare() override {
        restoreAtOnce = false;
        AccountShellTest::prepare();
        PlatformLookups::spawn = [this](const std::string&, const std::vector<std::string>& args) {
            browsed.push_back(args.empty() ? "" : args.back());
            return true;
        };
    }
    void configure(ui::view::EditorShellOptions& options) override {
        AccountShellTest::configure(options);
        ui::editor::installAccountDialogHooks(options.hooks);
    }
    void TearDown() override {
        // The shell is taken down first, then the real launcher is put back. The recording one
        // holds a pointer to this fixture and must not stay in place after it.
        AccountShellTest::TearDown();
        PlatformLookups::spawn = talvo::platform::detail::spawnDetached;
    }
    ui::support::EditorContext& context() { return shell->editorContext(); }
    AccountCubit& holder() { return context().holders.account(); }
    // Runs the event loop and the fake backend together until the condition holds, so answers can
    // arrive while the test waits.
    bool waitFor(const std::function<bool()>& done) { return backend_pump::pumpUntil(*vl, *backend, done); }
    // Through the hook the top bar's account button uses.
    void open(const char* dialog) {
        ASSERT_TRUE(ui::support::dialogAvailable(context().hooks, dialog));
        context().hooks.openDialog(context(), dialog);
        // Returns only when the dialog's title is placed. Names other than sign_in are expected to
        // show the account title.
        ASSERT_TRUE(placed(std::string(dialog) == "sign_in" ? "sign-in-title" : "account-title"));
    }
    std::size_t depth() { return context().modals.depth(); }
    Gtk::Entry& entry(const std::string& name) {
        auto* e = dynamic_cast<Gtk::Entry*>(placed(name));
        EXPECT_TRUE(e) << name;
        return *e;
    }
    void press(const std::string& name) {
        auto* button = dynamic_cast<Gtk::Button*>(placed(name));
        ASSERT_TRUE(button) << name;
        // Clicks where the button lies instead of calling its handler, so a covered or insensitive
        // button does not react.
        t::clickCentre(*button);
        t::pump();
    }
    std::string text(const std::string& name) {
        auto* w = find(name);
        // A missing widget gives a marker text, so a comparison fails with a readable message
        // instead of a crash.
        if (!w) return "<hidden>";
        if (auto* l = dynamic_cast<Gtk::Label*>(w)) return l->get_text();
        return "<not a label>";
    }
    // Copies the POST requests for exactly this path in the order they arrived, so a test can look
    // at the count and at each body.
    std::vector<fake_backend::LoggedRequest> posts(const std::string& path) {
        std::vector<fake_backend::LoggedRequest> out;
        for (auto& r : backend->log())
            if (r.method == "POST" && r.target == path) out.push_back(r);
        return out;
    }
};

TEST_F(AccountDialogs, AnEarlierErrorShowsAtOnceAndEnterRegistersInRegisterMode) {
    backend->script("POST", "/auth/login", {Step{.status = 401, .body = R"({"detail":"invalid_credentials"})"}});
    // This fails before a dialog exists, so the error shown on opening has to come from the
    // account holder's state.
    auto failing = holder().signIn("ann@example.org", "wrong");
    ASSERT_TRUE(waitFor([&] { return failing.done(); }));
    open("sign_in");
    EXPECT_EQ(text("sign-in-title"), tr("account_sign_in"));
    EXPECT_EQ(text("sign-in-error"), ui::editor::accountErrorText("invalid_credentials"));
    // The code must have a text of its own, not the general one.
    EXPECT_NE(text("sign-in-error"), tr("account_err_generic"));
    EXPECT_EQ(find("sign-in-name"), nullptr);
    EXPECT_NE(find("sign-in-forgot"), nullptr);
    shot("account-sign-in-error");

    // The mode switch keeps the typed e-mail and the error, shows the name above the e-mail and
    // hides the reset link.
    entry("sign-in-email").set_text("new@example.org");
    press("sign-in-switch");
    EXPECT_EQ(text("sign-in-title"), tr("account_register"));
    ASSERT_NE(find("sign-in-name"), nullptr);
    // A smaller y is higher in the window, so the name field stands above the e-mail.
    EXPECT_LT(t::boundsIn(entry("sign-in-name"), window.window()).get_y(),
              t::boundsIn(entry("sign-in-email"), window.window()).get_y());
    EXPECT_EQ(find("sign-in-forgot"), nullptr);
    EXPECT_EQ(entry("sign-in-email").get_text(), "new@example.org");
    EXPECT_EQ(text("sign-in-error"), ui::editor::accountErrorText("invalid_credentials"));

    // Enter in the password field submits as the mode says, inputs as typed; busy turns the form off.
    backend->script("POST", "/auth/register", {Step{.body = authBody(), .delayBeforeHead = 300ms}});
    backend->script("GET", "/auth/me", {Step{.body = kUser}});
    entry("sign-in-name").set_text("  Ann\u200f ");
    // The space and the line break must reach the request unchanged; the body is compared with the
    // same text below.
    entry("sign-in-password").set_text("pa ss\nword");
    // Activating the entry is what the Enter key does in GTK.
    entry("sign-in-password").activate();
    // The form is looked at in the round the holder is seen busy: the answer comes 300 ms later,
    // which a loaded machine may spend before a later look, and then the dialog has gone.
    bool emailOff = false, cancelOn = false;
    ASSERT_TRUE(t::pumpUntil(*vl, [&] {
        if (holder().state().status != AccountStatus::busy) return false;
        auto* email = find("sign-in-email");
        auto* cancel = find("sign-in-cancel");
        emailOff = email && !email->get_sensitive();
        cancelOn = cancel && cancel->get_sensitive();
        return true;
    }, 10s, 16ms));
    EXPECT_TRUE(emailOff);
    EXPECT_TRUE(cancelOn);
    if (holder().state().status == AccountStatus::busy) shot("account-register-busy");
    ASSERT_TRUE(waitFor([&] { return depth() == 0; }));
    EXPECT_EQ(holder().state().status, AccountStatus::signedIn);
    // The one login is the failed attempt from the start, so Enter in register mode sent no second
    // one.
    EXPECT_TRUE(posts("/auth/login").size() == 1);
    const auto reg = posts("/auth/register");
    ASSERT_EQ(reg.size(), 1u);
    const auto body = pyrane::util::Json::parse(reg[0].body);
    EXPECT_EQ(body["email"], "new@example.org");
    EXPECT_EQ(body["password"], "pa ss\nword");
}

TEST_F(AccountDialogs, ProviderWaitRecordsTheBrowserAndCancelLeavesNoError) {
    backend->script("GET", "/auth/oauth/google/start", {Step{.body = R"({"state":"s1","url":"https://id.example.org/go"})"}});
    // The poll under state s1 answers pending, so the wait lasts until it is cancelled.
    backend->script("GET", "/auth/oauth/poll/s1", {Step{.body = R"({"status":"pending"})"}});
    open("sign_in");
    shot("account-sign-in");
    press("sign-in-google");
    // The waiting view and the browser launch are awaited together, as neither alone shows that
    // the other has happened.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return find("sign-in-waiting") && !browsed.empty(); }, 10s, 16ms));
    EXPECT_EQ(browsed, std::vector<std::string>{"https://id.example.org/go"});
    EXPECT_EQ(find("sign-in-email"), nullptr);
    shot("account-sign-in-waiting");
    press("sign-in-cancel");
    // The dialog is gone as soon as the click is handled, while the holder is given time to come
    // back to signed out.
    EXPECT_EQ(depth(), 0u);
    ASSERT_TRUE(waitFor([&] { return holder().state().status == AccountStatus::signedOut; }));
    EXPECT_FALSE(holder().state().error);
    EXPECT_FALSE(holder().state().oauthPending);

    // An address the opener refuses never reaches the desktop and shows as the error line.
    backend->script("GET", "/auth/oauth/facebook/start", {Step{.body = R"({"state":"s2","url":"file:///etc/passwd"})"}});
    open("sign_in");
    press("sign-in-facebook");
    ASSERT_TRUE(waitFor([&] { return holder().state().error.has_value(); }));
    EXPECT_EQ(*holder().state().error, "browser_unavailable");
    // Still the one address from the first provider: the file address was not passed on.
    EXPECT_EQ(browsed.size(), 1u);
    // The holder's error is set before the dialog has drawn it, so the label gets a wait of its
    // own.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return find("sign-in-error") != nullptr; }, 10s, 16ms));
    EXPECT_EQ(text("sign-in-error"), ui::editor::accountErrorText("browser_unavailable"));
    // A failed start leaves the dialog open, so the user can try another way.
    EXPECT_EQ(depth(), 1u);
    press("sign-in-cancel");
}

TEST_F(AccountDialogs, EscapeEndsTheProviderWaitAndARefusalGivesThePasswordTheFocusBack) {
    backend->script("GET", "/auth/oauth/google/start", {Step{.body = R"({"state":"s3","url":"https://id.example.org/go"})"}});
    backend->script("GET", "/auth/oauth/poll/s3", {Step{.body = R"({"status":"pending"})"}});
    open("sign_in");
    EXPECT_NE(find("sign-in-google-mark"), nullptr);
    EXPECT_NE(find("sign-in-facebook-mark"), nullptr);
    press("sign-in-google");
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return find("sign-in-waiting") && !browsed.empty(); }, 10s, 16ms));
    // The key goes to the window, not to a button, as a user would press it during the wait.
    t::key(window.window(), GDK_KEY_Escape);
    ASSERT_TRUE(waitFor([&] { return depth() == 0u && !holder().state().oauthPending; }));
    ASSERT_TRUE(waitFor([&] { return holder().state().status == AccountStatus::signedOut; }));
    // The count is taken once the holder is signed out. Four more seconds of pumping must not add
    // a poll, which shows that the polling ended with the dialog.
    const auto polls = backend->count("GET", "/auth/oauth/poll/s3");
    bool later = false;
    auto wait = vl->postDelayed(std::chrono::seconds(4), [&] { later = true; });
    ASSERT_TRUE(waitFor([&] { return later; }));
    EXPECT_EQ(backend->count("GET", "/auth/oauth/poll/s3"), polls);
    EXPECT_FALSE(holder().state().error) << holder().state().error.value_or("");

    // Sign in opens again, on its form; a refused password leaves the focus in the password field.
    backend->script("POST", "/auth/login", {Step{.status = 401, .body = R"({"detail":"invalid_credentials"})"},
                                            Step{.status = 401, .body = R"({"detail":"invalid_credentials"})"}});
    open("sign_in");
    ASSERT_NE(placed("sign-in-email"), nullptr);
    // Clicks and key presses go through the window, so the text lands in whichever field has the
    // focus.
    t::clickCentre(entry("sign-in-email"));
    t::typeText(window.window(), "ann@example.org");
    t::clickCentre(entry("sign-in-password"));
    t::typeText(window.window(), "wrong");
    t::key(window.window(), GDK_KEY_Return);
    // Waits for the error and for the field to be usable again, since an insensitive field cannot
    // hold the focus.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return find("sign-in-error") != nullptr && entry("sign-in-password").get_sensitive(); }, 10s, 16ms));
    EXPECT_TRUE(entry("sign-in-password").has_focus());
    // Typed without clicking first, so the text arrives only if the focus really came back.
    t::typeText(window.window(), "again");
    t::key(window.window(), GDK_KEY_Return);
    ASSERT_TRUE(waitFor([&] { return posts("/auth/login").size() == 2u; }));
    const std::string second = pyrane::util::Json::parse(posts("/auth/login")[1].body)["password"];
    // Only the end is compared: it does not matter whether the new text replaced the refused
    // password or was added to it.
    EXPECT_TRUE(second.ends_with("again")) << second;
    press("sign-in-cancel");
}

TEST_F(AccountDialogs, ForgotPasswordSendsTheInputAsTypedAndAlwaysShowsTheSameNote) {
    // The server fails with 500, yet the dialog must show the same note, so the user learns
    // nothing about the address from it. The delay of 300 ms leaves time to look at the form while
    // it is sending.
    backend->script("POST", "/auth/password/forgot", {Step{.status = 500, .body = "{}", .delayBeforeHead = 300ms}});
    open("sign_in");
    press("sign-in-forgot");
    ASSERT_TRUE(placed("reset-email"));
    // The reset dialog lies on top of the sign-in dialog, which stays open beneath it.
    EXPECT_EQ(depth(), 2u);
    EXPECT_EQ(entry("reset-email").get_text(), "");
    shot("account-reset-form");
    press("reset-send");
    EXPECT_FALSE(entry("reset-email").get_sensitive());
    EXPECT_FALSE(find("reset-send")->get_sensitive());
    shot("account-reset-sending");
    ASSERT_TRUE(waitFor([&] { return find("reset-sent") != nullptr; }));
    EXPECT_EQ(text("reset-sent"), tr("account_reset_sent"));
    EXPECT_EQ(find("reset-send"), nullptr);
    EXPECT_EQ(find("reset-email"), nullptr);
    const auto sent = posts("/auth/password/forgot");
    ASSERT_EQ(sent.size(), 1u);
    // The empty field is sent as it is; the dialog does not check it first.
    EXPECT_EQ(pyrane::util::Json::parse(sent[0].body)["email"], "");
    shot("account-reset-sent");
    press("reset-close");
    // Closing takes away the top layer only, back to the sign-in dialog.
    EXPECT_EQ(depth(), 1u);
    press("sign-in-cancel");
    EXPECT_EQ(depth(), 0u);
}

// A signed-in session as the account dialog finds it.
class AccountDialogSignedIn : public AccountDialogs {
protected:
    // Signs in through the holder without a dialog. The user comes from the scripted answer, so it
    // may have another e-mail than the one given to signIn.
    void signInAs(const std::string& user) {
        backend->script("POST", "/auth/login", {Step{.body = R"({"token":"tok-123","user":)" + user + "}"}});
        auto signing = holder().signIn("ann@example.org", "secret");
        ASSERT_TRUE(waitFor([&] { return signing.done(); }));
        ASSERT_TRUE(signing.result());
    }
    std::size_t deletes() { return backend->count("DELETE", "/auth/account"); }
};

TEST_F(AccountDialogSignedIn, TheHeaderTheBannerAndTheVerificationMail) {
    signInAs(R"({"id":"u1","email":"zoe@example.org","display_name":"","avatar_url":"","email_verified":false})");
    open("account");
    // Without a display name the e-mail stands in for it, so both lines are the same.
    EXPECT_EQ(text("account-name"), "zoe@example.org");
    EXPECT_EQ(text("account-email"), "zoe@example.org");
    ASSERT_NE(find("account-verify-banner"), nullptr);
    ASSERT_NE(find("account-change-password"), nullptr);
    shot("account-unverified");
    // The steps are used in order: the first request fails and the second succeeds, so the button
    // must still work after a failure.
    backend->script("POST", "/auth/verify-email/request", {Step{.status = 500, .body = "{}"}, Step{}});
    press("account-verify-send");
    ASSERT_TRUE(waitFor([&] { return shell->messageBar().shownText() == tr("account_err_generic"); }));
    press("account-verify-send");
    ASSERT_TRUE(waitFor([&] { return shell->messageBar().shownText() == tr("account_verify_sent"); }));
    // The request carries the token that signInAs received.
    EXPECT_EQ(posts("/auth/verify-email/request").back().headers["authorization"], "Bearer tok-123");

    // Once verified (restored elsewhere), the banner goes; without an e-mail, no password to change.
    backend->script("GET", "/auth/me", {Step{.body = R"({"id":"u1","email":"","display_name":"","avatar_url":"","email_verified":true})"}});
    // Restored through the holder while the dialog is open, so the dialog has to follow the
    // holder's changes by itself.
    auto restoring = holder().restore();
    ASSERT_TRUE(waitFor([&] { return restoring.done() && find("account-verify-banner") == nullptr; }));
    EXPECT_EQ(find("account-change-password"), nullptr);
    // An empty text, not the "<hidden>" marker: the label is still there and has nothing to show.
    EXPECT_EQ(text("account-name"), "");
    shot("account-no-name");
    press("account-close");
    EXPECT_EQ(depth(), 0u);
}

TEST_F(AccountDialogSignedIn, DeletingAsksFirstAndClosesOnceOnSuccess) {
    signInAs(kUser);
    open("account");
    shot("account");
    // No sends nothing.
    press("account-delete");
    ASSERT_TRUE(placed("delete-question"));
    EXPECT_EQ(depth(), 2u);
    shot("account-delete-question");
    press("delete-cancel");
    EXPECT_EQ(depth(), 1u);
    // Gives a request sent by mistake time to reach the log before it is counted.
    for (int i = 0; i < 10; ++i) t::pump();
    EXPECT_EQ(deletes(), 0u);

    // A failed delete keeps the user and the dialog, and says why.
    backend->script("DELETE", "/auth/account", {Step{.status = 503, .body = R"({"detail":"network"})"}, Step{}});
    press("account-delete");
    press("delete-confirm");
    ASSERT_TRUE(waitFor([&] { return shell->messageBar().shownText() == tr("account_err_network"); }));
    // The question has closed and the account dialog is left, so the user can try again.
    EXPECT_EQ(depth(), 1u);
    EXPECT_EQ(holder().state().status, AccountStatus::signedIn);

    // Success: the account dialog closes, and nothing beneath it does.
    std::optional<pyrane::core::Task<std::optional<bool>>> beneath;
    press("account-close");
    // Puts another layer under the account dialog. If the dialog closed twice, the second close
    // would take this one away.
    beneath = context().modals.show<bool>([](ui::support::Modal<bool>) {
        auto l = std::make_unique<Gtk::Label>("beneath");
        l->set_name("beneath");
        return l;
    });
    open("account");
    EXPECT_EQ(depth(), 2u);
    press("account-delete");
    press("delete-confirm");
    // Two deletes in all: the failed one from before and this one.
    ASSERT_TRUE(waitFor([&] { return depth() == 1u && deletes() == 2u; }));
    // More rounds of the loop, so that a late second close would show in the depth.
    for (int i = 0; i < 10; ++i) t::pump();
    EXPECT_EQ(depth(), 1u);
    // The layer beneath has not been given a result, so nothing has closed it.
    EXPECT_FALSE(beneath->done());
    EXPECT_EQ(holder().state().status, AccountStatus::signedOut);
}

// The top bar's avatar, clicked where it shows, opens the account dialog; its Sign out brings the
// button's "Sign in" back.
TEST_F(AccountDialogSignedIn, TheAvatarOpensTheAccountDialogAndSignOutBringsBackSignIn) {
    auto& button = shell->scaffold().topBar().accountButton();
    signInAs(kUser);
    ASSERT_TRUE(waitFor([&] { return button.look().signedIn && button.disc().get_mapped(); }));
    // Clicks the disc itself, so the picture area must pass the click on to the button.
    t::clickCentre(button.disc());
    ASSERT_TRUE(placed("account-title"));
    EXPECT_EQ(text("account-name"), "Ann");
    press("account-sign-out");
    ASSERT_TRUE(waitFor([&] { return depth() == 0u && holder().state().status == AccountStatus::signedOut; }));
    // The holder is signed out before the bar has been drawn again, so the label is awaited
    // separately.
    ASSERT_TRUE(waitFor([&] { return button.signInLabel().get_mapped(); }));
    EXPECT_EQ(button.signInLabel().get_text(), tr("account_sign_in"));
    // Signed out, the same place opens the sign-in dialog.
    t::clickCentre(button);
    ASSERT_TRUE(placed("sign-in-title"));
}

TEST_F(AccountDialogSignedIn, SignOutLeavesTheLayerBeneathAndPasswordChangeKeepsItsInputs) {
    signInAs(kUser);
    // A plain label as a layer of its own, there to show whether signing out closes more than the
    // account dialog.
    auto beneath = context().modals.show<bool>([](ui::support::Modal<bool>) {
        auto l = std::make_unique<Gtk::Label>("beneath");
        l->set_name("beneath");
        return l;
    });
    open("account");

    // First a refusal after 300 ms, long enough to see the form turned off, then a success that
    // answers with a session.
    backend->script("POST", "/auth/password/change",
                    {Step{.status = 401, .body = R"({"detail":"invalid_credentials"})", .delayBeforeHead = 300ms},
                     Step{.body = authBody()}});
    press("account-change-password");
    ASSERT_TRUE(placed("password-current"));
    entry("password-current").set_text("old secret");
    entry("password-new").set_text("x");
    shot("account-change-password");
    press("password-save");
    EXPECT_FALSE(find("password-save")->get_sensitive());
    EXPECT_FALSE(entry("password-new").get_sensitive());
    shot("account-change-password-saving");
    ASSERT_TRUE(waitFor([&] { return find("password-error") != nullptr; }));
    EXPECT_EQ(text("password-error"), ui::editor::accountErrorText("invalid_credentials"));
    // Both inputs survive the refusal, so the second save below needs no new typing.
    EXPECT_EQ(entry("password-current").get_text(), "old secret");
    EXPECT_EQ(entry("password-new").get_text(), "x");
    EXPECT_TRUE(find("password-save")->get_sensitive());
    shot("account-change-password-failed");
    press("password-save");
    // Two layers are left after the success: the label and the account dialog. The password form
    // is done.
    ASSERT_TRUE(waitFor([&] { return depth() == 2u; }));
    const auto changes = posts("/auth/password/change");
    ASSERT_EQ(changes.size(), 2u);
    // The second request still carries the password typed before the refusal.
    EXPECT_EQ(pyrane::util::Json::parse(changes[1].body)["current_password"], "old secret");

    press("account-sign-out");
    ASSERT_TRUE(waitFor([&] { return depth() == 1u && holder().state().status == AccountStatus::signedOut; }));
    // Signing out closes the dialog and changes the holder's state. These rounds would bring out a
    // second close caused by the two together.
    for (int i = 0; i < 10; ++i) t::pump();
    EXPECT_EQ(depth(), 1u);
    EXPECT_FALSE(beneath.done());
    EXPECT_NE(find("beneath"), nullptr);
}

}  // namespace
}  // namespace talvo::testing
