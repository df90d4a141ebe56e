#pragma once
// Framework pages inside the real app: the framework's router, registry and REST client, the
// client's host at a loopback fake, in a toplevel window. Pages reach their services through the
// process-wide registry, which is filled once, so the app is launched once per test binary and
// each test moves it to its own location. Between tests the app rests on an empty page, so a
// test's page is destroyed when the test ends.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pyrane/client/http.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/launch/launcher.hpp"
#include "pyrane/platform/plugins.hpp"
#include "pyrane/routing/router.hpp"
#include "pyrane/routing/routes.hpp"
#include "pyrane/ui/app.hpp"
#include "pyrane/ui/layers/page_layers.hpp"
#include "drawn.hpp"
#include "launch_plugins.hpp"
#include "services/fake_server.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/key_passthrough.hpp"
#include "tests/ui/support/media_fixtures.hpp"

namespace framework_tests {

namespace app_window_detail {

namespace core = pyrane::core;
namespace platform = pyrane::platform;

using framework_tests::QuietSizing;
using framework_tests::QuietWindowManager;
using framework_tests::WindowBinding;

// The one app of the process and what it stands on.
struct Process {
    core::VirtualEventLoop loop;
    core::ScopedLoop scoped{loop};
    fake::Server server;
    std::shared_ptr<WindowBinding> binding = std::make_shared<WindowBinding>();
    std::filesystem::path dir;
    pyrane::ui::App* app = nullptr;
    std::string launchError;

    Process() {
        g_setenv("no_proxy", "127.0.0.1,localhost", TRUE);
        dir = talvo::ui::testing::runFolder("framework-app");
        // Downloaded pictures are cached on disk by address. The user's cache outlives this run,
        // and a loopback fake's port comes back in later runs: a cached body would stand in for a
        // request the test waits for.
        g_setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), TRUE);
        auto& plugins = platform::plugins();
        plugins.binding = binding;
        plugins.windowManager = std::make_shared<QuietWindowManager>();
        plugins.windowSizing = std::make_shared<QuietSizing>();
        binding->win.set_default_size(kWidth, kHeight);
        launch();
    }
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;
    static constexpr const char* kRest = "/editor/edit";

    void launch() {
        pyrane::launch::LaunchOptions options;
        // The app's own page is an empty one: the framework's pages are what the tests open.
        auto empty = [](const core::Context&, const pyrane::routing::RouteState&) -> Gtk::Widget* {
            auto* box = Gtk::manage(new Gtk::Box);
            box->set_name("app-window-rest");
            return box;
        };
        options.routes = {std::make_shared<pyrane::routing::GoRoute>(kRest, empty)};
        options.registerAppDependencies = [this]() -> core::Task<void> {
            auto http = co_await pyrane::launch::registry().get<pyrane::client::HttpClient>();
            http->host = server.base();
        };
        options.preferencesFile = dir / "preferences.json";
        options.systemLocale = platform::Locale{"en", "US"};
        auto launching = pyrane::launch::launch(std::move(options));
        talvo::ui::testing::pumpUntil(loop, [&] { return launching.done(); }, std::chrono::seconds(90));
        try {
            app = launching.result();
        } catch (const std::exception& e) {
            launchError = e.what();
        }
        // Texts show as their catalogue keys, as in every other interface test.
        talvo::ui::testing::installKeyPassthrough();
    }
};

inline void markGone(gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }

inline Process& process() {
    static Process* p = new Process;  // lives as long as the process: the registry holds its loop
    return *p;
}

}  // namespace app_window_detail

