/*
 * Runs the built program as a child process and drives it through shell tools and X messages. The
 * constructor prepares the home, start() spawns the program and polls for its window id, and the
 * calls for title, geometry, screenshots and closing use that id, so they need a successful
 * start() first. running(), waitExit(), kill() and the destructor share program_ and ended_: a
 * child can be reaped once only, so whichever of them collects the status while the object lives
 * keeps it in ended_, and the others then leave the pid alone.
 */
#include "program_under_test.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <thread>
#include <fstream>
#include <thread>
#include <vector>
#include "test_paths.hpp"

extern char** environ;

namespace talvo::testing {

// popen hands the text to the shell, so pipes and redirections inside it work. The exit status is
// dropped: a command that could not run looks the same as one that printed nothing.
std::string runCommand(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buf;
        while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
        ::pclose(p);
    }
    return out;
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// limit. A slow check is not interrupted and can overrun the limit.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    // Nothing can be escaped between single quotes, so a quote in the text closes the quoting,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

namespace {

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Returns 0 on failure, which program_ and openbox_ also use for "no process". The pointer arrays
// borrow the strings of argv and env, and the null at the end of each is what marks its length.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), e.data()) != 0) return 0;
    return pid;
}

// The root window names a check window of the running window manager, and that window carries the
// manager's name. From "window id # 0x20000a" the text after "# " is cut out as the id for the
// second query.
bool openboxRunning() {
    auto check = runCommand("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null");
    auto at = check.find("# ");
    if (at == std::string::npos) return false;
    auto id = check.substr(at + 2, check.find_first_of("\n ,", at + 2) - at - 2);
    return runCommand("xprop -id " + id + " _NET_WM_NAME 2>/dev/null").find("Openbox") != std::string::npos;
}

}  // namespace

ProgramUnderTest::ProgramUnderTest(std::optional<fs::path> home) {
    if (home) {
        home_ = *home;
        ownHome_ = false;
    } else {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a literal.
        char pattern[] = "/tmp/talvo-program-XXXXXX";
        home_ = ::mkdtemp(pattern);
    }
    for (const char* sub : {"data", "config", "cache", "runtime"}) fs::create_directories(home_ / sub);
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    // Sound goes nowhere: no device is needed and nothing is heard.
    std::ofstream(home_ / ".asoundrc") << "pcm.!default { type null }\nctl.!default { type hw card 0 }\n";
}

// Waiting after the signal means the process is gone on return, so the same home can be used for a
// restart. The stored status is that of a signal, for which waitExit() gives no exit code.
void ProgramUnderTest::kill() {
    if (!program_ || ended_) return;
    ::kill(program_, SIGKILL);
    int status = 0;
    ::waitpid(program_, &status, 0);
    ended_ = status;
}

