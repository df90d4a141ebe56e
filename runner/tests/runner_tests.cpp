#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <sys/wait.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "my_application.h"
#include "talvo_embedding.h"
#include "test_paths.hpp"

namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Polls `done` for up to `rounds` tenths of a second: a wait for the X server, not a timing check.
template <class F>
bool waitFor(F done, int rounds = 100) {
    for (int i = 0; i < rounds; ++i) {
        if (done()) return true;
        g_usleep(100000);
    }
    return done();
}

// The process-wide state the in-process run leaves for the checks below.
struct Observed {
    std::vector<std::string> arguments;
    bool visibleBeforeFirstFrame = true;
    bool visibleAfterFirstFrame = false;
    unsigned long xBackground = 0;
    int minWidth = 0, minHeight = 0;
    std::string resName, resClass;
    std::vector<std::pair<std::string, int>> zones;  // point name, zone (-1 none)
    GdkRectangle strips[4]{};
};
Observed g_seen;

void after_first_frame(TvView* view, gpointer app) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    g_seen.visibleAfterFirstFrame = gtk_widget_get_visible(window);
    GdkWindow* gw = gtk_widget_get_window(window);
    Display* dpy = GDK_WINDOW_XDISPLAY(gw);
    Window xid = GDK_WINDOW_XID(gw);
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(dpy, xid, &hints, &supplied) && (hints.flags & PMinSize)) {
        g_seen.minWidth = hints.min_width;
        g_seen.minHeight = hints.min_height;
    }
    XClassHint klass{};
    if (XGetClassHint(dpy, xid, &klass)) {
        g_seen.resName = klass.res_name;
        g_seen.resClass = klass.res_class;
        XFree(klass.res_name);
        XFree(klass.res_class);
    }
    for (int i = 0; i < 4; ++i) {
        GdkWindow* s = edge_strip(i);
        gdk_window_get_geometry(s, &g_seen.strips[i].x, &g_seen.strips[i].y, &g_seen.strips[i].width,
                                &g_seen.strips[i].height);
    }
    g_application_quit(G_APPLICATION(app));
}

// Stands in for the application: keeps the arguments, checks the hidden window, attaches a widget.
void fake_entry(TvView* view, gchar** arguments) {
    for (gchar** a = arguments; *a; ++a) g_seen.arguments.emplace_back(*a);
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    g_seen.visibleBeforeFirstFrame = gtk_widget_get_visible(window);
    // The first X background: map the realised window ourselves, before GTK has drawn anything.
    GdkWindow* gw = gtk_widget_get_window(window);
    Display* dpy = GDK_WINDOW_XDISPLAY(gw);
    Window xid = GDK_WINDOW_XID(gw);
    XMapWindow(dpy, xid);
    XSync(dpy, False);
    XClearWindow(dpy, xid);
    XSync(dpy, False);
    if (XImage* image = XGetImage(dpy, xid, 100, 100, 1, 1, AllPlanes, ZPixmap)) {
        g_seen.xBackground = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
    }
    XUnmapWindow(dpy, xid);
    XSync(dpy, False);
    GApplication* app = G_APPLICATION(gtk_window_get_application(GTK_WINDOW(window)));
    g_signal_connect_after(view, "first-frame", G_CALLBACK(after_first_frame), app);
    tv_view_attach_root(view, gtk_label_new("root"));
}

}  // namespace

TEST(Runner, HeaderBarDecision) {
    struct Case {
        gboolean x11;
        const char* wm;
        gboolean headerBar;
    };
    for (const Case& c : std::vector<Case>{{TRUE, "GNOME Shell", TRUE},
                                           {TRUE, "Openbox", FALSE},
                                           {TRUE, nullptr, FALSE},
                                           {TRUE, "gnome shell", FALSE},
                                           {FALSE, nullptr, TRUE},
                                           {FALSE, "Openbox", TRUE}})
        EXPECT_EQ(use_header_bar(c.x11, c.wm), c.headerBar) << (c.wm ? c.wm : "(none)");
}

