// The account button in the editor's top bar over a restored session against the loopback fake
// backend: the letter disc and its tooltip, "Sign in" while signed out or busy, the dialogs a tap
// opens, and avatars: fetched only where allowed, shown only when small enough and decodable.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../support/account_shell.hpp"
#include "ui/widget/editor/shell/account_button.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
using fake_backend::FakeBackend;
using fake_backend::Step;
using service::account::AccountCubit;
using service::account::AccountUser;
using ui::widget::editor::AccountButton;
using Avatar = AccountButton::Avatar;

// The id stays u1 whatever the other fields are, so repeated answers describe the same user with
// changed details.
std::string userJson(const std::string& email, const std::string& name, const std::string& avatar) {
    return pyrane::util::Json{{"id", "u1"}, {"email", email}, {"display_name", name}, {"avatar_url", avatar},
                              {"email_verified", true}}
        .dump();
}

// A 16 x 16 PNG of one colour.
std::string pngBody(std::uint32_t argb) {
    auto surface = t::makeSurface(16, 16, argb);
    std::string out;
    // Cairo hands the PNG over in chunks. Each is appended by length, because the data holds zero
    // bytes that would end a C string early.
    surface->write_to_png_stream([&](const unsigned char* data, unsigned int length) {
        out.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    });
    return out;
}

class AccountButtonWidget : public AccountShellTest {
protected:
    std::vector<std::string> dialogs;

    void prepare() override {
        // The base fixture goes first, as the backend, the preferences and the secrets used below
        // come from it.
        AccountShellTest::prepare();
        answerMe("ann@example.org", "Ann", "");
        // A stored session, restored by the holder when the bar first shows it.
        auto saving = service::account::AccountSessionStore(accountPrefs, secrets)
                          .save("tok", AccountUser{"u1", "ann@example.org", "Ann", "", true});
        // Saving is asynchronous and has to finish here, or the restore could find no session.
        ASSERT_TRUE(t::pumpUntil(*vl, [&] { return saving.done(); }, 10s));
    }
    void configure(ui::view::EditorShellOptions& options) override {
        AccountShellTest::configure(options);
        // Only notes the dialog's name, so a tap opens nothing. The view is copied into a string
        // because the list outlives the call.
        options.hooks.openDialog = [this](ui::support::EditorContext&, std::string_view name) { dialogs.emplace_back(name); };
    }
    void answerMe(const std::string& email, const std::string& name, const std::string& avatar) {
        backend->script("GET", "/auth/me", {Step{.body = userJson(email, name, avatar)}});
    }
    AccountButton& button() { return shell->scaffold().topBar().accountButton(); }
    // The session restored again, now with the user the backend answers.
    void restoreAs(const std::string& email, const std::string& name, const std::string& avatar) {
        answerMe(email, name, avatar);
        auto restoring = account->restore();
        // Waiting for the task alone is not enough: the button must show the new user too. The
        // avatar address and the e-mail at the end of the tooltip tell that it does.
        ASSERT_TRUE(t::pumpUntil(*vl, [&] { return restoring.done() && button().look().avatarUrl == avatar &&
                                                   button().look().tooltip.ends_with(email); }, 10s));
    }
    // Covers each final state alike: none, shown or failed.
    bool avatarSettled() { return button().avatar() != Avatar::loading; }
    // Requests other than the session's own.
    std::size_t pictureRequests() {
        std::size_t n = 0;
        // Adds 1 for each request outside /auth/, so an unexpected fetch from the backend is
        // counted whatever its path.
        for (const auto& r : backend->log()) n += !r.target.starts_with("/auth/");
        return n;
    }
    // Pumps once so that a pending redraw is done, then reads one fixed pixel. The letter disc and
    // a picture are read at the same place, so the colour tells which of them is shown.
    std::uint32_t discCentre() {
        t::pump();
        auto pixels = t::snapshot(button().disc());
        return t::pixelAt(pixels, 4, 9);
    }
};

TEST_F(AccountButtonWidget, SignedInShowsTheLetterDiscAndOpensTheAccountDialog) {
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return button().look().signedIn; }, 10s));
    EXPECT_TRUE(button().disc().get_mapped());
    EXPECT_EQ(button().look().letter, "A");
    EXPECT_EQ(button().get_tooltip_text(), "Ann\nann@example.org");
    EXPECT_EQ(button().avatar(), Avatar::none);
    EXPECT_EQ(discCentre(), ui::widget::editor::kAvatarBlue);
    t::shoot(shell->scaffold().topBar(), "account-signed-in");
    t::clickCentre(button());
    EXPECT_EQ(dialogs, std::vector<std::string>{"account"});

    // No display name: the e-mail's letter, and the e-mail on both lines of the tooltip.
    restoreAs("zoe@example.org", "", "");
    EXPECT_EQ(button().look().letter, "Z");
    EXPECT_EQ(button().get_tooltip_text(), "zoe@example.org\nzoe@example.org");
    // Names are plain text.
    restoreAs("m@example.org", "<b>&_Mia</b>", "");
    EXPECT_EQ(button().get_tooltip_text(), "<b>&_Mia</b>\nm@example.org");
    // The letter is simply the name's first character, even where that is a sign.
    EXPECT_EQ(button().look().letter, "<");
    // Without an avatar address nothing is ever requested.
    for (int i = 0; i < 20; ++i) t::pump();
    // The pumping before this gives a wrongly started request time to reach the log.
    EXPECT_EQ(pictureRequests(), 0u);
}

