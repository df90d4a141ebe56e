/*
 * Checks route locations and matching, the window's chrome decisions and the whole launch sequence
 * on real GTK widgets. Pure functions are called directly, while LaunchTest installs fake plugins,
 * launches the app with a temporary preferences file and then moves around with the router. Two
 * loops have to be driven: the virtual event loop for tasks and navigation, and the GTK main loop,
 * through pump, for layout. The fakes append to the shared list g_steps, so the order of the
 * launch steps can be compared as a whole; it is cleared before each launch test.
 */
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pyrane/launch/launcher.hpp"
#include "pyrane/platform/plugins.hpp"
#include "pyrane/platform/preferences.hpp"
#include "pyrane/platform/registry.hpp"
#include "pyrane/routing/routes.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/module/management/management_overlay.hpp"
#include "pyrane/ui/app.hpp"
#include "pyrane/ui/pages.hpp"
#include "pyrane/ui/shells.hpp"

using namespace pyrane;
namespace fs = std::filesystem;

TEST(Routes, TypedLocations) {
    using namespace routing;
    struct Case {
        std::string built, expected;
    };
    // A login route left at its defaults writes no account type, while a profile route always
    // spells it out, even for a customer.
    LoginRoute operatorLogin;
    operatorLogin.accountType = AccountType::operator_;
    operatorLogin.email = "x";
    LoginRoute emailLogin;
    emailLogin.email = "a b@c.d";
    ProfileRoute profile;
    ProfileRoute operatorProfile;
    operatorProfile.id = "7";
    operatorProfile.accountType = AccountType::operator_;
    ForgotPasswordRoute forgot;
    forgot.accountType = AccountType::operator_;
    // Path parts and query values are encoded differently: a space becomes %20 in a path but + in
    // a query. A slash inside a path value becomes %2F, so it cannot split the segment, and ż
    // becomes its two UTF-8 bytes, %C5%BC. Query values keep a fixed order, and unset ones are
    // left out.
    for (const Case& c : std::vector<Case>{
             {LoginRoute{}.location(), "/login"},
             {operatorLogin.location(), "/login?account-type=operator&email=x"},
             {emailLogin.location(), "/login?email=a+b%40c.d"},
             {profile.location(), "/profile?account-type=customer"},
             {operatorProfile.location(), "/profile?id=7&account-type=operator"},
             {forgot.location(), "/forgot-password?account-type=operator"},
             {AccountActivationRoute{}.location(), "/account-activation"},
             {OffersRoute{{}, "a/b"}.location(), "/offers/a%2Fb"},
             {OffersRoute{{}, "x y"}.location(), "/offers/x%20y"},
             {PublishOfferRoute{{}, "job/x", "1 2"}.location(), "/create/offer/publish/job%2Fx/1%202"},
             {UpdateOfferRoute{{}, "ż"}.location(), "/update/offer/%C5%BC"},
             {ChatRoute{{}, "support", "0"}.location(), "/chat/support/0"},
             {HomeRoute{}.location(), "/"},
         })
        EXPECT_EQ(c.built, c.expected);
}

TEST(Routes, MatchingTable) {
    // The task is finished as soon as it is returned, so result() needs no loop here. auto keeps a
    // value of its own, so the tree does not depend on the temporary router.
    auto tree = routing::router({}).result()->routes();
    struct Case {
        std::string location;
        bool matches;
        std::map<std::string, std::string> params;
        std::size_t shells;
    };
    // The path is split before it is decoded, so /offers/a%2Fb is one parameter with the value
    // "a/b". A known beginning is not enough: /offers without an id and /settings/nowhere match
    // nothing.
    for (const Case& c : std::vector<Case>{
             {"/", true, {}, 3},
             {"/offers/a%2Fb", true, {{"id", "a/b"}}, 3},
             {"/settings/language", true, {}, 3},
             {"/create/offer/publish/job/42", true, {{"type", "job"}, {"intentId", "42"}}, 3},
             {"/chat/support/0", true, {{"type", "support"}, {"id", "0"}}, 3},
             {"/management/dashboard", true, {}, 3},
             {"/ai-chat/chat", true, {}, 3},
             {"/nowhere", false, {}, 0},
             {"/offers", false, {}, 0},
             {"/settings/nowhere", false, {}, 0},
         }) {
        auto m = routing::match(tree, c.location);
        ASSERT_EQ(m.has_value(), c.matches) << c.location;
        // Rows that expect no match have nothing more to compare; their shell count of 0 is not
        // looked at.
        if (!m) continue;
        EXPECT_EQ(m->state.pathParameters, c.params) << c.location;
        EXPECT_EQ(m->shells.size(), c.shells) << c.location;
    }
    // An unknown account type reads as customer here, and + in the query decodes to a space.
    auto login = routing::match(tree, "/login?account-type=admin&email=a+b%40c");
    ASSERT_TRUE(login);
    EXPECT_EQ(routing::accountTypeOrCustomer(login->state), routing::AccountType::customer);
    EXPECT_EQ(login->state.queryParameters.at("email"), "a b@c");
    auto op = routing::match(tree, "/login?account-type=operator");
    EXPECT_EQ(routing::accountTypeOrCustomer(op->state), routing::AccountType::operator_);
}

