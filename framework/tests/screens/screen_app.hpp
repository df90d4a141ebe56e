#pragma once
// The framework's screens in the real launch: one app per test binary (its services come from
// the process-wide registry, filled once), REST at a loopback fake, a real toplevel on the
// binary's own X server, and input through that server with xdotool at on-screen positions.
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "../drawn.hpp"
#include "../launch_plugins.hpp"
#include "../services/fake_server.hpp"
#include "pyrane/client/http.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/launch/launcher.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/platform/plugins.hpp"
#include "pyrane/routing/router.hpp"
#include "pyrane/routing/routes.hpp"
#include "pyrane/ui/app.hpp"
#include "pyrane/ui/layers/page_layers.hpp"
#include "pyrane/ui/style/theme.hpp"
#include "test_paths.hpp"

namespace screens {

namespace core = pyrane::core;
namespace platform = pyrane::platform;

namespace detail {

using framework_tests::QuietSizing;
using framework_tests::QuietWindowManager;
using framework_tests::WindowBinding;

inline void initToolkit() {
    static bool done = false;
    if (done) return;
    static char name[] = "pyrane-screens";
    static char* args[] = {name, nullptr};
    int argc = 1;
    char** argv = args;
    static Gtk::Main kit(argc, argv);
    // Drawers and layers appear at once, so checks see their final place.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    done = true;
}

// Toolkit and loop in turns, bounded in real time; with `advance`, 16 ms of virtual time pass a
// round (what the app's own timers wait for), else none (a message stays up while it is looked at).
inline bool pumpUntil(core::VirtualEventLoop& loop, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(60), bool advance = true) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        loop.runUntilIdle();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        loop.runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        if (advance) loop.advance(core::Duration(std::chrono::milliseconds(16)));
        g_usleep(2000);
    }
}

struct Process {
    core::VirtualEventLoop loop;
    core::ScopedLoop scoped{loop};
    fake::Server server;
    std::shared_ptr<WindowBinding> binding;
    std::filesystem::path dir;
    pyrane::ui::App* app = nullptr;
    std::string launchError;
    static constexpr const char* kRest = "/editor/edit";

    Process() {
        initToolkit();
        g_setenv("no_proxy", "127.0.0.1,localhost", TRUE);
        char tmpl[] = "/tmp/pyrane-screens-XXXXXX";
        dir = g_mkdtemp(tmpl);
        binding = std::make_shared<WindowBinding>();
        auto& plugins = platform::plugins();
        plugins.binding = binding;
        plugins.windowManager = std::make_shared<QuietWindowManager>();
        plugins.windowSizing = std::make_shared<QuietSizing>();
        binding->win.set_default_size(1024, 768);
        pyrane::launch::LaunchOptions options;
        auto empty = [](const core::Context&, const pyrane::routing::RouteState&) -> Gtk::Widget* {
            auto* box = Gtk::manage(new Gtk::Box);
            box->set_name("screens-rest");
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
        pumpUntil(loop, [&] { return launching.done(); }, std::chrono::seconds(90));
        try {
            app = launching.result();
        } catch (const std::exception& e) {
            launchError = e.what();
        }
    }
};

inline Process& process() {
    static Process* p = new Process;  // as long as the process: the registry holds its loop
    return *p;
}

inline void markGone(gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }

template <class T>
void collect(GtkWidget* widget, std::vector<T*>& out) {
    if (auto* w = dynamic_cast<T*>(Glib::wrap(widget))) out.push_back(w);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) { collect<T>(child, *static_cast<std::vector<T*>*>(data)); }, &out);
}

}  // namespace detail

// Every widget of type T under `root`, internal children included, in tree order.
template <class T>
std::vector<T*> findAll(Gtk::Widget& root) {
    std::vector<T*> out;
    detail::collect<T>(root.gobj(), out);
    return out;
}

// Shown on screen: mapped, with an allocation.
inline bool onScreen(Gtk::Widget& w) { return w.get_mapped() && w.get_allocated_width() > 1; }

