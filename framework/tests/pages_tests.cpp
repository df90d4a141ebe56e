/*
 * Runs the pages and the plain models behind them through gtest, with the real toolkit on one side
 * and a virtual-time loop on the other. PageTest holds what the pages share: a window, a context
 * that provides the router and the busy state, and the loop. A page test builds a page on that
 * context, puts it into a window, presses buttons or sets fields, pumps both loops and then reads
 * widgets, router location and recorded calls. Pages mostly take their outside work as callbacks,
 * so a test hands in coroutines that record the arguments and answer as the test decides. The
 * model tests need no window and call their functions directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <gtkmm.h>

#include "pyrane/bloc/cubits.hpp"
#include "pyrane/client/http.hpp"
#include "pyrane/routing/router.hpp"
#include "pyrane/ui/pages.hpp"
#include "pyrane/ui/view/settings/settings.hpp"
#include "pyrane/ui/view/sign_in/login.hpp"
#include "gui_loop.hpp"
#include "services/fake_server.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/registry.hpp"
#include <filesystem>

using namespace pyrane;

namespace {

// A page's surroundings: a window, a router and the busy layer's state.
struct PageTest : ::testing::Test {
    // The order of these fields matters. The scoped loop is built from vloop, so vloop must come
    // first, and because members are destroyed in reverse, the window, context, router and busy
    // state are gone before the loop they ran on. Pages declared inside a test body go even
    // earlier, before the whole fixture.
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    Gtk::Window window;
    core::Context root;
    std::shared_ptr<routing::Router> router;
    std::shared_ptr<bloc::LoadingCubit> busy = std::make_shared<bloc::LoadingCubit>();

    PageTest() {
        // One builder serves the three routes: a test checks where the router has moved, not what
        // the target page looks like, so a placeholder carrying the path is enough. Gtk::manage
        // leaves the widget's lifetime to the container it is put in.
        auto pending = [](const core::Context& ctx, const routing::RouteState& s) -> Gtk::Widget* {
            return Gtk::manage(new ui::PendingView(ctx, s.path));
        };
        // The routes cover the targets that pages here move to, and the last argument makes
        // "/login" the start. A test can therefore tell "did not move" from "moved to /" by
        // reading the location.
        router = std::make_shared<routing::Router>(
            routing::Routes{std::make_shared<routing::GoRoute>("/", pending),
                            std::make_shared<routing::GoRoute>("/login", pending),
                            std::make_shared<routing::GoRoute>("/account-activation", pending)},
            "/login");
        // Pages get only this context, so whatever they look up has to be provided before the
        // first page is built. The test keeps its own pointers to the same router and cubit to
        // look at them afterwards.
        root.provide<routing::Router>(router);
        root.provide<bloc::LoadingCubit>(busy);
        window.set_default_size(900, 700);
    }
    void show(Gtk::Widget& page) {
        // A Gtk::Window holds a single child, so a test must call window.remove() before it shows
        // a second page. show_all comes before the pump so that the page is realized and laid out
        // when show returns; click depends on that.
        window.add(page);
        window.show_all();
        pump();
    }
    template <class T>
    T await(core::Task<T> t) {
        // The task makes progress only while the loops turn, so this pumps until it is done and
        // then takes the result. EXPECT is used because ASSERT needs a function returning void,
        // and this one returns T.
        EXPECT_TRUE(pumpUntil([&] { return t.done(); }));
        if constexpr (std::is_void_v<T>) t.result();
        else return t.result();
    }
    bool pumpUntil(const std::function<bool()>& done) { return guiloop::pumpUntil(vloop, done); }
    void pump() { guiloop::pump(vloop); }
    // A real press and release on the button, as the pointer would send them.
    void click(Gtk::Button& button) {
        // A GtkButton receives its input on an event window of its own, and that window exists
        // only once the button is realized. The null check below ends just this helper, not the
        // calling test. Going through real events also covers what button.clicked() skips, such as
        // an insensitive button ignoring the pointer.
        GdkWindow* target = gtk_button_get_event_window(button.gobj());
        ASSERT_NE(target, nullptr);
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
        for (auto type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* e = gdk_event_new(type);
            // gdk_event_free drops a reference on the event's window, so one is taken here first.
            // Without it each click would release a reference that belongs to the button.
            e->button.window = GDK_WINDOW(g_object_ref(target));
            e->button.send_event = TRUE;
            e->button.time = GDK_CURRENT_TIME;
            e->button.button = 1;
            // A point slightly inside the event window, the same for press and release, so that
            // the pair counts as a click on the button.
            e->button.x = 4;
            e->button.y = 4;
            // GTK looks at the event's device when it handles grabs and gestures, and an event
            // made by hand has none until it is set.
            gdk_event_set_device(e, gdk_seat_get_pointer(seat));
            gtk_main_do_event(e);
            gdk_event_free(e);
        }
        // Pumped once after the pair: the handler runs inside gtk_main_do_event, but the
        // coroutines it starts may need further turns of the loop before their effects can be
        // checked.
        pump();
    }
};

TEST(LoginModelTest, FieldsChecksAndReadableNames) {
    ui::LoginModel model(model::AccountType::operator_, std::string("  Ada@Example.PL "));
    EXPECT_EQ(model.email(), "ada@example.pl");
    model.setPassword("Secret#1 ");
    EXPECT_EQ(model.password(), "Secret#1");
    // The checks return a text key for a problem and nullopt when the value passes. An empty
    // e-mail and a malformed one have different keys.
    EXPECT_EQ(ui::LoginModel::checkEmail(""), "please-enter-your-email");
    EXPECT_EQ(ui::LoginModel::checkEmail("ada@"), "please-enter-valid-email");
    EXPECT_EQ(ui::LoginModel::checkEmail("ada@x.pl"), std::nullopt);
    EXPECT_EQ(ui::LoginModel::checkPassword(""), "please-enter-your-password");
    EXPECT_EQ(ui::readableName("HttpFailure"), "Http Failure");
    EXPECT_EQ(ui::readableName("FormatException"), "Format Exception");
    // A space goes in before an inner capital and an underscore is dropped, not turned into a
    // space: "my_typeName" gives "mytype Name".
    EXPECT_EQ(ui::readableName("my_typeName"), "mytype Name");
    EXPECT_EQ(ui::readableTypeName(std::make_exception_ptr(
                  client::HttpFailure(client::HttpFailureKind::badResponse, "POST", "u", 401, "{}"))),
              "Http Failure");
    // Three levels of detail: a failure type of the program gives its own readable name, a
    // standard exception gives plain "Exception", and a thrown value that is no exception object,
    // here an int, gives no name at all.
    EXPECT_EQ(ui::readableTypeName(std::make_exception_ptr(std::runtime_error("x"))), "Exception");
    EXPECT_EQ(ui::readableTypeName(std::make_exception_ptr(42)), std::nullopt);
}

TEST_F(PageTest, SignInOutcomes) {
    std::vector<model::Credentials> sent;
    // The page's callback holds this variable by reference, so assigning a new lambda changes the
    // next answer without rebuilding the page.
    std::function<bool()> answer = [] { return true; };
    ui::LoginView page(root, model::AccountType::operator_, std::string(" Op@X.pl"),
                       [&](model::Credentials c) -> core::Task<bool> {
                           sent.push_back(c);
                           // Suspending here makes the answer come in a later turn of the loop, as
                           // a server's would, so the page has to keep its busy state and its own
                           // life in order across the wait. An exception thrown by answer() then
                           // travels through the task to the page.
                           co_await core::yieldToLoop();
                           co_return answer();
                       });
    show(page);
    EXPECT_EQ(page.emailField().get_text(), "op@x.pl");
    EXPECT_EQ(page.accountTypeSelector().get_active_text(), "Operator");

    click(page.signInButton());  // no password yet: the check stops it
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(page.passwordMessage().get_visible());
    // The check yields the key "please-enter-your-password"; with no translation for it the page
    // shows the key itself, with its first letter raised.
    EXPECT_EQ(page.passwordMessage().get_text(), "Please-enter-your-password");

    page.passwordField().set_text("pw ");
    answer = [] { return false; };
    click(page.signInButton());
    // ASSERT, because the next lines index into the vector. The count is 1 and not 2: the earlier
    // press was stopped by the password check before the callback was reached.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].password, "pw");
    EXPECT_EQ(sent[0].username, "op@x.pl");
    EXPECT_EQ(sent[0].accountType, model::AccountType::operator_);
    EXPECT_TRUE(page.dialog().isOpen());
    EXPECT_EQ(page.dialog().content().get_text(), "Wrong-login-data");
    // A refused sign-in must release the busy state as well, or the busy layer would stay over the
    // page.
    EXPECT_FALSE(busy->state());
    page.dialog().button().clicked();
    EXPECT_FALSE(page.dialog().isOpen());

    // A thrown failure is told apart from a refusal: the dialog is titled "Error" and shows the
    // readable type name, not the status 401 or the body "no".
    answer = []() -> bool { throw client::HttpFailure(client::HttpFailureKind::badResponse, "POST", "u", 401, "no"); };
    click(page.signInButton());
    EXPECT_EQ(page.dialog().title().get_text(), "Error");
    EXPECT_EQ(page.dialog().content().get_text(), "Http Failure");
    page.dialog().close();

    answer = [] { return true; };
    // Selected by id, whereas the check near the top reads the visible text "Operator". The new
    // choice has to reach the credentials of the next press, and the accepted answer moves the
    // router to "/".
    page.accountTypeSelector().set_active_id("customer");
    click(page.signInButton());
    EXPECT_EQ(sent.back().accountType, model::AccountType::customer);
    EXPECT_EQ(router->location(), "/");
    // Takes the page out of the window while both still exist; the page is a local and is
    // destroyed before the fixture's window.
    window.remove();
}

TEST_F(PageTest, ALateAnswerDoesNotTouchAGonePage) {
    // The completer keeps the sign-in pending for as long as the test wants. It lives outside the
    // page, so it can still be completed after the page is gone.
    core::Completer<bool> answer;
    // Made with new so that the test decides the moment of destruction: detached first, deleted
    // second, answered last. A page on the stack would outlive the answer.
    auto* page = new ui::LoginView(root, model::AccountType::customer, std::string("a@b.pl"),
                                   [&](model::Credentials) { return answer.task(); });
    show(*page);
    page->passwordField().set_text("pw");
    page->signInButton().clicked();
    window.remove();
    delete page;
    // An accepted answer normally leads to "/", as the sign-in test shows. The location staying
    // "/login" means that the rest of the page's sign-in did not run on the deleted object.
    answer.complete(true);
    pump();
    EXPECT_EQ(router->location(), "/login");
}

TEST(SettingsModelTest, UnlockAndHideCounts) {
    ui::DeveloperUnlock unlock;
    // Starting at 1 makes this one tap fewer than the limit. Those taps return nullopt, meaning no
    // change, and the tap after the loop returns the new state to apply.
    for (int i = 1; i < ui::DeveloperUnlock::kUnlockTaps; ++i) EXPECT_EQ(unlock.tap(), std::nullopt);
    EXPECT_EQ(unlock.tap(), true);
    // tap only proposes the change; applied confirms it. From then on the taps count towards
    // hiding, with the separate limit kHideTaps, and the last one returns false.
    unlock.applied(true);
    for (int i = 1; i < ui::DeveloperUnlock::kHideTaps; ++i) EXPECT_EQ(unlock.tap(), std::nullopt);
    EXPECT_EQ(unlock.tap(), false);
    EXPECT_EQ(ui::languageTitle("pl"), "Polish (Polski)");
}

TEST_F(PageTest, DeveloperRowUnlocksAndStaysAcrossARestart) {
    char tmpl[] = "/tmp/pyrane-settings-XXXXXX";
    // g_mkdtemp writes the chosen name into its argument, so the template has to be a writable
    // array and not a string literal.
    std::filesystem::path dir = g_mkdtemp(tmpl);
    // Pumps after each tap, so that work started by a tap, such as storing the new state, is
    // finished before the next tap is counted.
    auto tapTitle = [&](ui::SettingsView& page, int times) {
        for (int i = 0; i < times; ++i) {
            page.titleButton().clicked();
            pump();
        }
    };
    {
        // The inner scope stands for the first run of the program. Its page and registry are
        // destroyed at the brace, and the second run can learn about the unlock only from the
        // preferences file in the same directory.
        platform::DependencyRegistry registry;
        await(launch::init(registry, dir / "preferences.json"));
        ui::SettingsView page(root, &registry);
        show(page);
        EXPECT_EQ(page.themeRow().subtitle().get_text(), "System");
        tapTitle(page, ui::DeveloperUnlock::kUnlockTaps - 1);
        EXPECT_FALSE(page.developerRow().get_visible());
        tapTitle(page, 1);
        EXPECT_TRUE(page.developerRow().get_visible());
        // Reaching the limit also starts the count afresh, so the unlocking taps do not count
        // towards hiding the row again.
        EXPECT_EQ(page.unlock().counter(), 0);
        window.remove();
    }
    platform::DependencyRegistry registry;  // the next start of the program
    await(launch::init(registry, dir / "preferences.json"));
    ui::SettingsView page(root, &registry);
    show(page);
    // The stored state is read asynchronously, so the row may appear some turns after show. The
    // result of the wait is dropped on purpose, as the next line checks the same condition and
    // reports it.
    pumpUntil([&] { return page.developerRow().get_visible(); });
    EXPECT_TRUE(page.developerRow().get_visible());
    tapTitle(page, ui::DeveloperUnlock::kHideTaps);
    EXPECT_FALSE(page.developerRow().get_visible());
    window.remove();
    std::filesystem::remove_all(dir);
}

TEST_F(PageTest, TheBaseUrlDialogMovesTheNextRequestToAnotherServer) {
    // Two servers make the switch visible from outside: the request must turn up in the second
    // one's list and leave the first one's empty.
    fake::Server first, second;
    char tmpl[] = "/tmp/pyrane-dev-XXXXXX";
    std::filesystem::path dir = g_mkdtemp(tmpl);
    platform::DependencyRegistry registry;
    await(launch::init(registry, dir / "preferences.json"));
    // This is the registry's own client, the same one the page finds through the registry. Setting
    // its host here gives the page its starting value, and what the dialog stores is seen through
    // this pointer.
    auto http = await(registry.get<client::HttpClient>());
    http->host = first.base();
    ui::DeveloperSettingsView page(root, &registry);
    show(page);
    // The row stays insensitive until the page is ready for it, and an insensitive widget gets no
    // pointer events, so an earlier click would open nothing. ASSERT stops the test here because
    // the rest needs the dialog.
    ASSERT_TRUE(pumpUntil([&] { return page.baseUrlRow()->get_sensitive(); }));
    EXPECT_EQ(page.baseUrlRow()->subtitle().get_text(), first.base());
    click(*page.baseUrlRow());
    ASSERT_TRUE(page.dialog().isOpen());
    EXPECT_EQ(page.dialog().field().get_text(), first.base());
    page.dialog().field().set_text(second.base());
    page.dialog().ok().clicked();
    EXPECT_FALSE(page.dialog().isOpen());
    EXPECT_EQ(page.baseUrlRow()->subtitle().get_text(), second.base());
    // The address is put together from http->host at the time of the call, so the request goes
    // wherever the dialog has just pointed the client.
    await(http->get(http->host + "/api/v1/offers/propose"));
    EXPECT_TRUE(first.requests.empty());
    ASSERT_EQ(second.requests.size(), 1u);
    EXPECT_EQ(second.requests[0].path, "/api/v1/offers/propose");

    page.sampleSwitches().at(0)->set_active(true);
    EXPECT_TRUE(page.message().get_visible());
    EXPECT_EQ(page.message().get_text(), "Coming-soon");
    // Moves virtual time only, so the message's timeout passes without a real wait of two seconds.
    vloop.advance(std::chrono::seconds(2));
    EXPECT_FALSE(page.message().get_visible());
    window.remove();
    std::filesystem::remove_all(dir);
}

}  // namespace

#include "pyrane/ui/view/sign_in/code.hpp"

namespace {

TEST_F(PageTest, ActivationCodesAndTheResetPagesNewPassword) {
    struct Sent {
        model::AccountType type;
        std::string email, code, password;
    };
    std::vector<Sent> sent;
    bool answer = true;
    // Records before it answers, so a refused attempt is counted in sent too. answer is read by
    // reference at each call.
    auto send = [&](model::AccountType t, std::string e, std::string c, std::string p) -> core::Task<bool> {
        sent.push_back({t, e, c, p});
        co_return answer;
    };
    ui::CodeView activation(root, ui::CodePurpose::activation, model::AccountType::operator_, std::string("op@x.pl"), send);
    show(activation);
    struct Case {
        std::string code;
        std::string message;
    };
    // A code needs exactly five characters here: "1234" is too short and "123456" too long, and
    // both give the same message, while an empty field has a message of its own. The accepted code
    // further down is "12345".
    for (const Case& c : {Case{"1234", "Invalid-activation-code"}, Case{"123456", "Invalid-activation-code"},
                          Case{"", "Enter-activation-code"}}) {
        activation.codeField().set_text(c.code);
        activation.sendButton().clicked();
        pump();
        EXPECT_EQ(activation.codeMessage().get_text(), c.message) << c.code;
    }
    EXPECT_TRUE(sent.empty());
    activation.codeField().set_text("12345");
    click(activation.sendButton());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, model::AccountType::operator_);
    EXPECT_EQ(router->location(), "/login?account-type=operator&email=op%40x.pl");
    answer = false;
    activation.sendButton().clicked();
    pump();
    EXPECT_EQ(activation.dialog().title().get_text(), "error");
    EXPECT_EQ(activation.dialog().content().get_text(), "Invalid-activation-code");
    window.remove();

    // The reset page checks the new password twice and sends it; without any e-mail nothing happens.
    ui::CodeView reset(root, ui::CodePurpose::reset, model::AccountType::customer, std::nullopt, send);
    show(reset);
    reset.codeField().set_text("54321");
    reset.sendButton().clicked();
    pump();
    // The code is valid, but with no e-mail the press ends silently: nothing is sent and no
    // message is shown, so only this counter and the hidden message tell what happened.
    EXPECT_EQ(reset.sent(), 0);
    EXPECT_FALSE(reset.codeMessage().get_visible());
    reset.emailField().set_text("c@x.pl");
    reset.newPasswordField().set_text("Newpass1!");
    reset.repeatPasswordField().set_text("Newpass1?");
    reset.sendButton().clicked();
    pump();
    EXPECT_EQ(reset.passwordMessage().get_text(), "Passwords-must-be-the-same");
    reset.repeatPasswordField().set_text("Newpass1!");
    answer = true;
    reset.sendButton().clicked();
    pump();
    // Three in all: the accepted activation, the refused one and this reset. The reset attempts
    // without an e-mail and with differing passwords never reached the callback.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent.back().password, "Newpass1!");
    EXPECT_EQ(sent.back().code, "54321");
    window.remove();
}

}  // namespace

#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/view/sign_in/register.hpp"
#include "pyrane/ui/form/editors.hpp"

namespace {

TEST_F(PageTest, RegistrationSendsWhatItsRowsCollected) {
    std::vector<model::CustomerCreationForm> customers;
    std::vector<model::OrganizationCreationForm> organizations;
    std::function<bool()> answer = [] { return true; };
    ui::RegisterView page(
        root,
        [&](model::CustomerCreationForm f) -> core::Task<bool> {
            customers.push_back(f);
            co_return answer();
        },
        [&](model::OrganizationCreationForm f) -> core::Task<bool> {
            organizations.push_back(f);
            co_return answer();
        });
    show(page);
    auto& rows = page.customerPage().rows();
    // The rows are reached by index from here on, so their number is fixed first. A row inserted
    // or moved in the page needs the indices below changed along with this count.
    ASSERT_EQ(rows.size(), 14u);
    // dynamic_cast gives null for a row of another type, and the ASSERT below turns a shifted row
    // order into one clear failure instead of a crash.
    auto field = [&](std::size_t i) { return dynamic_cast<ui::CheckedField*>(rows[i]); };
    auto* names = dynamic_cast<ui::PersonName*>(rows[4]);
    auto* sex = dynamic_cast<ui::SexSelector*>(rows[11]);
    auto* birth = dynamic_cast<ui::BirthDateInput*>(rows[12]);
    ASSERT_TRUE(field(0) && field(1) && field(2) && names && sex && birth);
    // The social-media row is a crossed box without controls.
    EXPECT_TRUE(dynamic_cast<ui::form::PlaceholderBox*>(rows[7]));

    // Empty fields: the checks' messages show and nothing is sent.
    click(page.customerPage().registerButton());
    EXPECT_TRUE(customers.empty());
    EXPECT_EQ(field(0)->message().get_text(), ui::text("please-enter-valid-email"));
    EXPECT_EQ(names->first().message().get_text(), ui::text("please-enter-your-name"));

    field(0)->entry().set_text(" ada@x.pl ");
    field(1)->entry().set_text("Secret#12");
    field(2)->entry().set_text("Secret#12 ");
    dynamic_cast<Gtk::CheckButton*>(rows[3])->set_active(true);
    names->first().entry().set_text("Ada");
    names->last().entry().set_text("Nowak");
    sex->choice().set_active_id("female");
    // Day 31 of February does not exist: the day is cleared and no date is reported.
    birth->day().set_active_id("31");
    // The order is the point: day 31 is chosen first, then a month that lacks it, and still
    // without a year.
    birth->month().set_active_id("2");
    EXPECT_EQ(birth->day().get_active_id(), "");
    birth->year().set_active_id("1990");
    EXPECT_FALSE(page.customerForm().birthDay);
    // The year 1990 is not a leap year, so the day list for February ends at 28.
    EXPECT_EQ(birth->day().get_model()->children().size(), 28u);
    birth->day().set_active_id("28");
    // The marketing consent must be given an answer, even "no".
    click(page.customerPage().registerButton());
    EXPECT_TRUE(customers.empty());
    auto* marketing = dynamic_cast<Gtk::CheckButton*>(rows[13]);
    // Switched on and off again because set_active(false) on an unticked box changes nothing and
    // emits no signal. Only the two flips turn "not answered" into an explicit "no".
    marketing->set_active(true);
    marketing->set_active(false);
    click(page.customerPage().registerButton());
    ASSERT_EQ(customers.size(), 1u);
    EXPECT_EQ(customers[0].email, "ada@x.pl");
    EXPECT_EQ(customers[0].password, "Secret#12");
    EXPECT_EQ(customers[0].sex, model::Sex::female);
    EXPECT_EQ(customers[0].birthDay, model::DateTime::parse("1990-02-28T00:00:00"));
    EXPECT_FALSE(customers[0].agreeToMarketing);
    EXPECT_EQ(router->location(), "/account-activation");

    struct Outcome {
        std::function<bool()> answer;
        std::string content;
    };
    // Two ways to fail with different texts: false means the server refused the registration, an
    // exception means that it did not go through. Both have to clear the busy state, which is
    // checked after the loop.
    for (const auto& o : {Outcome{[] { return false; }, ui::text("register-conflict")},
                          Outcome{[]() -> bool { throw std::runtime_error("down"); }, ui::text("register-failed")}}) {
        answer = o.answer;
        click(page.customerPage().registerButton());
        EXPECT_EQ(page.dialog().title().get_text(), ui::text("error"));
        EXPECT_EQ(page.dialog().content().get_text(), o.content);
        EXPECT_EQ(page.dialog().button().get_label(), platform::tr("ok"));
        page.dialog().close();
    }
    EXPECT_FALSE(busy->state());

    // An organization without its country stays on the page with no message.
    page.tabs().set_current_page(1);
    auto& orgRows = page.organizationPage().rows();
    dynamic_cast<ui::CheckedField*>(orgRows[0])->entry().set_text("o@x.pl");
    dynamic_cast<ui::CheckedField*>(orgRows[1])->entry().set_text("Secret#12");
    dynamic_cast<ui::CheckedField*>(orgRows[2])->entry().set_text("Secret#12");
    dynamic_cast<Gtk::CheckButton*>(orgRows[3])->set_active(true);
    dynamic_cast<ui::CheckedField*>(orgRows[4])->entry().set_text("Firma");
    dynamic_cast<Gtk::CheckButton*>(orgRows.back())->set_active(true);
    // The loop above left an answer that throws, so it is set back to success before the
    // organization is sent.
    answer = [] { return true; };
    click(page.organizationPage().registerButton());
    EXPECT_TRUE(organizations.empty());
    EXPECT_FALSE(page.dialog().isOpen());
    // Filling in the country is the only change between the two presses, which pins the silent
    // stop above to that field.
    dynamic_cast<ui::CheckedField*>(orgRows[13])->entry().set_text("PL");
    click(page.organizationPage().registerButton());
    ASSERT_EQ(organizations.size(), 1u);
    EXPECT_EQ(organizations[0].country, "PL");
    EXPECT_EQ(router->location(), "/account-activation");  // the customer type, whatever was registered
    window.remove();
}

}  // namespace

#include "pyrane/module/chat/chat_frame.hpp"
#include "services/recording_client.hpp"

namespace {

std::string frame(std::string stream, std::optional<std::string> text, std::string id = "r1") {
    // By default the frames share the id "r1", so pieces can be told apart only by their streamId.
    // The last line of the record is the text, which is JSON null when none is given.
    client::Json j = {{"id", id}, {"type", "t"}, {"authorId", "bot"}, {"createAt", "2024-01-02T03:04:05Z"}, {"streamId", stream}};
    j["text"] = text ? client::Json(*text) : client::Json(nullptr);
    return j.dump();
}

TEST(ChatModelTest, StreamedPiecesAssembleInTheirBubbles) {
    using module::chat::ChatFrameModel;
    ChatFrameModel chat("user1");
    // An empty first piece already opens the bubble, and a bubble without text shows "Thinking"
    // until the first real piece comes.
    chat.handleIncoming(frame("s1", ""));
    ASSERT_EQ(chat.messages().size(), 1u);
    EXPECT_EQ(chat.shownText(chat.messages()[0]), "Thinking");
    chat.handleIncoming(frame("s1", "Hello"));
    chat.handleIncoming(frame("s1", " there\n"));
    // A piece of another stream lands in the middle of s1. It opens a second bubble, and the s1
    // pieces after it still go to the first.
    chat.handleIncoming(frame("s2", "Other"));
    // The text so far ends in one line break and this piece starts with two; the three are reduced
    // to two in the result. The piece of spaces after it adds nothing.
    chat.handleIncoming(frame("s1", "\n\nNext\n\n"));
    chat.handleIncoming(frame("s1", "   "));
    ASSERT_EQ(chat.messages().size(), 2u);
    EXPECT_EQ(chat.shownText(chat.messages()[0]), "Hello there\n\nNext\n\n");
    EXPECT_EQ(chat.shownText(chat.messages()[1]), "Other");
    // Frames that are no JSON object are ignored; a record missing a key is an error for the caller.
    chat.handleIncoming("[1,2]");
    chat.handleIncoming("plain text");
    chat.handleIncoming("{broken");
    EXPECT_EQ(chat.messages().size(), 2u);
    EXPECT_THROW(chat.handleIncoming(R"({"id":"x"})"), model::DecodeError);
    chat.addOwn("hi", model::DateTime{}, "42");
    EXPECT_EQ(chat.authorName(chat.messages().back().authorId), "You");
    EXPECT_EQ(chat.authorName("bot"), "Assistant");
    // With no user id known, an author with an empty id must not be taken for the user, although
    // the two strings are equal.
    EXPECT_EQ(ChatFrameModel("").authorName(""), "Assistant");

    EXPECT_TRUE(module::chat::aiChatUsesDrawer(599));
    EXPECT_FALSE(module::chat::aiChatUsesDrawer(600));
    module::chat::AiChatGreeting greeting;
    // Blanks alone do not count as input, so the greeting stays. It hides at the first real
    // character and comes back when the field is emptied, but after sent() an empty field no
    // longer brings it back.
    greeting.inputChanged(" ");
    EXPECT_TRUE(greeting.shown());
    greeting.inputChanged("a");
    EXPECT_FALSE(greeting.shown());
    greeting.inputChanged("");
    EXPECT_TRUE(greeting.shown());
    greeting.sent();
    greeting.inputChanged("");
    EXPECT_FALSE(greeting.shown());
}

TEST_F(PageTest, TheChatPageSendsAndShowsTheStreamedReply) {
    fake::Server server;
    // The reply has an empty opening piece, two pieces of text, a record without its required keys
    // and a last piece. The "!" after the bad record shows that one undecodable frame does not end
    // the stream.
    server.onChat = [](fake::Socket&, const std::string& text) {
        return std::vector<std::string>{frame("s1", ""), frame("s1", "Echo: "), frame("s1", text), R"({"id":"bad"})",
                                        frame("s1", "!")};
    };
    auto http = std::make_shared<fake::RecordingClient>();
    http->host = server.base();
    auto chat = std::make_shared<service::DefaultChatService>(http);
    int uncaught = 0;
    // The bad frame's error ends up in this hook. The comma expression counts it and returns true.
    // The hook refers to the local counter, so it has to be taken down before the test returns.
    core::errorHooks().onUncaughtError = [&](std::exception_ptr, const std::string&) { return ++uncaught, true; };
    module::chat::ChatFrame page(root, "0", chat, []() -> core::Task<std::optional<std::string>> { co_return "user1"; });
    show(page);
    page.input().set_text("ping");
    click(page.sendButton());
    // The size is tested first, since the bubbles appear one at a time and index 1 does not exist
    // before the reply. Waiting for the final "!" means that the bad frame has been handled by
    // then as well.
    ASSERT_TRUE(pumpUntil([&] { return page.shownBubbles().size() == 2 && page.shownBubbles()[1] == "Assistant: Echo: ping!"; }));
    EXPECT_EQ(page.shownBubbles()[0], "You: ping");
    EXPECT_EQ(uncaught, 1);
    EXPECT_EQ(server.sockets.at(0).path, "/api/v1/chat/assistant/0");
    core::errorHooks().onUncaughtError = nullptr;
    window.remove();

    // Never put into a window: without a user the frame must settle on its no-data state from the
    // pumping alone.
    module::chat::ChatFrame signedOut(root, "0", chat, []() -> core::Task<std::optional<std::string>> { co_return std::nullopt; });
    pump();
    EXPECT_TRUE(signedOut.showsNoData());
}

}  // namespace

#include "pyrane/ui/view/account/account.hpp"

namespace {

TEST(AccountModelTest, NavigationButtonWidths) {
    // At 900 the width follows the label: 8 letters times 7.8 plus 80 is 142.4. At 700 the button
    // shrinks to 64 without a label, and at 1000 it has a fixed 200.
    EXPECT_DOUBLE_EQ(ui::profileNavButtonWidth(900, "Settings"), 8 * 7.8 + 80);
    EXPECT_EQ(ui::profileNavButtonWidth(700, "Settings"), 64);
    EXPECT_EQ(ui::profileNavButtonWidth(1000, "Settings"), 200);
    EXPECT_TRUE(ui::profileNavButtonShowsLabel(900));
    EXPECT_FALSE(ui::profileNavButtonShowsLabel(700));
    model::UserAttributes me{"u1", model::AccountType::customer, "A", "B", std::nullopt};
    // No id in the address means the signed-in user's own page, and so does naming one's own id.
    EXPECT_TRUE(ui::isOwnProfile(std::nullopt, me));
    EXPECT_TRUE(ui::isOwnProfile(std::string("u1"), me));
    EXPECT_FALSE(ui::isOwnProfile(std::string("u2"), me));
}

// A small PNG of one colour, as a server would send it.
std::string pngOf(int w, int h) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(0.8, 0.1, 0.1);
    cr->paint();
    std::string bytes;
    // Cairo delivers the file in chunks, so each call appends to the string. Any status other than
    // success would stop the writing.
    surface->write_to_png_stream([&](const unsigned char* data, unsigned int length) {
        bytes.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    });
    return bytes;
}

TEST_F(PageTest, AccountPageOwnAndOtherProfiles) {
    bool loggedOut = false;
    std::vector<std::string> looked, fetched;
    auto sources = [&](bool signedIn) {
        ui::AccountSources s;
        // signedIn is copied because it is a parameter of the factory and is gone once that
        // returns; the other callbacks may refer to the test's own locals. A coroutine lambda
        // reads its captures from the lambda object, so the stored function must outlive a
        // suspended call.
        s.user = [signedIn]() -> core::Task<std::optional<model::UserAttributes>> {
            if (!signedIn) co_return std::nullopt;
            co_return model::UserAttributes{"u1", model::AccountType::customer, "Ada", "Nowak", std::nullopt};
        };
        s.profile = [&](std::string id) -> core::Task<std::optional<ui::AccountProfile>> {
            looked.push_back(id);
            if (id == "u1") co_return ui::AccountProfile{"Ada Nowak", "Hi", "pic-u1"};
            co_return ui::AccountProfile{"Eve Kos", "Hi", std::nullopt};
        };
        s.ownOffers = []() -> core::Task<std::vector<model::Offer>> {
            model::Offer o;
            o.id = "o1";
            o.title = "Mine";
            model::Offer pictured = o;
            // Three pictures, of which only the first may be fetched as the thumbnail; the other
            // offer has no media and must get no thumbnail.
            pictured.media = model::TextSet{"m1", "m2", "m3"};
            co_return std::vector<model::Offer>{o, pictured};
        };
        s.picture = [&](std::string source) -> core::Task<std::string> {
            fetched.push_back(source);
            co_return pngOf(40, 20);
        };
        s.logout = [&] { loggedOut = true; };
        return s;
    };
    ui::AccountView own(root, model::AccountType::customer, std::nullopt, sources(true));
    show(own);
    EXPECT_TRUE(own.showsNavBar());
    EXPECT_EQ(own.name().get_text(), "Ada Nowak");
    EXPECT_EQ(own.offerCards(), 2);
    EXPECT_EQ(own.offersTitle().get_text(), "offers");
    // The record's picture, and the first picture of an offer that has any.
    // Pictures decode on a worker: wait for both to settle.
    auto settled = [](Gtk::Widget* w) {
        // The cast also yields null for a null pointer and for a placeholder image, and both count
        // as not settled yet.
        auto* image = dynamic_cast<ui::AppNetworkImage*>(w);
        return image && image->state() != ui::AppNetworkImage::State::loading;
    };
    pumpUntil([&] { return settled(own.picture()) && settled(own.cards()[1]->thumbnail()); });
    pump();
    auto* picture = dynamic_cast<ui::AppNetworkImage*>(own.picture());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->state(), ui::AppNetworkImage::State::shown);
    EXPECT_EQ(own.cards()[0]->thumbnail(), nullptr);
    ASSERT_NE(own.cards()[1]->thumbnail(), nullptr);
    EXPECT_EQ(own.cards()[1]->thumbnail()->state(), ui::AppNetworkImage::State::shown);
    // The order and the count both matter: the profile's picture, then "m1". Neither "m2" nor "m3"
    // is asked for.
    EXPECT_EQ(fetched, (std::vector<std::string>{"pic-u1", "m1"}));
    own.layoutFor(900);
    EXPECT_EQ(own.navButtons()[1]->get_label(), "Settings");
    int w, h;
    own.navButtons()[1]->get_size_request(w, h);
    // The computed 142.4 is cut to whole pixels for the size request.
    EXPECT_EQ(w, 142);
    own.layoutFor(700);
    own.navButtons()[1]->get_size_request(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(own.navButtons()[1]->get_label(), "");
    // The third button logs out: it calls the callback and then the location is "/".
    own.navButtons()[2]->clicked();
    EXPECT_TRUE(loggedOut);
    EXPECT_EQ(router->location(), "/");
    window.remove();

    ui::AccountView other(root, model::AccountType::customer, std::string("u2"), sources(true));
    show(other);
    EXPECT_FALSE(other.showsNavBar());
    EXPECT_EQ(other.name().get_text(), "Eve Kos");
    EXPECT_NE(dynamic_cast<Gtk::Image*>(other.picture()), nullptr);  // no address: the placeholder
    EXPECT_EQ(looked.back(), "u2");
    window.remove();

    ui::AccountView signedOut(root, model::AccountType::customer, std::nullopt, sources(false));
    show(signedOut);
    EXPECT_FALSE(signedOut.showsNavBar());
    EXPECT_EQ(signedOut.name().get_text(), "");
    window.remove();
}

// Offer cards that came before the page had its width (once in a while on a real load) are laid
// out again when it comes: the thumbnail fits the width, decoded anew, and the row form spreads.
TEST_F(PageTest, AccountCardsMadeBeforeThePageHadItsWidthFollowIt) {
    ui::AccountSources s;
    s.user = []() -> core::Task<std::optional<model::UserAttributes>> {
        co_return model::UserAttributes{"u1", model::AccountType::customer, "Ada", "Nowak", std::nullopt};
    };
    s.profile = [](std::string) -> core::Task<std::optional<ui::AccountProfile>> {
        co_return ui::AccountProfile{"Eve Kos", std::nullopt, std::nullopt};
    };
    s.ownOffers = []() -> core::Task<std::vector<model::Offer>> {
        model::Offer o;
        o.id = "o1";
        o.title = "Mine";
        o.media = model::TextSet{"m1"};
        co_return std::vector<model::Offer>{o};
    };
    s.picture = [](std::string) -> core::Task<std::string> { co_return pngOf(300, 300); };
    ui::AccountView page(root, model::AccountType::customer, std::string("u2"), s);
    // The source coroutines never suspend, so the card is already there when the constructor
    // returns, with no pumping in between.
    ASSERT_EQ(page.cards().size(), 1u);  // made before any width
    // References kept through all the layouts below, so layoutFor has to change the same card and
    // thumbnail in place. Rebuilding them would leave these dangling.
    auto& card = *page.cards()[0];
    ASSERT_NE(card.thumbnail(), nullptr);
    auto& thumbnail = *card.thumbnail();
    show(page);
    ASSERT_TRUE(pumpUntil([&] { return thumbnail.state() != ui::AppNetworkImage::State::loading; }));
    EXPECT_EQ(thumbnail.state(), ui::AppNetworkImage::State::shown);
    auto pictureWidth = [&] {
        // The natural width of the inner image follows its decoded picture, not the size request
        // on the widget around it, so it shows when the new decoding has arrived.
        int minimum = 0, natural = 0;
        const_cast<Gtk::Image&>(thumbnail.image()).get_preferred_width(minimum, natural);
        return natural;
    };
    struct Case {
        double width;
        int size;
        bool spread;
    };
    // Wide, narrow and wide again: the way back from 109 to 200 pixels shows that the thumbnail is
    // decoded anew for the larger size.
    for (const Case& c : std::vector<Case>{{1100, 200, true}, {600, 109, false}, {1100, 200, true}}) {
        page.layoutFor(c.width);
        int w = 0, h = 0;
        thumbnail.get_size_request(w, h);
        // The size request and the row form change within layoutFor and are checked without
        // pumping. The picture itself comes later, hence the wait at the end of the loop.
        EXPECT_EQ(w, c.size) << c.width;
        EXPECT_EQ(h, c.size) << c.width;
        EXPECT_EQ(card.spread(), c.spread) << c.width;
        EXPECT_TRUE(pumpUntil([&] { return pictureWidth() == c.size; })) << c.width << ": " << pictureWidth();
    }
    window.remove();
}

}  // namespace

#include "pyrane/platform/localization.hpp"
#include "pyrane/platform/preferences.hpp"

namespace {

TEST(FrameworkTextsTest, TheApplicationsCatalogueComesFirst) {
    // No PageTest here, so the test installs a loop of its own for the coroutines of the
    // localization.
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    struct Loader : platform::AssetLoader {
        core::Task<std::optional<platform::Catalogue>> load(std::string, platform::Locale) override {
            // Answers with the same single text whatever locale is asked for, so every other key
            // has to come from somewhere else.
            co_return platform::Catalogue{{"sign-in", "log on"}};
        }
    };
    char tmpl[] = "/tmp/pyrane-texts-XXXXXX";
    std::filesystem::path dir = g_mkdtemp(tmpl);
    auto store = *platform::PreferencesStore::open(dir / "preferences.json");
    platform::Localization layer({{{"en", "US"}, {"pl", "PL"}}, {"en", "US"}, "i18n", std::make_shared<Loader>()}, store);
    auto init = layer.init(platform::Locale{"pl", "PL"});
    ASSERT_TRUE(vloop.runUntil([&] { return init.done(); }));
    // Three steps of the lookup: the application's text wins, a key it lacks comes from the
    // framework's Polish texts, and a key known to neither is returned as it is.
    EXPECT_EQ(layer.tr("sign-in"), "log on");
    EXPECT_EQ(layer.tr("remember-me"), "zapamiętaj mnie");
    EXPECT_EQ(layer.tr("no-such-key"), "no-such-key");
    std::filesystem::remove_all(dir);
}

}  // namespace

#include "pyrane/ui/view/legal.hpp"

namespace {

TEST_F(PageTest, LegalTextIsShownAsSent) {
    // As Pango markup the tags would vanish from the text and the bare ampersand would be an
    // error, so getting the same string back proves that it is shown as plain text.
    ui::LegalView page(root, []() -> core::Task<std::string> { co_return "<b>Terms</b> & more"; });
    show(page);
    EXPECT_EQ(page.shownText(), "<b>Terms</b> & more");
    window.remove();
    ui::LegalView empty(root, []() -> core::Task<std::string> { co_return ""; });
    show(empty);
    EXPECT_EQ(empty.shownText(), "");
    window.remove();
}

}  // namespace

#include "pyrane/ui/feedback.hpp"

namespace {

TEST_F(PageTest, FeedbackPanelDrawsOnASnapshotAndHandsBackPng) {
    Gtk::Overlay overlay;
    Gtk::DrawingArea screen;
    // One flat colour under the panel, so that a pixel of the finished picture can be assigned to
    // the snapshot or to the pen.
    screen.signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
        cr->set_source_rgb(0, 0, 1);
        cr->paint();
        return true;
    });
    ui::FeedbackPanel panel;
    overlay.add(screen);
    overlay.add_overlay(panel);
    // Replaces the fixture's default size, which works only as long as the window has not been
    // shown.
    window.set_default_size(400, 300);
    show(overlay);
    std::optional<service::Feedback> sent;
    panel.open(overlay, [&](service::Feedback f) { sent = std::move(f); });
    pump();
    // On a busy machine the X server may map the canvas a little later.
    for (int wait = 0; wait < 200 && !panel.canvas().get_mapped(); ++wait) {
        g_usleep(10000);
        pump();
    }
    ASSERT_TRUE(panel.isOpen());
    ASSERT_TRUE(panel.canvas().get_mapped());
    // A drag with the pointer draws one stroke.
    GdkWindow* target = panel.canvas().get_window()->gobj();
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    Gdk::Rectangle alloc(0, 0, 0, 0);  // the canvas has a window of its own
    auto send = [&](GdkEventType type, double x, double y) {
        GdkEvent* e = gdk_event_new(type);
        // GdkEvent is a union, so the fields filled in must be those of the event's type. The
        // motion also carries the button mask, which marks it as a drag and not as plain hovering.
        if (type == GDK_MOTION_NOTIFY) {
            e->motion.window = GDK_WINDOW(g_object_ref(target));
            e->motion.x = x + alloc.get_x();
            e->motion.y = y + alloc.get_y();
            e->motion.state = GDK_BUTTON1_MASK;
            e->motion.send_event = TRUE;
        } else {
            e->button.window = GDK_WINDOW(g_object_ref(target));
            e->button.button = 1;
            e->button.x = x + alloc.get_x();
            e->button.y = y + alloc.get_y();
            e->button.send_event = TRUE;
        }
        gdk_event_set_device(e, gdk_seat_get_pointer(seat));
        // Handed straight to the canvas, unlike in click, where gtk_main_do_event works out the
        // receiver from the window and the grabs.
        gtk_widget_event(GTK_WIDGET(panel.canvas().gobj()), e);
        gdk_event_free(e);
    };
    // Under heavy load the canvas may not take the first synthetic drag yet; the drag is sent
    // again until one stroke lands (the stroke check below is unchanged).
    for (int attempt = 0; attempt < 50 && panel.sketch().strokes().empty(); ++attempt) {
        if (attempt) g_usleep(20000);
        send(GDK_BUTTON_PRESS, 10, 10);
        send(GDK_MOTION_NOTIFY, 60, 10);
        send(GDK_BUTTON_RELEASE, 60, 10);
        pump();
    }
    ASSERT_EQ(panel.sketch().strokes().size(), 1u);
    EXPECT_GE(panel.sketch().strokes()[0].size(), 2u);
    panel.text().set_text("the timeline froze");
    panel.submitButton().clicked();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->text, "the timeline froze");
    ASSERT_GT(sent->screenshotPng.size(), 8u);
    // A PNG file starts with an eight-byte signature whose second to fourth bytes spell "PNG".
    EXPECT_EQ(sent->screenshotPng.substr(1, 3), "PNG");
    std::size_t offset = 0;
    auto png = Cairo::ImageSurface::create_from_png_stream([&](unsigned char* data, unsigned int length) {
        // Cairo asks for the bytes piece by piece. A request beyond the end is answered with a
        // read error, so a cut-off picture does not lead to reading outside the string.
        if (offset + length > sent->screenshotPng.size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, sent->screenshotPng.data() + offset, length);
        offset += length;
        return CAIRO_STATUS_SUCCESS;
    });
    EXPECT_EQ(png->get_width(), overlay.get_allocated_width());
    // Blue from the snapshot away from the stroke, the pen's red on it (ARGB32 little-endian: B, G, R, A).
    auto pixel = [&](int x, int y) { return png->get_data() + y * png->get_stride() + x * 4; };
    auto p = panel.sketch().strokes()[0][0];
    // The stroke runs 50 pixels to the right from its first point, so 20 pixels along is well
    // inside it. Byte 2 is red; the corner pixel on the next line is tested on byte 0, blue.
    EXPECT_GT(pixel(int(p.x) + 20, int(p.y))[2], 200);
    EXPECT_GT(pixel(png->get_width() - 2, png->get_height() - 2)[0], 200);
    panel.close();
    EXPECT_FALSE(panel.isOpen());
    window.remove();
}

}  // namespace

#include "pyrane/ui/view/settings/settings.hpp"

namespace {

// The widget's own pixels, as BGRA bytes of an image surface.
struct Snapshot {
    Cairo::RefPtr<Cairo::ImageSurface> surface;
    explicit Snapshot(Gtk::Widget& w) {
        surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w.get_allocated_width(), w.get_allocated_height());
        auto cr = Cairo::Context::create(surface);
        // Draws the widget into a surface in memory, so the pixels do not depend on what covers
        // the window. It needs an allocation, so the widget must have been shown and laid out
        // before.
        gtk_widget_draw(GTK_WIDGET(w.gobj()), cr->cobj());
        // Cairo may hold back drawing; the surface has to be flushed before its bytes are read
        // directly.
        surface->flush();
    }
    std::uint32_t rgb(int x, int y) const {
        const unsigned char* p = surface->get_data() + y * surface->get_stride() + x * 4;
        // Packs the bytes B, G, R into 0xRRGGBB, so that the expected colours can be written in
        // the usual notation. Alpha is left out.
        return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    }
};

TEST_F(PageTest, ThemeSwitchStartsFromTheStoredModeAndStoresEachFlip) {
    struct Case {
        ui::ThemeMode stored;
        bool on;
    };
    for (const Case& c : {Case{ui::ThemeMode::light, false}, Case{ui::ThemeMode::dark, true},
                          Case{ui::ThemeMode::system, false}}) {
        int reads = 0;
        std::vector<bool> stored;
        ui::ChangeThemeButton button(
            root,
            [&]() -> core::Task<ui::ThemeMode> {
                ++reads;
                co_return c.stored;
            },
            [&](const core::Context&, bool dark) -> core::Task<void> {
                stored.push_back(dark);
                co_return;
            });
        // Keeps the button at its own width instead of being stretched over the window, as the
        // sample points are counted from its edges.
        button.set_halign(Gtk::ALIGN_CENTER);
        Gtk::Window own;  // a window of its own per case, so every switch is laid out afresh
        own.add(button);
        own.show_all();
        pump();
        ASSERT_GT(button.get_allocated_width(), 20);
        EXPECT_EQ(button.get_active(), c.on) << ui::themeModeName(c.stored);
        EXPECT_EQ(reads, 1);
        EXPECT_TRUE(stored.empty());  // setting the first position stores nothing

        // Track and outline: light grey inside a black line when off, very dark inside white when on.
        for (bool on : {button.get_active(), !button.get_active()}) {
            if (button.get_active() != on) button.set_active(on);
            pump();
            own.check_resize();  // the flip asks for a new layout; draw only after it
            Snapshot shot(button);
            int h = button.get_allocated_height(), w = button.get_allocated_width();
            // Inside the track, on the side the thumb has left.
            int x = on ? 8 : w - 9;
            EXPECT_EQ(shot.rgb(x, h / 2), on ? 0x1c1c1cu : 0xd6d6d6u) << on;
            EXPECT_EQ(shot.rgb(w / 2, 0), on ? 0xffffffu : 0x000000u) << on;
        }
        // One flip, one write, holding the new position: starting from light, which is off, the
        // list is {true}.
        EXPECT_EQ(stored, std::vector<bool>{!c.on});
        own.remove();
    }
}

}  // namespace

#include "pyrane/module/chat/ai_chat.hpp"

namespace {

TEST(AiChatLayoutTest, GreetingBandInputAndList) {
    struct Case {
        double w, h;
        bool sent;
        module::chat::AiChatLayout want;
    };
    // The first wanted number is 80 percent of the width: 800 of 1000 and 960 of 1200. The last
    // two cases differ only in the message being sent, which turns the list on and the remaining
    // distances to 0.
    for (const Case& c : {Case{1000, 800, false, {800, 320, 0, 220, false}},
                          Case{1200, 800, false, {960, 320, 256, 220, false}},
                          Case{1200, 800, true, {960, 0, 0, 0, true}}}) {
        auto l = module::chat::aiChatLayout(c.w, c.h, c.sent);
        EXPECT_DOUBLE_EQ(l.inputWidth, c.want.inputWidth) << c.w << c.sent;
        EXPECT_DOUBLE_EQ(l.inputBottom, c.want.inputBottom) << c.w << c.sent;
        EXPECT_DOUBLE_EQ(l.sideSpace, c.want.sideSpace) << c.w << c.sent;
        EXPECT_DOUBLE_EQ(l.greetingBottom, c.want.greetingBottom) << c.w << c.sent;
        EXPECT_EQ(l.listShown, c.want.listShown) << c.w << c.sent;
    }
}

TEST_F(PageTest, AssistantFrameRailDrawerAndNotice) {
    module::chat::AiChatOverlay frame(
        root, []() -> core::Task<std::optional<module::chat::AiChatProfile>> {
            co_return module::chat::AiChatProfile{"Ada Nowak", "pic"};
        },
        [](std::string) -> core::Task<std::string> { co_return pngOf(32, 32); });
    show(frame.widget());
    // Both sides of the limit, ending at 600, so the rest of the test starts with the rail and not
    // the drawer button.
    for (int width : {599, 600}) {
        frame.layoutFor(width);
        EXPECT_EQ(frame.usesDrawer(), width < 600) << width;
        EXPECT_EQ(frame.drawerButton().get_visible(), width < 600) << width;
    }
    EXPECT_EQ(frame.railWidth(), 56);
    click(frame.rail()->menuButton());
    EXPECT_TRUE(frame.expanded());
    // The rail widens over 250 ms; its entries turn expanded once it is wider than 200 px.
    vloop.advance(std::chrono::milliseconds(112));
    EXPECT_GT(frame.railWidth(), 56);
    EXPECT_LT(frame.railWidth(), 200);
    EXPECT_FALSE(frame.railShowsExpanded());
    vloop.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(frame.railWidth(), 256);
    EXPECT_TRUE(frame.railShowsExpanded());
    // A tile's press shows "test" for four seconds.
    click(frame.rail()->tile("support"));
    EXPECT_TRUE(frame.notice().get_visible());
    EXPECT_EQ(frame.notice().get_text(), "test");
    // 3900 ms is just short of the four seconds and the 200 after it make 4100, so the pair pins
    // the duration from both sides.
    vloop.advance(std::chrono::milliseconds(3900));
    EXPECT_TRUE(frame.notice().get_visible());
    vloop.advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(frame.notice().get_visible());
    // The drawer holds the signed-in user's row; its menu button collapses the rail and closes it.
    frame.openDrawer();
    pump();
    // The picture is decoded off the loop, so virtual time alone cannot finish it. The cast also
    // covers the time in which the row still shows some other widget.
    pumpUntil([&] {
        auto* p = dynamic_cast<ui::AppNetworkImage*>(frame.drawer()->profilePicture());
        return p && p->state() != ui::AppNetworkImage::State::loading;
    });
    EXPECT_EQ(frame.drawer()->profile().get_text(), "Ada Nowak");
    auto* picture = dynamic_cast<ui::AppNetworkImage*>(frame.drawer()->profilePicture());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->state(), ui::AppNetworkImage::State::shown);
    frame.drawer()->menuButton().clicked();
    pump();
    // Longer than the 250 ms of the animation, so the rail is back at its collapsed width of 56
    // when it is read.
    vloop.advance(std::chrono::milliseconds(300));
    EXPECT_FALSE(frame.drawerOpen());
    EXPECT_EQ(frame.railWidth(), 56);
    window.remove();
}

TEST_F(PageTest, AssistantPageGreetingInputAndSend) {
    module::chat::AiChatView page(root);
    show(page);
    auto& input = page.input();
    EXPECT_EQ(input.model().get_active_id(), "gpt-4");
    // Blanks alone count as empty: the button stays insensitive and the greeting stays. Around
    // real text they do no harm, as " hi " shows.
    input.text().get_buffer()->set_text("   ");
    EXPECT_FALSE(input.sendButton().get_sensitive());
    EXPECT_TRUE(page.greeting().get_visible());
    input.text().get_buffer()->set_text(" hi ");
    EXPECT_TRUE(input.sendButton().get_sensitive());
    EXPECT_FALSE(page.greeting().get_visible());
    input.text().get_buffer()->set_text("");
    EXPECT_TRUE(page.greeting().get_visible());  // nothing sent yet: the greeting returns
    input.text().get_buffer()->set_text("hello");
    click(input.sendButton());
    EXPECT_TRUE(page.state().messageSent());
    // Sending empties the field, which in turn disables the button again.
    EXPECT_EQ(input.trimmedText(), "");
    EXPECT_FALSE(input.sendButton().get_sensitive());
    EXPECT_TRUE(page.messageList().get_visible());
    // Typing and clearing once more, as before sending, but this time the greeting must stay
    // hidden because the conversation has begun.
    input.text().get_buffer()->set_text("x");
    input.text().get_buffer()->set_text("");
    EXPECT_FALSE(page.greeting().get_visible());
    window.remove();
}

TEST_F(PageTest, PicturesFromAddressesOrAssetsAndTheOfferCardsLayout) {
    EXPECT_EQ(ui::pictureUrl("https://cdn.example/p.png", "http://127.0.0.1:8084"), "https://cdn.example/p.png");
    EXPECT_EQ(ui::pictureUrl("a1b2", "http://127.0.0.1:8084"), "http://127.0.0.1:8084/api/v1/assets/a1b2");
    // Anything that is not a full address is encoded as one path segment: "/" becomes %2F, "?" %3F
    // and "=" %3D. A name therefore cannot climb out of the assets path or add a query.
    EXPECT_EQ(ui::pictureUrl("../users/7?x=1", "http://127.0.0.1:8084"),
              "http://127.0.0.1:8084/api/v1/assets/..%2Fusers%2F7%3Fx%3D1");
    struct Case {
        std::function<std::string()> bytes;
        ui::AppNetworkImage::State state;
    };
    // One good picture and two ways to fail: bytes that do not decode and a fetch that throws.
    // Both failures end in the same state, and neither may leave the image loading.
    for (const auto& c : {Case{[] { return pngOf(300, 600); }, ui::AppNetworkImage::State::shown},
                          Case{[] { return std::string("not a picture"); }, ui::AppNetworkImage::State::failed},
                          Case{[]() -> std::string { throw std::runtime_error("404"); }, ui::AppNetworkImage::State::failed}}) {
        ui::AppNetworkImage image(root, "x", 100, [&](std::string) -> core::Task<std::string> { co_return c.bytes(); });
        pumpUntil([&] { return image.state() != ui::AppNetworkImage::State::loading; });
        EXPECT_EQ(image.state(), c.state);
        if (c.state == ui::AppNetworkImage::State::shown) {
            // Fitted to the width and cut to a square.
            EXPECT_EQ(image.image().get_pixbuf()->get_width(), 100);
            EXPECT_EQ(image.image().get_pixbuf()->get_height(), 100);
        }
    }
    model::Offer offer;
    offer.id = "o1";
    offer.title = "Bike";
    // The spread form needs both a width and the right kind: 700 is enough for a row and 680 is
    // not, while a tile stays unspread even at 700.
    for (auto [tile, width, spread] : {std::tuple{false, 700.0, true}, std::tuple{true, 700.0, false},
                                       std::tuple{false, 680.0, false}}) {
        ui::OfferEntryWidget card(root, offer, tile, width);
        EXPECT_EQ(card.spread(), spread) << tile << width;
        EXPECT_EQ(card.thumbnail(), nullptr);  // no media, no thumbnail
    }
}

}  // namespace