TEST(Chrome, DrawerWidthsAndNavBarLayout) {
    // The drawer takes 85% of the width up to 450: 400 gives 340, 529 gives 449.65 just under the
    // cap, and 1920 would give 1632 and is capped. A width passed as second argument replaces the
    // result.
    EXPECT_DOUBLE_EQ(ui::baseDrawerWidth(400), 340);
    EXPECT_DOUBLE_EQ(ui::baseDrawerWidth(1920), 450);
    EXPECT_DOUBLE_EQ(ui::baseDrawerWidth(529), 449.65);
    EXPECT_DOUBLE_EQ(ui::baseDrawerWidth(1920, 200.0), 200);
    // 800 itself is still on the narrow side; spreading starts above it.
    EXPECT_FALSE(ui::navBarSpread(800));
    EXPECT_TRUE(ui::navBarSpread(801));
}

TEST(Chrome, FullScreenKeyDecisions) {
    // One object sees all the steps, so every row depends on those before it. A release is never
    // handled itself, but it lets the next press count again.
    ui::FullScreenKey key;
    struct Step {
        bool press;
        unsigned keyval, modifiers;
        bool handled;
    };
    // Control and Super turn the key down, while Shift and Mod1 do not matter. Releases may carry
    // other modifiers than the press, as after the Super row, and still end the hold.
    for (const Step& s : std::vector<Step>{{true, GDK_KEY_F12, 0, true},
                                           {true, GDK_KEY_F12, 0, false},  // held: repeats are ignored
                                           {false, GDK_KEY_F12, 0, false},
                                           {true, GDK_KEY_F12, GDK_CONTROL_MASK, false},
                                           {false, GDK_KEY_F12, GDK_CONTROL_MASK, false},
                                           {true, GDK_KEY_F12, GDK_SUPER_MASK, false},
                                           {false, GDK_KEY_F12, 0, false},
                                           {true, GDK_KEY_F12, GDK_SHIFT_MASK, true},
                                           {false, GDK_KEY_F12, 0, false},
                                           {true, GDK_KEY_F12, GDK_MOD1_MASK, true},
                                           {false, GDK_KEY_F12, 0, false},
                                           {true, GDK_KEY_F11, 0, false}})
        EXPECT_EQ(key.onKey(s.press, s.keyval, s.modifiers), s.handled);
}

namespace {

// Written by the fakes and by the registration callback in launch().
std::vector<std::string> g_steps;

// Remembers the full-screen state, so a caller that reads it and sets the opposite really toggles.
struct FakeWindowManager : platform::WindowManager {
    bool full = false;
    bool failInit = false;
    core::Task<void> ensureInitialized() override {
        // Logged before the possible throw, so the list shows that this step was reached even when
        // it fails.
        g_steps.push_back("window-manager");
        if (failInit) throw std::runtime_error("no window manager");
        co_return;
    }
    core::Task<bool> isFullScreen() override { co_return full; }
    core::Task<void> setFullScreen(bool on) override {
        g_steps.push_back(on ? "full-screen on" : "full-screen off");
        full = on;
        co_return;
    }
    core::Task<void> setPreventClose(bool) override { co_return; }
    core::Task<void> setTitleBarStyle(platform::TitleBarStyle, bool) override { co_return; }
    core::Task<void> setTitle(std::string) override { co_return; }
    core::Task<void> close() override { co_return; }
};

struct FakeSizing : platform::WindowSizing {
    core::Task<void> setWindowMinSize(int w, int h) override {
        g_steps.push_back("min-size " + std::to_string(w) + "x" + std::to_string(h));
        co_return;
    }
};

// Puts the app's root view into a real top-level window, which gives the tests true allocations
// and a GDK window for key events.
struct WindowBinding : platform::Binding {
    Gtk::Window win;
    void attachRootView(Gtk::Widget& root) override {
        g_steps.push_back("root-view");
        win.add(root);
        // A default size counts only when the window is first shown, so it is set before show_all.
        // The drawer test relies on the width of 1024.
        win.set_default_size(1024, 700);
        win.show_all();
    }
    Gtk::Window* window() override { return &win; }
};

struct LaunchTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    // Declared after vloop, which it refers to, and so destroyed before it.
    platform::DependencyRegistry registry{vloop};
    fs::path dir;
    // The fixture shares ownership with the plugin table, so tests can change or inspect the very
    // objects that the app uses.
    std::shared_ptr<FakeWindowManager> wm = std::make_shared<FakeWindowManager>();
    std::shared_ptr<WindowBinding> binding = std::make_shared<WindowBinding>();