class AppWindow : public ::testing::Test {
public:
    static pyrane::core::VirtualEventLoop& loop() { return app_window_detail::process().loop; }
    static fake::Server& server() { return app_window_detail::process().server; }
    static pyrane::ui::App& app() { return *app_window_detail::process().app; }
    static Gtk::Window& window() { return app_window_detail::process().binding->win; }
    static pyrane::routing::Router& router() { return app().router(); }

protected:
    void SetUp() override {
        auto& p = app_window_detail::process();
        ASSERT_NE(p.app, nullptr) << "the app did not start: " << p.launchError;
        rest();
        resize(app_window_detail::Process::kWidth, app_window_detail::Process::kHeight);
        server().handler = {};
        server().requests.clear();
        // The fake keeps its address for the whole binary, so one test's pictures would be
        // another's cached ones.
        std::error_code ignored;
        std::filesystem::remove_all(app_window_detail::process().dir / "cache", ignored);
    }
    void TearDown() override {
        if (app_window_detail::process().app) rest();
    }

    // Runs the toolkit and the loop (16 ms of virtual time per round) until `done` holds.
    static bool pumpUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds realLimit = std::chrono::seconds(60)) {
        return talvo::ui::testing::pumpUntil(loop(), done, realLimit,
                                             pyrane::core::Duration(std::chrono::milliseconds(16)));
    }
    // A few rounds with no virtual time passing.
    static void pump() {
        for (int round = 0; round < 3; ++round) {
            loop().runUntilIdle();
            talvo::ui::testing::pump();
        }
    }

    // Goes to `location` and waits until its page is shown and laid out; the page, or null.
    static Gtk::Widget* open(const std::string& location, std::any extra = {}) {
        // The new page may take the old one's address, so the old one is watched for its end.
        Gtk::Widget* before = app().routerView().page();
        bool beforeGone = before == nullptr;
        if (before)
            g_object_weak_ref(G_OBJECT(before->gobj()), &app_window_detail::markGone, &beforeGone);
        router().go(location, std::move(extra));
        pumpUntil([&] {
            Gtk::Widget* now = app().routerView().page();
            return now && (beforeGone || now != before) && now->get_allocated_width() > 1;
        });
        if (before && !beforeGone)
            g_object_weak_unref(G_OBJECT(before->gobj()), &app_window_detail::markGone, &beforeGone);
        pump();
        return app().routerView().page();
    }
    // The page shown now as a T, or null.
    template <class T>
    static T* page() {
        return dynamic_cast<T*>(app().routerView().page());
    }
    // Resizes the window and waits for the new allocation.
    static void resize(int width, int height) {
        window().resize(width, height);
        pumpUntil([&] { return app().get_allocated_width() == width && app().get_allocated_height() == height; });
        pump();
    }
    // The requests the fake saw with this method whose raw path starts with `prefix`.
    static std::vector<fake::Request> requestsTo(const std::string& method, const std::string& prefix) {
        std::vector<fake::Request> out;
        for (const auto& r : server().requests)
            if (r.method == method && r.rawPath.rfind(prefix, 0) == 0) out.push_back(r);
        return out;
    }
    // A service from the app's registry, waiting while it is built.
    template <class T>
    static std::shared_ptr<T> service() {
        auto getting = pyrane::launch::registry().get<T>();
        pumpUntil([&] { return getting.done(); });
        return getting.result();
    }
    // Waits until frames painted after the last change (a restyle, a new page) are on screen.
    static bool drawn() {
        return waitDrawn(app(), [](const std::function<bool()>& done) { return pumpUntil(done); });
    }
    // The whole window's pixels, once drawn as they are now, written as a PNG shot under this
    // binary's shots folder.
    static void shot(const std::string& name) {
        EXPECT_TRUE(drawn()) << name;
        talvo::ui::testing::shoot(app(), name);
    }

private:
    // Back on the empty page, so the last test's page is gone, and past the time a message bar
    // stays up, so no bar of the last test shows in the next one's shots.
    static void rest() {
        if (router().location() != app_window_detail::Process::kRest || !app().routerView().page()) {
            router().go(app_window_detail::Process::kRest);
            pumpUntil([] {
                Gtk::Widget* page = app().routerView().page();
                return page && page->get_name() == "app-window-rest";
            });
        }
        loop().advance(pyrane::ui::layers::kMessageDuration + std::chrono::seconds(1));
        pump();
    }
};

}  // namespace framework_tests
