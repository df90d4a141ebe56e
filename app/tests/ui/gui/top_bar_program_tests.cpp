// The top bar of the real program under openbox: maximise fills the work area and restores, a
// maximise asked of the window manager turns the button into restore, minimise iconifies, a drag
// on the title moves the window and the close button runs the close handling.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <sstream>
#include <thread>

#include "../support/program_under_test.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

Geometry geometryOf(const std::string& window) {
    Geometry g;
    std::istringstream lines(runCommand("xwininfo -id " + window + " 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        std::sscanf(line.c_str(), "  Absolute upper-left X: %d", &g.x);
        std::sscanf(line.c_str(), "  Absolute upper-left Y: %d", &g.y);
        std::sscanf(line.c_str(), "  Width: %d", &g.width);
        std::sscanf(line.c_str(), "  Height: %d", &g.height);
    }
    return g;
}

Geometry workArea() {
    Geometry g;
    const auto out = runCommand("xprop -root _NET_WORKAREA 2>/dev/null");
    const auto eq = out.find('=');
    if (eq != std::string::npos) std::sscanf(out.c_str() + eq + 1, " %d, %d, %d, %d", &g.x, &g.y, &g.width, &g.height);
    return g;
}

std::string wmState(const std::string& window) { return runCommand("xprop -id " + window + " _NET_WM_STATE 2>/dev/null"); }

// Asks the window manager, as a pager does, to maximise the window in both directions.
void askMaximised(const std::string& window) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = std::stoul(window);
    e.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = long(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    e.xclient.data.l[2] = long(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    e.xclient.data.l[3] = 2;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy);
    XCloseDisplay(dpy);
}

// A checksum of the maximise button's pixels (the second button from the right), or "" while its
// icon is not drawn yet: the title can come before the window's first paint.
std::string maximiseButtonLook(ProgramUnderTest& p, const std::string& shot) {
    const int width = geometryOf(p.window()).width;
    const auto png = p.screenshot(shot);
    const auto look = runCommand("convert " + shellQuoted(png.string()) + " -crop 40x31+" + std::to_string(width - 80) +
                                 "+0 +repage -format '%# %[fx:maxima]' info:- 2>/dev/null");
    std::istringstream in(look);
    std::string sum;
    double brightest = 0;
    in >> sum >> brightest;
    return brightest > 0.3 ? sum : "";
}

// Moves the pointer off the bar, so no button shows its hover.
void pointerAway(ProgramUnderTest& p) {
    auto [ox, oy] = p.origin();
    p.xdotool("mousemove " + std::to_string(ox + 400) + " " + std::to_string(oy + 400));
    std::this_thread::sleep_for(300ms);
}

class TopBarProgram : public ::testing::Test {};

TEST_F(TopBarProgram, WindowButtonsAndTheTitleDragUnderOpenbox) {
    ProgramUnderTest program;
    ASSERT_TRUE(program.start({.openbox = true})) << program.why;
    ASSERT_TRUE(waitFor([&] { return program.title() == "Untitled — Talvo"; }, 30s)) << program.title();
    const std::string& win = program.window();
    const Geometry normal = geometryOf(win);
    const Geometry area = workArea();
    ASSERT_GT(area.width, normal.width);
    pointerAway(program);
    std::string normalLook;
    ASSERT_TRUE(waitFor([&] { return !(normalLook = maximiseButtonLook(program, "bar-normal")).empty(); }, 30s));

    // The maximise button fills the work area; pressed again it restores.
    program.clickAt(normal.width - 60, 15);
    EXPECT_TRUE(waitFor([&] { return geometryOf(win) == area; }, 20s)) << geometryOf(win) << " vs " << area;
    pointerAway(program);
    std::string maximisedLook;
    EXPECT_TRUE(waitFor([&] {
        maximisedLook = maximiseButtonLook(program, "bar-maximised");
        return !maximisedLook.empty() && maximisedLook != normalLook;
    }, 10s));
    program.clickAt(area.width - 60, 15);
    EXPECT_TRUE(waitFor([&] { return geometryOf(win).width == normal.width && geometryOf(win).height == normal.height; },
                        20s))
        << geometryOf(win);
    pointerAway(program);
    EXPECT_TRUE(waitFor([&] { return maximiseButtonLook(program, "bar-restored") == normalLook; }, 10s));

    // Maximised by the window manager: the button shows restore, and restores.
    askMaximised(win);
    EXPECT_TRUE(waitFor([&] { return geometryOf(win) == area; }, 20s)) << geometryOf(win);
    pointerAway(program);
    EXPECT_TRUE(waitFor([&] { return maximiseButtonLook(program, "bar-maximised-by-wm") == maximisedLook; }, 10s));
    program.clickAt(area.width - 60, 15);
    EXPECT_TRUE(waitFor([&] { return geometryOf(win).width == normal.width; }, 20s)) << geometryOf(win);

    // A drag on the title moves the window.
    const auto [ox, oy] = program.origin();
    const int sx = ox + normal.width / 2, sy = oy + 15;
    program.xdotool("mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " sleep 0.2 mousedown 1 sleep 0.2");
    for (int step = 1; step <= 10; ++step)
        program.xdotool("mousemove " + std::to_string(sx - 12 * step) + " " + std::to_string(sy + 9 * step) + " sleep 0.05");
    program.xdotool("sleep 0.2 mouseup 1");
    EXPECT_TRUE(waitFor([&] {
        const auto [nx, ny] = program.origin();
        return std::abs(nx - (ox - 120)) <= 2 && std::abs(ny - (oy + 90)) <= 2;
    }, 10s)) << program.origin().first << "," << program.origin().second << " from " << ox << "," << oy;
    program.screenshot("bar-moved");

    // Minimise iconifies.
    program.clickAt(normal.width - 100, 15);
    EXPECT_TRUE(waitFor([&] { return wmState(win).find("_NET_WM_STATE_HIDDEN") != std::string::npos; }, 20s)) << wmState(win);
    program.xdotool("windowactivate --sync " + win);
    EXPECT_TRUE(waitFor([&] { return wmState(win).find("_NET_WM_STATE_HIDDEN") == std::string::npos; }, 20s)) << wmState(win);

    // Close runs the close handling: a clean project ends the program at once.
    std::this_thread::sleep_for(300ms);
    program.clickAt(normal.width - 20, 15);
    EXPECT_EQ(program.waitExit(20s), 0);
}

}  // namespace
}  // namespace talvo::testing