    void SetUp() override {
        char tmpl[] = "/tmp/pyrane-ui-XXXXXX";
        dir = g_mkdtemp(tmpl);
        g_steps.clear();
        // The plugin table is process-wide. It is emptied first, so nothing set by an earlier test
        // remains, and then gets only what these tests need.
        platform::plugins() = {};
        platform::plugins().binding = binding;
        platform::plugins().windowManager = wm;
        platform::plugins().windowSizing = std::make_shared<FakeSizing>();
    }
    void TearDown() override {
        // Drops the table's references to this fixture's fakes before the next test fills it
        // again.
        platform::plugins() = {};
        fs::remove_all(dir);
    }
    // Layout runs on the frame clock, so a few rounds of the main loop are needed.
    static void pump() {
        for (int round = 0; round < 5; ++round) {
            while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
            // Sleeps in real time, 20 ms a round and so about 100 ms a call, because the frame
            // clock does not follow the virtual loop.
            g_usleep(20000);
        }
    }
    // Two editor pages under one shared shell. Each page uses its path as its title key, so a test
    // can read titleKey() to learn which page is showing.
    routing::Routes appRoutes() {
        auto page = [](const core::Context& ctx, const routing::RouteState& s) -> Gtk::Widget* {
            // A managed widget belongs to the container it is added to, so the raw pointer needs
            // no delete.
            return Gtk::manage(new ui::PendingView(ctx, s.path));
        };
        return {std::make_shared<routing::ShellRoute>(
            [](const core::Context& ctx, const routing::RouteState&) -> std::unique_ptr<routing::ShellView> {
                return std::make_unique<ui::PlainShell>(ctx, "editor");
            },
            routing::Routes{std::make_shared<routing::GoRoute>("/editor/edit", page),
                            std::make_shared<routing::GoRoute>("/editor/audio", page)})};
    }
    ui::App* launch() {
        launch::LaunchOptions options;
        options.routes = appRoutes();
        options.registerAppDependencies = [this]() -> core::Task<void> {
            g_steps.push_back("app-registrations");
            // The app's own registrations may rely on the preferences, so the store has to be
            // registered before this callback runs.
            EXPECT_TRUE(registry.isRegistered<platform::PreferencesStore>());
            co_return;
        };
        options.registry = &registry;
        options.preferencesFile = dir / "preferences.json";
        // There is no Austrian catalogue to choose, so the first test expects de_DE from this.
        options.systemLocale = platform::Locale{"de", "AT"};
        auto launching = launch::launch(std::move(options));
        // Finishes the launch tasks first; the pump after it lets GTK lay out the window they have
        // shown.
        EXPECT_TRUE(vloop.runUntil([&] { return launching.done(); }));
        pump();
        return launching.result();
    }
    // Matches by dynamic type, so a shell derived from T counts as well.
    template <class T>
    static bool hasShell(ui::App& app) {
        for (auto* s : app.routerView().shells())
            if (dynamic_cast<T*>(s)) return true;
        return false;
    }
    // Sends a hand-made key event through GTK's normal dispatch, so the app's real handlers
    // receive it. It needs a realized window, so launch() has to come first.
    void sendKey(bool press, guint keyval, guint state) {
        GdkWindow* window = binding->win.get_window()->gobj();
        GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
        // gdk_event_free releases the event's window, so the event must hold a reference of its
        // own.
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.state = state;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
        // GTK expects a key event to name the device it came from.
        gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
        gtk_main_do_event(event);
        gdk_event_free(event);
        // The handler's work goes on in tasks, so the loop runs until idle before the caller looks
        // at g_steps.
        vloop.runUntilIdle();
    }
};