// `w`'s box in the toplevel's coordinates.
inline Gdk::Rectangle boundsInWindow(Gtk::Widget& w) {
    int x = 0, y = 0;
    w.translate_coordinates(*w.get_toplevel(), 0, 0, x, y);
    return Gdk::Rectangle(x, y, w.get_allocated_width(), w.get_allocated_height());
}

class ScreenTest : public ::testing::Test {
public:
    static core::VirtualEventLoop& loop() { return detail::process().loop; }
    static fake::Server& server() { return detail::process().server; }
    static pyrane::ui::App& app() { return *detail::process().app; }
    static Gtk::Window& window() { return detail::process().binding->win; }
    static pyrane::routing::Router& router() { return app().router(); }

protected:
    void SetUp() override {
        auto& p = detail::process();
        ASSERT_NE(p.app, nullptr) << "the app did not start: " << p.launchError;
        server().handler = {};
        server().requests.clear();
        rest();
        setTheme(pyrane::ui::ThemeMode::light);
        resize(1024, 768);
    }
    void TearDown() override {
        if (detail::process().app) rest();
    }

    static bool pumpUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return detail::pumpUntil(loop(), done, limit);
    }
    // The same with the virtual clock standing still.
    static bool pumpStill(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return detail::pumpUntil(loop(), done, limit, false);
    }
    // Rounds of toolkit and loop without virtual time passing.
    static void pump() {
        for (int round = 0; round < 3; ++round) {
            loop().runUntilIdle();
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        }
    }
    static bool drawn() {
        return framework_tests::waitDrawn(window(), [](const std::function<bool()>& done) { return pumpStill(done); });
    }

    // Goes to `location` and waits until its page is shown and laid out.
    static Gtk::Widget* open(const std::string& location) {
        Gtk::Widget* before = app().routerView().page();
        bool beforeGone = before == nullptr;
        if (before) g_object_weak_ref(G_OBJECT(before->gobj()), &detail::markGone, &beforeGone);
        router().go(location);
        pumpUntil([&] {
            Gtk::Widget* now = app().routerView().page();
            return now && (beforeGone || now != before) && now->get_allocated_width() > 1;
        });
        if (before && !beforeGone) g_object_weak_unref(G_OBJECT(before->gobj()), &detail::markGone, &beforeGone);
        pump();
        return app().routerView().page();
    }
    template <class T>
    static T* page() {
        return dynamic_cast<T*>(app().routerView().page());
    }
    // The context of the shell around the page (its layers, its router).
    static const core::Context& pageContext() { return app().routerView().shells().back()->context(); }

    // The framework's own light or dark mode, waited for until it is drawn.
    static void setTheme(pyrane::ui::ThemeMode mode) {
        pyrane::ui::Theme::themeMode = mode;
        pyrane::ui::applyTheme(mode);
        drawn();
    }
    static void setLocale(platform::Locale locale) {
        auto setting = platform::localization()->setLocale(locale);
        pumpUntil([&] { return setting.done(); });
    }

    // Runs `script` with sh while the toolkit and the loop keep going; true once it ended well.
    static bool run(const std::string& script) {
        Glib::Pid child = 0;
        Glib::spawn_async("", std::vector<std::string>{"sh", "-c", script},
                          Glib::SPAWN_SEARCH_PATH | Glib::SPAWN_DO_NOT_REAP_CHILD, Glib::SlotSpawnChildSetup(), &child);
        int status = -1;
        bool exited = false;
        auto watch = Glib::signal_child_watch().connect(
            [&](Glib::Pid, int s) {
                status = s;
                exited = true;
            },
            child);
        bool done = pumpStill([&] { return exited; });
        watch.disconnect();
        return done && status == 0;
    }
    static std::string xid() {
        return std::to_string(gdk_x11_window_get_xid(window().get_window()->gobj()));
    }
    // The window resized through the X server; waits until the app has the width it was given
    // (or the nearest the toolkit allows, which the caller then sees).
    static void resize(int width, int height) {
        EXPECT_TRUE(run("xdotool windowsize " + xid() + " " + std::to_string(width) + " " +
                        std::to_string(height)));
        pumpStill([&] { return app().get_allocated_width() == width && app().get_allocated_height() == height; },
                  std::chrono::seconds(5));
        pump();
        drawn();
    }
    // A real click of the first button at (x, y) in `widget` (its centre when not given).
    static bool click(Gtk::Widget& widget, int x = -1, int y = -1) {
        if (x < 0) x = widget.get_allocated_width() / 2;
        if (y < 0) y = widget.get_allocated_height() / 2;
        int wx = 0, wy = 0, ox = 0, oy = 0;
        widget.translate_coordinates(*widget.get_toplevel(), x, y, wx, wy);
        widget.get_toplevel()->get_window()->get_origin(ox, oy);
        return run("xdotool mousemove --sync " + std::to_string(ox + wx) + " " + std::to_string(oy + wy) + " click 1");
    }
    // Real keys typed into whatever has the focus.
    static bool type(const std::string& text) {
        return run("xdotool type --delay 20 " + std::string(Glib::shell_quote(text)));
    }

    // The window's pixels as the X server holds them, once what is there now was drawn.
    static Glib::RefPtr<Gdk::Pixbuf> screen() {
        drawn();
        auto gdk = window().get_window();
        return Gdk::Pixbuf::create(gdk, 0, 0, gdk->get_width(), gdk->get_height());
    }
    // Writes the window's pixels to build/ui-shots/framework-screens/<name>.png.
    static void shot(const std::string& name) {
        auto folder = std::filesystem::path(talvo::test_paths::sourceDir()) / "build" / "ui-shots" / "framework-screens";
        std::filesystem::create_directories(folder);
        screen()->save((folder / (name + ".png")).string(), "png");
    }
    // Light and dark shots of the window as it is; the light mode is back afterwards.
    static void shots(const std::string& name) {
        for (auto mode : {pyrane::ui::ThemeMode::light, pyrane::ui::ThemeMode::dark}) {
            setTheme(mode);
            shot(name + (mode == pyrane::ui::ThemeMode::dark ? "_dark" : "_light"));
        }
        setTheme(pyrane::ui::ThemeMode::light);
    }

