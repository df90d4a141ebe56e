#pragma once
// The real program, started for a test in a home of its own: temporary HOME and XDG folders, ALSA's
// null output, a session bus and a backend address that answer nothing, optionally under openbox.
// It is driven with xdotool and X client messages and photographed with ImageMagick's import.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace talvo::testing {

namespace fs = std::filesystem;

// The command's standard output (and error, when asked).
std::string runCommand(const std::string& command);
// Polls `done` every 50 ms until it holds or the limit passes.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));
// Quotes a text for the shell.
std::string shellQuoted(const std::string& text);

struct ProgramOptions {
    bool openbox = false;
    std::map<std::string, std::string> environment;  // on top of the fixed ones
};

class ProgramUnderTest {
public:
    using Options = ProgramOptions;
    // Makes the home; `home` keeps the folders of an earlier run (a restart).
    explicit ProgramUnderTest(std::optional<fs::path> home = std::nullopt);
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    // Starts build/bin/talvo and waits until its window is shown; false with the reason in `why`.
    bool start(Options options = {});
    bool running();
    // Waits for the program to end; its exit code, or none when it did not end within the limit
    // (it is then killed) or ended by a signal.
    std::optional<int> waitExit(std::chrono::milliseconds limit);
    // Ends it at once with SIGKILL, as a crash or a power cut would.
    void kill();

    const fs::path& home() const { return home_; }
    fs::path dataDir() const { return home_ / "data" / "app.talvo.editor" / "talvo"; }
    const std::string& window() const { return window_; }
    std::string title();
    // The desktop's close command, as a pager sends it (_NET_CLOSE_WINDOW).
    void requestClose();
    // A PNG of the window as the X server shows it.
    fs::path screenshot(const std::string& name);
    // xdotool arguments run against the window ("key Escape", "type text").
    void xdotool(const std::string& arguments);
    // The window's top-left corner on the screen.
    std::pair<int, int> origin();
    // The centre (window coordinates) of the box holding the colour's pixels in a screenshot;
    // only the middle half of the window is searched where a centred dialog is looked for. With
    // `minShare`, at least that share of the box must be the colour: a filled button, not a few
    // pixels of a moving picture that pass through it.
    std::optional<std::pair<int, int>> findColour(const fs::path& png, unsigned rgb, int tolerance = 12,
                                                  bool middleOnly = false, double minShare = 0);
    void clickAt(int x, int y);
    // Opens the top bar's File menu and chooses its item at `index` (among the first five, above the
    // first divider), with a screenshot of the open menu.
    void chooseFromFileMenu(int index, const std::string& shot);
    std::string why;

private:
    fs::path home_;
    bool ownHome_ = true;
    pid_t program_ = 0;
    std::optional<int> ended_;  // the wait status once reaped
    pid_t openbox_ = 0;
    std::string window_;
};

}  // namespace talvo::testing