TEST_F(LaunchTest, StepsRunInOrderAndTheFirstPageIsTheEditor) {
    ui::App* app = launch();
    // The window is prepared before the app registers its own parts, and the root view is attached
    // last.
    EXPECT_EQ(g_steps, (std::vector<std::string>{"window-manager", "min-size 400x800", "app-registrations", "root-view"}));
    EXPECT_EQ(app->router().location(), "/editor/edit");
    EXPECT_EQ(platform::localization()->locale().toString('_'), "de_DE");
    auto* page = dynamic_cast<ui::PendingView*>(app->routerView().page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->titleKey(), "/editor/edit");
    EXPECT_TRUE(hasShell<ui::LoadingOverlay>(*app));
    EXPECT_FALSE(hasShell<ui::AppOverlay>(*app));  // no navigation bar on the editor's pages

    // Switching editor pages keeps the same shells.
    auto shellsBefore = app->routerView().shells();
    app->router().go("/editor/audio");
    vloop.runUntilIdle();
    // The lists hold pointers, so equality means the very same shell objects and not just the same
    // kinds.
    EXPECT_EQ(app->routerView().shells(), shellsBefore);
    EXPECT_EQ(dynamic_cast<ui::PendingView*>(app->routerView().page())->titleKey(), "/editor/audio");

    app->router().go("/settings");
    vloop.runUntilIdle();
    EXPECT_TRUE(hasShell<ui::AppOverlay>(*app));
    app->router().go("/management/dashboard");
    vloop.runUntilIdle();
    EXPECT_FALSE(hasShell<ui::AppOverlay>(*app));
    // Management pages bring an overlay of their own in place of the usual one.
    EXPECT_TRUE(hasShell<module::management::ManagementOverlay>(*app));

    app->router().go("/nowhere");
    vloop.runUntilIdle();
    auto* error = dynamic_cast<ui::UnknownRouteView*>(app->routerView().page());
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->error().find("/nowhere"), std::string::npos);
    // The button leads to "/", although /management/dashboard was open before the unknown
    // location.
    error->goBack().clicked();
    vloop.runUntilIdle();
    EXPECT_EQ(app->router().location(), "/");

    app->router().go("/profile?account-type=admin");  // cannot become a page
    vloop.runUntilIdle();
    EXPECT_NE(dynamic_cast<ui::UnknownRouteView*>(app->routerView().page()), nullptr);
}

TEST_F(LaunchTest, BackButtonAndOverlayCoverOnlyTheCurrentPage) {
    ui::App* app = launch();
    app->router().go("/");
    vloop.runUntilIdle();
    auto shells = app->routerView().shells();
    // Shells are listed from the outside in: the last one is nearest to the page, and the loading
    // overlay is the first.
    auto* frame = dynamic_cast<ui::AppOverlay*>(shells.back());
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->backButton().get_visible());
    app->router().go("/support");
    vloop.runUntilIdle();
    // Fetched again after navigating, because the earlier pointer is only good while that shell is
    // kept.
    frame = dynamic_cast<ui::AppOverlay*>(app->routerView().shells().back());
    EXPECT_TRUE(frame->backButton().get_visible());
    frame->backButton().clicked();  // nothing to go back to: "/"
    vloop.runUntilIdle();
    EXPECT_EQ(app->router().location(), "/");

    auto* loading = dynamic_cast<ui::LoadingOverlay*>(app->routerView().shells().front());
    ASSERT_NE(loading, nullptr);
    const core::Context& pageContext = app->routerView().shells().back()->context();
    // The call is made with the context of the innermost shell and still reaches the outermost
    // overlay, as it would from a page.
    ui::LoadingOverlay::change(pageContext, true);
    vloop.runUntilIdle();
    // Allocations are set during layout, so the sizes below mean nothing until GTK has run.
    pump();
    EXPECT_TRUE(loading->layer().get_visible());
    auto page = app->routerView().page()->get_allocation();
    auto layer = loading->layer().get_allocation();
    EXPECT_GE(layer.get_width(), page.get_width());
    EXPECT_GE(layer.get_height(), page.get_height());
    ui::LoadingOverlay::change(pageContext, false);
    vloop.runUntilIdle();
    EXPECT_FALSE(loading->layer().get_visible());

    frame = dynamic_cast<ui::AppOverlay*>(app->routerView().shells().back());
    frame->openDrawer();
    pump();
    EXPECT_TRUE(frame->drawerOpen());
    int width = 0, height = 0;
    frame->drawer().get_size_request(width, height);
    // 85% of 1024 is 870.4, well above the cap.
    EXPECT_EQ(width, 450);  // window 1024 wide: capped
}