// The program is reaped before its home is removed, so it cannot write there during the removal.
// Openbox is stopped only if this object started it, and the error code keeps remove_all from
// throwing out of a destructor.
ProgramUnderTest::~ProgramUnderTest() {
    if (program_ && !ended_) {
        ::kill(program_, SIGKILL);
        ::waitpid(program_, nullptr, 0);
    }
    if (openbox_) {
        ::kill(openbox_, SIGTERM);
        ::waitpid(openbox_, nullptr, 0);
    }
    if (ownHome_ && !std::getenv("TALVO_KEEP_PROGRAM_HOME")) {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
}

bool ProgramUnderTest::start(Options options) {
    if (options.openbox && !openboxRunning()) {
        openbox_ = spawn({"openbox"}, {std::string("DISPLAY=") + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "")});
        if (!openbox_ || !waitFor(openboxRunning, std::chrono::seconds(30))) {
            why = "openbox did not start";
            return false;
        }
    }
    // A map lets the settings below replace inherited values instead of adding second entries.
    // Each entry is split at its first '=', so a value may itself contain that sign.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["HOME"] = home_.string();
    env["XDG_DATA_HOME"] = (home_ / "data").string();
    env["XDG_CONFIG_HOME"] = (home_ / "config").string();
    env["XDG_CACHE_HOME"] = (home_ / "cache").string();
    env["XDG_RUNTIME_DIR"] = (home_ / "runtime").string();
    env["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf";
    // Nothing answers on the bus or at the backend, so nothing waits for them or asks for a password.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home_ / "no-bus").string();
    env["TALVO_BACKEND_URL"] = "http://127.0.0.1:9";
    env["TALVO_NO_KEYRING"] = "1";
    env["NO_AT_BRIDGE"] = "1";
    env["GDK_BACKEND"] = "x11";
    env.erase(std::string("TALVO_DEBUG_CLIP"));
    // The desktop's default theme, as a user starts the program: no theme forced on it.
    env.erase(std::string("GTK_THEME"));
    // The test's own variables come last, so they win over the fixed ones and can bring back one
    // erased above.
    for (auto& [k, v] : options.environment) env[k] = v;
    std::vector<std::string> envList;
    for (auto& [k, v] : env) envList.push_back(k + "=" + v);
    const std::string program = std::string(talvo::test_paths::binaryDir()) + "/bin/talvo";
    // Clears the status of an earlier run; with it left in place, running() would report the new
    // process as ended.
    ended_.reset();
    program_ = spawn({program}, envList);
    if (!program_) {
        why = "the program could not be started";
        return false;
    }
    // The wait also stops when the program exits, so a crash at startup is reported at once and
    // not after two minutes. With several matching windows the last one listed is taken.
    const bool shown = waitFor([&] {
        window_ = trimmed(runCommand("xdotool search --onlyvisible --pid " + std::to_string(program_) +
                                     " --class app.talvo.editor 2>/dev/null | tail -1"));
        return !window_.empty() || !running();
    }, std::chrono::seconds(120));
    if (!shown || window_.empty()) {
        why = running() ? "no visible window" : "the program ended before it showed a window";
        return false;
    }
    return true;
}

bool ProgramUnderTest::running() {
    if (!program_ || ended_) return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child lives and its pid once it has ended. That
    // second answer comes only once, so the status is saved here.
    if (::waitpid(program_, &status, WNOHANG) != program_) return true;
    ended_ = status;
    return false;
}

std::optional<int> ProgramUnderTest::waitExit(std::chrono::milliseconds limit) {
    if (!program_) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
        if (!running()) {
            status = *ended_;
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            ::kill(program_, SIGKILL);
            ::waitpid(program_, nullptr, 0);
            // Marks the child as reaped. WIFEXITED is false for -1, so a later waitExit() gives no
            // exit code either.
            ended_ = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

std::string ProgramUnderTest::title() {
    auto out = runCommand("xprop -id " + window_ + " _NET_WM_NAME 2>/dev/null");
    auto q = out.find('"');
    // The title is what stands between the first and the last quote of xprop's line, so quotes
    // inside the title do not cut it short.
    if (q == std::string::npos) return {};
    auto r = out.rfind('"');
    return r > q ? out.substr(q + 1, r - q - 1) : std::string();
}

void ProgramUnderTest::requestClose() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    // The id is the decimal text xdotool printed; stoul throws if no window was found.
    e.xclient.window = std::stoul(window_);
    e.xclient.message_type = XInternAtom(dpy, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // a pager's request
    // The message goes to the root window with these masks because that is where a window manager
    // listens; the window to close is named inside the event. Without a manager that handles it,
    // nothing closes.
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy);
    XCloseDisplay(dpy);
}

fs::path ProgramUnderTest::screenshot(const std::string& name) {
    fs::path dir = fs::path(talvo::test_paths::sourceDir()) / "build" / "ui-shots" / "program";
    fs::create_directories(dir);
    fs::path file = dir / (name + ".png");
    runCommand("import -window " + window_ + " " + shellQuoted(file.string()) + " 2>/dev/null");
    return file;
}

void ProgramUnderTest::xdotool(const std::string& arguments) {
    runCommand("xdotool " + arguments + " 2>/dev/null");
}

std::pair<int, int> ProgramUnderTest::origin() {
    int x = 0, y = 0;
    auto out = runCommand("xdotool getwindowgeometry " + window_);
    auto at = out.find("Position: ");
    if (at != std::string::npos) std::sscanf(out.c_str() + at, "Position: %d,%d", &x, &y);
    return {x, y};
}

std::optional<std::pair<int, int>> ProgramUnderTest::findColour(const fs::path& png, unsigned rgb, int tolerance,
                                                                bool middleOnly, double minShare) {
    // Everything but the colour turned black, then trimmed: the box of the colour's pixels.
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%06X", rgb & 0xFFFFFF);
    // Turns a 0 to 255 distance into whole percent, rounded down: 12 gives 1200 / 255 = 4, and
    // anything below 3 gives 0, an exact match.
    const int fuzz = tolerance * 100 / 255;
    std::string crop;
    int left = 0, top = 0;
    if (middleOnly) {
        int pw = 0, ph = 0;
        if (std::sscanf(runCommand("identify -format '%w %h' " + shellQuoted(png.string()) + " 2>/dev/null").c_str(), "%d %d",
                        &pw, &ph) != 2)
            return std::nullopt;
        // A 1200x800 picture is cropped to 600x400 at 300,200. The +repage makes later offsets
        // count from the crop's corner, so left and top are added back at the end.
        left = pw / 4;
        top = ph / 4;
        crop = " -crop " + std::to_string(pw / 2) + "x" + std::to_string(ph / 2) + "+" + std::to_string(left) + "+" +
               std::to_string(top) + " +repage";
    }
    // Matching pixels end up white on black, so the mean brightness of the trimmed box is the
    // colour's share of it: 0.25 means a quarter of the box.
    const std::string out = runCommand("convert " + shellQuoted(png.string()) + crop + " -fuzz " + std::to_string(fuzz) +
                                       "% -fill black +opaque '" + colour + "' -fill white -opaque '" + colour +
                                       "' -trim -format '%w %h %X %Y %[fx:mean]' info: 2>/dev/null");
    int w = 0, h = 0, x = 0, y = 0;
    double share = 0;
    if (std::sscanf(out.c_str(), "%d %d %d %d %lf", &w, &h, &x, &y, &share) != 5 || w <= 1 || h <= 1 || share < minShare)
        return std::nullopt;
    // With left 300, x 40 and w 80 the centre lies at 300 + 40 + 40 = 380.
    return std::pair{left + x + w / 2, top + y + h / 2};
}

void ProgramUnderTest::clickAt(int x, int y) {
    // The origin is asked for on each click, so the click still lands after the window has moved.
    auto [ox, oy] = origin();
    xdotool("mousemove " + std::to_string(ox + x) + " " + std::to_string(oy + y) + " sleep 0.1 click 1");
}

// The menu opens under the title; its 36-px items start 5 px below its top edge.
void ProgramUnderTest::chooseFromFileMenu(int index, const std::string& shot) {
    constexpr int fileTitleX = 125, menuTop = 28, itemHeight = 36;
    clickAt(fileTitleX, 15);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    runCommand("import -window root " +
               shellQuoted((fs::path(talvo::test_paths::sourceDir()) / "build/ui-shots/program" / (shot + ".png")).string()));
    // Aims at the middle of the item: index 2 gives y = 28 + 5 + 72 + 18 = 123.
    clickAt(fileTitleX + 40, menuTop + 5 + itemHeight * index + itemHeight / 2);
}

}  // namespace talvo::testing