TEST(Runner, InProcessStartHandsArgumentsAndShowsAfterFirstFrame) {
    tv_set_entry_point(fake_entry);
    MyApplication* app = my_application_new();
    char arg0[] = "talvo", arg1[] = "a", arg2[] = "b";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    int status = g_application_run(G_APPLICATION(app), 3, argv);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(g_seen.arguments, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(my_application_get_entrypoint_arguments(app)[2], nullptr);
    EXPECT_FALSE(g_seen.visibleBeforeFirstFrame);
    EXPECT_TRUE(g_seen.visibleAfterFirstFrame);
    EXPECT_EQ(g_seen.xBackground, 0x1A1A1Au);
    EXPECT_EQ(g_seen.minWidth, 800);
    EXPECT_EQ(g_seen.minHeight, 500);
    EXPECT_EQ(g_seen.resName, "app.talvo.editor");
    // Strips along the edges of the window, 6 pixels thick.
    EXPECT_EQ(g_seen.strips[0].width, 6);
    EXPECT_EQ(g_seen.strips[2].height, 6);
    EXPECT_EQ(g_seen.strips[1].x + 6, g_seen.strips[2].width);
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) gtk_widget_destroy(GTK_WIDGET(w->data));
    g_list_free(windows);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_object_unref(app);
    tv_set_entry_point(nullptr);

    // The zones, in a 1280 x 720 window, while zones are in force.
    ASSERT_TRUE(edge_zones_active());
    struct Case {
        double x, y;
        int zone;
    };
    for (const Case& c : std::vector<Case>{{3, 100, GDK_WINDOW_EDGE_WEST},        {1277, 100, GDK_WINDOW_EDGE_EAST},
                                           {100, 2, GDK_WINDOW_EDGE_NORTH},       {100, 717, GDK_WINDOW_EDGE_SOUTH},
                                           {3, 3, GDK_WINDOW_EDGE_NORTH_WEST},    {20, 3, GDK_WINDOW_EDGE_NORTH_WEST},
                                           {20, 10, -1},                          {1270, 3, GDK_WINDOW_EDGE_NORTH_EAST},
                                           {3, 700, GDK_WINDOW_EDGE_SOUTH_WEST},  {1279, 719, GDK_WINDOW_EDGE_SOUTH_EAST},
                                           {640, 360, -1},                        {6, 100, -1},
                                           {1274, 100, GDK_WINDOW_EDGE_EAST},     {24, 2, GDK_WINDOW_EDGE_NORTH},
                                           {23.5, 2, GDK_WINDOW_EDGE_NORTH_WEST}, {5.99, 360, GDK_WINDOW_EDGE_WEST}}) {
        GdkWindowEdge zone = GDK_WINDOW_EDGE_NORTH;
        gboolean found = edge_zone_in(1280, 720, c.x, c.y, &zone);
        EXPECT_EQ(found ? int(zone) : -1, c.zone) << c.x << "," << c.y;
    }
    EXPECT_STREQ(edge_cursor_name(GDK_WINDOW_EDGE_SOUTH_EAST), "se-resize");
    EXPECT_STREQ(edge_cursor_name(42), "default");
}

// The real program under a window manager.
class Program : public ::testing::Test {
protected:
    GPid wm = 0, talvo = 0;
    std::string dataHome;
    std::string window;

    void SetUp() override {
        char tmpl[] = "/tmp/talvo-runner-XXXXXX";
        dataHome = g_mkdtemp(tmpl);
        const char* wmArgv[] = {"openbox", nullptr};
        ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(wmArgv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                  &wm, nullptr));
        // The root keeps the check window's id after a window manager has gone: wait until the id names
        // a live window, so the program starts under a manager that is running.
        ASSERT_TRUE(waitFor([] {
            auto check = run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null");
            auto at = check.find("# ");
            if (at == std::string::npos) return false;
            auto id = check.substr(at + 2, check.find_first_of("\n ,", at + 2) - at - 2);
            return run("xprop -id " + id + " _NET_WM_NAME 2>/dev/null").find("Openbox") != std::string::npos;
        }, 300));
        std::string program = std::string(talvo::test_paths::binaryDir()) + "/bin/talvo";
        const char* argv[] = {program.c_str(), "a", "b", nullptr};
        gchar** env = g_environ_setenv(g_get_environ(), "XDG_DATA_HOME", dataHome.c_str(), TRUE);
        // No session bus: the window's checks need none, and none may start a desktop keyring that
        // asks for a password on this display.
        env = g_environ_setenv(env, "DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dataHome + "/no-bus").c_str(), TRUE);
        ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &talvo, nullptr));
        g_strfreev(env);
        bool shown = waitFor([&] {
            window = run("xdotool search --onlyvisible --pid " + std::to_string(talvo) +
                         " --class app.talvo.editor 2>/dev/null | tail -1");
            while (!window.empty() && window.back() == '\n') window.pop_back();
            return !window.empty();
        }, 300);
        if (!shown) {
            int status = 0;
            std::string state;
            if (waitpid(talvo, &status, WNOHANG) == talvo) {
                talvo = 0;
                state = "ended with status " + std::to_string(status);
            } else {
                state = "running, its windows: " + run("xdotool search --pid " + std::to_string(talvo) + " 2>&1");
            }
            FAIL() << "no visible window; program " << state
                   << "; top level: " << run("xwininfo -root -children 2>&1 | head -20");
        }
    }
    void TearDown() override {
        if (talvo) kill(talvo, SIGTERM);
        if (wm) kill(wm, SIGTERM);
        if (talvo) waitpid(talvo, nullptr, 0);
        if (wm) waitpid(wm, nullptr, 0);
        run("rm -rf '" + dataHome + "'");
    }
    // Width and height of the window's client area.
    std::pair<int, int> size() {
        int w = 0, h = 0;
        auto out = run("xdotool getwindowgeometry " + window);
        auto at = out.find("Geometry: ");
        if (at != std::string::npos) sscanf(out.c_str() + at, "Geometry: %dx%d", &w, &h);
        return {w, h};
    }
    std::pair<int, int> position() {
        int x = 0, y = 0;
        auto out = run("xdotool getwindowgeometry " + window);
        auto at = out.find("Position: ");
        if (at != std::string::npos) sscanf(out.c_str() + at, "Position: %d,%d", &x, &y);
        return {x, y};
    }
    // Asks the window manager to maximise (or restore) the window, as a pager would.
    void maximise(bool on) {
        Display* dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = std::stoul(window);
        e.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = on ? 1 : 0;
        e.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        e.xclient.data.l[2] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        e.xclient.data.l[3] = 1;
        XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XCloseDisplay(dpy);
    }
    // How many of the window's 6-pixel input strips are mapped.
    int mappedStrips() {
        int count = 0;
        auto tree = run("xwininfo -children -id " + window);
        std::size_t at = 0;
        while (at < tree.size()) {
            auto end = tree.find('\n', at);
            if (end == std::string::npos) end = tree.size();
            std::string line = tree.substr(at, end - at);
            at = end + 1;
            auto first = line.find_first_not_of(' ');
            if (first == std::string::npos || line.compare(first, 2, "0x") != 0) continue;
            std::string id = line.substr(first, line.find(' ', first) - first);
            auto info = run("xwininfo -id " + id);
            bool strip = info.find("Width: 6\n") != std::string::npos || info.find("Height: 6\n") != std::string::npos;
            if (strip && info.find("IsViewable") != std::string::npos) ++count;
        }
        return count;
    }
};