TEST_F(LaunchTest, F12TogglesFullScreenThroughTheWindowManager) {
    launch();
    // Drops the launch steps, so the comparison sees only what the keys cause.
    g_steps.clear();
    sendKey(true, GDK_KEY_F12, 0);
    sendKey(true, GDK_KEY_F12, 0);  // repeat while held
    sendKey(false, GDK_KEY_F12, 0);
    sendKey(true, GDK_KEY_F12, GDK_CONTROL_MASK);
    sendKey(false, GDK_KEY_F12, GDK_CONTROL_MASK);
    sendKey(true, GDK_KEY_F12, GDK_SHIFT_MASK);
    sendKey(false, GDK_KEY_F12, GDK_SHIFT_MASK);
    // Six events give two steps: the first press turns full screen on, the repeat and the Control
    // press do nothing, and the Shift press turns it off again.
    EXPECT_EQ(g_steps, (std::vector<std::string>{"full-screen on", "full-screen off"}));
}

TEST_F(LaunchTest, StartsWithoutTheWindowSizingPlugin) {
    // Taken out after SetUp has installed it and before the launch reads it. The missing plugin
    // only skips the minimum size; the other steps keep their order.
    platform::plugins().windowSizing = nullptr;
    ui::App* app = launch();
    EXPECT_EQ(g_steps, (std::vector<std::string>{"window-manager", "app-registrations", "root-view"}));
    EXPECT_EQ(app->router().location(), "/editor/edit");
}

TEST_F(LaunchTest, AFailingAwaitedStepEndsTheLaunch) {
    // wm is the same object that the plugin table holds, so setting the flag here is enough.
    wm->failInit = true;
    launch::LaunchOptions options;
    options.registry = &registry;
    options.preferencesFile = dir / "preferences.json";
    // Calls the launcher directly, because the fixture's launch() would let the exception escape
    // from its result().
    auto launching = launch::launch(std::move(options));
    vloop.runUntilIdle();
    ASSERT_TRUE(launching.done());
    EXPECT_THROW(launching.result(), std::runtime_error);
    // The list stops at the failed step: no registrations were made and no root view was attached.
    EXPECT_EQ(g_steps, (std::vector<std::string>{"window-manager"}));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // GTK has to be initialized before any test runs, since the fixture creates a window as a
    // member; the settings object below needs it too. GoogleTest goes first and takes its own
    // flags out of the arguments.
    Gtk::Main kit(argc, argv);
    // Drawers and layers appear at once, so tests see their final size.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    // Tests written below main run as well, because each one registers itself during static
    // initialization.
    return RUN_ALL_TESTS();
}

namespace {

// The bar keeps its own height on a tall page; the page's scrolled body gets the rest of the window.
TEST_F(LaunchTest, TheNavigationBarKeepsItsHeightAboveATallPage) {
    ui::App* app = launch();
    app->router().go("/register");
    vloop.runUntilIdle();
    pump();
    auto* frame = dynamic_cast<ui::AppOverlay*>(app->routerView().shells().back());
    ASSERT_NE(frame, nullptr);
    int minimum = 0, natural = 0;
    // Gives the height the bar asks for, whatever it was actually given, so the two can be
    // compared.
    frame->navBar().get_preferred_height(minimum, natural);
    EXPECT_LE(frame->navBar().get_allocation().get_y(), 12);
    EXPECT_LE(frame->navBar().get_allocated_height(), natural + 12);
    // What the bar leaves must be at least three quarters of the frame; with a frame 700 high that
    // is 525.
    EXPECT_GE(frame->widget().get_allocated_height() - frame->navBar().get_allocated_height(),
              frame->widget().get_allocated_height() * 3 / 4);
}

// A page left for another page of the same shells is destroyed, not only taken out.
TEST_F(LaunchTest, APageLeftWithinItsShellsIsDestroyed) {
    ui::App* app = launch();
    app->router().go("/support");
    vloop.runUntilIdle();
    pump();
    bool gone = false;
    // The callback runs when the widget is disposed of and sets gone through the pointer. A lambda
    // without captures is needed to pass as a C callback, so the flag travels as user data.
    g_object_weak_ref(G_OBJECT(app->routerView().page()->gobj()),
                      [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &gone);
    // Copied before navigating, so the later comparison is with the old list.
    const auto shells = app->routerView().shells();
    app->router().go("/settings");
    vloop.runUntilIdle();
    pump();
    EXPECT_EQ(app->routerView().shells(), shells);  // the same shells, kept
    EXPECT_TRUE(gone);
}

}  // namespace