private:
    static void rest() {
        if (router().location() != detail::Process::kRest || !app().routerView().page()) {
            router().go(detail::Process::kRest);
            pumpUntil([] {
                Gtk::Widget* page = app().routerView().page();
                return page && page->get_name() == "screens-rest";
            });
        }
        loop().advance(pyrane::ui::layers::kMessageDuration + std::chrono::seconds(1));
        pump();
    }
};

// Contrast of two sRGB colours (0..255 each), as the accessibility guidelines define it.
inline double contrast(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    auto lum = [](const std::array<int, 3>& c) {
        double out = 0;
        const double w[3] = {0.2126, 0.7152, 0.0722};
        for (int i = 0; i < 3; ++i) {
            double v = c[i] / 255.0;
            v = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            out += w[i] * v;
        }
        return out;
    };
    double l1 = lum(a), l2 = lum(b);
    if (l1 < l2) std::swap(l1, l2);
    return (l1 + 0.05) / (l2 + 0.05);
}

// Within `box` of the pixels: the face (the most common colour) and the text's contrast to it
// (the colour farthest from the face in contrast).
struct Legibility {
    std::array<int, 3> face{};
    std::array<int, 3> ink{};
    double ratio = 1;
};
inline Legibility legibility(const Glib::RefPtr<Gdk::Pixbuf>& pixels, const Gdk::Rectangle& box) {
    std::map<std::array<int, 3>, int> counts;
    const int n = pixels->get_n_channels(), stride = pixels->get_rowstride();
    const guint8* data = pixels->get_pixels();
    auto at = [&](int x, int y) {
        const guint8* p = data + y * stride + x * n;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const int x0 = std::max(0, box.get_x()), y0 = std::max(0, box.get_y());
    const int x1 = std::min(pixels->get_width(), box.get_x() + box.get_width());
    const int y1 = std::min(pixels->get_height(), box.get_y() + box.get_height());
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ++counts[at(x, y)];
    Legibility out;
    int best = 0;
    for (auto& [c, k] : counts)
        if (k > best) best = k, out.face = c;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            double r = contrast(at(x, y), out.face);
            if (r > out.ratio) out.ratio = r, out.ink = at(x, y);
        }
    return out;
}

}  // namespace screens