TEST_F(Program, WindowHintsScreenshotAndProjectTitleUnderOpenbox) {
    auto hints = run("xprop -id " + window + " WM_CLASS WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("\"app.talvo.editor\""), std::string::npos) << hints;
    // The application's minimum (400 x 800) fits this 1080-pixel-high screen as it is.
    EXPECT_NE(hints.find("minimum size: 400 by 800"), std::string::npos) << hints;
    // The editor shell titles the window with its project as soon as the session has started.
    EXPECT_TRUE(waitFor([&] {
        return run("xprop -id " + window + " _NET_WM_NAME").find("\"Untitled — Talvo\"") != std::string::npos;
    }, 300)) << run("xprop -id " + window + " _NET_WM_NAME");
    auto [w, h] = size();
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 800);

    std::string shot = dataHome + "/shot.png";
    auto [x, y] = position();
    // Below the top bar lies the Edit page, its media bin on the editor's panel colour. The title
    // can come before the first paint on a loaded machine: the shot is taken again until it shows.
    std::string pixel;
    EXPECT_TRUE(waitFor([&] {
        run("import -window root '" + shot + "'");
        pixel = run("convert '" + shot + "' -crop 1x1+" + std::to_string(x + 100) + "+" + std::to_string(y + 100) +
                    " -depth 8 txt:- | tail -1");
        return pixel.find("#1C1C21") != std::string::npos;
    }, 300)) << pixel;
    auto dims = run("identify -format '%wx%h' '" + shot + "'");
    EXPECT_EQ(dims, "1920x1080");
}

TEST_F(Program, DragOnRightStripWidensAndMaximisedHidesStrips) {
    auto [w0, h0] = size();
    auto [x, y] = position();
    EXPECT_TRUE(waitFor([&] { return mappedStrips() == 4; }, 300));
    int px = x + w0 - 3, py = y + h0 / 2;
    // A program still busy with its first frames on a loaded machine can miss a press that comes
    // too soon: a drag that left the width as it was is made again.
    bool widened = false;
    for (int attempt = 0; attempt < 3 && !widened; ++attempt) {
        run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " sleep 0.2 mousedown 1 sleep 0.2 "
            "mousemove " + std::to_string(px + 60) + " " + std::to_string(py) + " sleep 0.2 mousemove " +
            std::to_string(px + 120) + " " + std::to_string(py) + " sleep 0.2 mouseup 1");
        widened = waitFor([&] { return size().first > w0 + 50; }, 50);
    }
    EXPECT_TRUE(widened) << "width stayed " << size().first;

    maximise(true);
    EXPECT_TRUE(waitFor([&] { return mappedStrips() == 0; }, 50));
    maximise(false);
    EXPECT_TRUE(waitFor([&] { return mappedStrips() == 4; }, 50));
}

TEST(ProgramFailure, NoDisplayGivesGtkErrorAndNonZeroExit) {
    std::string program = std::string(talvo::test_paths::binaryDir()) + "/bin/talvo";
    auto out = run("env -u DISPLAY -u WAYLAND_DISPLAY '" + program + "' 2>&1; echo \"exit=$?\"");
    EXPECT_NE(out.find("cannot open display"), std::string::npos) << out;
    EXPECT_EQ(out.find("exit=0"), std::string::npos) << out;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