TEST_F(AccountButtonWidget, BusyAndSignedOutShowSignInAndOpenTheSignInDialog) {
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return button().look().signedIn; }, 10s));
    // The login is left without an answer, so the busy state lasts through the checks.
    backend->script("POST", "/auth/login", {Step{.neverAnswer = true}});
    auto signingIn = account->signIn("ann@example.org", "secret");
    // The holder turns busy first and the button follows, so both are awaited.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return account->state().status == service::account::AccountStatus::busy &&
                                               !button().look().signedIn; }, 10s));
    EXPECT_TRUE(button().signInLabel().get_mapped());
    EXPECT_EQ(button().signInLabel().get_text(), pyrane::platform::tr("account_sign_in"));
    EXPECT_FALSE(button().get_has_tooltip());
    t::shoot(shell->scaffold().topBar(), "account-busy");
    t::clickCentre(button());
    EXPECT_EQ(dialogs, std::vector<std::string>{"sign_in"});
}

TEST_F(AccountButtonWidget, AvatarsOnlyFromAllowedAddressesAndWithinTheLimits) {
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return button().look().signedIn; }, 10s));
    const std::string base = backend->baseUrl();
    // The green of the picture is far from the disc's blue, so one pixel shows whether the picture
    // or the letter disc is drawn.
    backend->script("GET", "/avatars/ok.png", {Step{.body = pngBody(0xFF00C000), .headers = {{"content-type", "image/png"}}}});
    // Adds 10,485,760 zero bytes after a complete PNG. The start of the body is a proper picture,
    // so the refusal comes from the size.
    backend->script("GET", "/avatars/big.png",
                    {Step{.body = pngBody(0xFF00C000) + std::string(10u << 20, '\0'), .headers = {{"content-type", "image/png"}}}});
    backend->script("GET", "/avatars/page.png", {Step{.body = "<html>not a picture</html>"}});
    backend->script("GET", "/avatars/gone.png", {Step{.status = 404, .body = "{}"}});
    backend->script("GET", "/avatars/moved.png", {Step{.status = 302, .body = "", .headers = {{"location", "/avatars/ok.png"}}}});
    // Same port as the backend but another loopback host, so an address has to match in more than
    // its port.
    const std::string other = "http://127.0.0.2:" + std::to_string(backend->port());
    // Says for an address whether the backend may see a request for it and in which state the
    // avatar must end.
    struct Case {
        std::string url;
        bool requested;
        Avatar result;
    };
    // The good picture comes first on purpose: the refused addresses after it must also bring the
    // blue letter disc back instead of leaving the old picture.
    const Case cases[] = {
        {base + "/avatars/ok.png", true, Avatar::shown},
        {"file:///etc/hostname", false, Avatar::failed},
        {"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
         false, Avatar::failed},
        {"ftp://127.0.0.1:" + std::to_string(backend->port()) + "/avatars/ok.png", false, Avatar::failed},
        {other + "/avatars/ok.png", false, Avatar::failed},
        {base + "/avatars/big.png", true, Avatar::failed},
        {base + "/avatars/page.png", true, Avatar::failed},
        {base + "/avatars/gone.png", true, Avatar::failed},
        // A redirect is not followed: the picture it names is never asked for.
        {base + "/avatars/moved.png", true, Avatar::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Taken before the restore, because the fetch may begin as soon as the button learns the
        // address.
        const std::size_t before = pictureRequests();
        restoreAs("ann@example.org", "Ann", c.url);
        // restoreAs has already waited for the new address in the button's look, so a settled
        // state is not simply that of the previous case.
        ASSERT_TRUE(t::pumpUntil(*vl, [&] { return avatarSettled(); }, 20s));
        EXPECT_EQ(button().avatar(), c.result);
        // Exactly one request where one is allowed: a retry, or following the redirect to ok.png,
        // would make it two.
        EXPECT_EQ(pictureRequests() - before, c.requested ? 1u : 0u);
        const auto centre = discCentre();
        if (c.result == Avatar::shown) {
            // The distance of 24 allows for small changes from scaling and drawing the picture.
            EXPECT_LT(t::colourDistance(centre, 0xFF00C000), 24);
            t::shoot(shell->scaffold().topBar(), "account-avatar");
        } else {
            EXPECT_EQ(centre, ui::widget::editor::kAvatarBlue);
        }
    }
}

}  // namespace
}  // namespace talvo::testing
