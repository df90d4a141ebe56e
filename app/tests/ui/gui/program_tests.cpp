// The real program under openbox: a debug clip written to the recovery copy and brought back at
// the next start, the close question answered with Escape and with "Close without saving", Save
// project as… through the real chooser and Open… after a restart, and an exit in time while the
// recovery write is blocked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "../support/program_under_test.hpp"
#include "service/engine/json_read.hpp"
#include "../logic/shell_fixture.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "test_paths.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
using Json = json::Json;

constexpr unsigned kAlert = 0xE0726E;

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Three seconds of picture and sound, made once per run of this binary.
const fs::path& clipWithSound() {
    static const ui::testing::TempDir dir;
    static const fs::path file = ui::testing::makeMediaFixture(dir.path(), "take.webm", {.seconds = 3});
    return file;
}

double probedSeconds(const fs::path& f) {
    return std::stod(runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + shellQuoted(f.string())));
}

std::optional<Json> recoveryCopy(ProgramUnderTest& p) {
    try {
        const std::string text = readText(p.dataDir() / "autosave.json");
        if (text.empty()) return std::nullopt;
        return json::parse(text);
    } catch (...) {
        return std::nullopt;
    }
}

const Json* clipLabelled(const Json& copy, const std::string& label) {
    if (!copy.contains("clips")) return nullptr;
    for (const auto& c : copy.at("clips"))
        if (c.value("label", "") == label) return &c;
    return nullptr;
}

// Waits for the close question and answers "Close without saving", found by its colour.
bool discardWhenAsked(ProgramUnderTest& p, const std::string& shot) {
    std::optional<std::pair<int, int>> at;
    waitFor([&] {
        if (!p.running()) return true;
        at = p.findColour(p.screenshot(shot), kAlert, 12, true);
        return at.has_value();
    }, 20s);
    if (!at) return !p.running();
    p.clickAt(at->first, at->second);
    return true;
}

class Program : public ::testing::Test {
protected:
    static void SetUpTestSuite() { clipWithSound(); }
};

TEST_F(Program, DebugClipIsKeptAndComesBackUnsavedAtTheNextStart) {
    ProgramUnderTest first;
    ASSERT_TRUE(first.start({.openbox = true, .environment = {{"TALVO_DEBUG_CLIP", clipWithSound().string()}}})) << first.why;
    std::optional<Json> copy;
    ASSERT_TRUE(waitFor([&] {
        copy = recoveryCopy(first);
        return copy && clipLabelled(*copy, "debug") && copy->at("clips").size() == 2;
    }, 60s)) << (copy ? copy->dump() : "no copy");
    const Json& video = *clipLabelled(*copy, "debug");
    EXPECT_NEAR(video.at("duration").get<double>(), probedSeconds(clipWithSound()), 0.05);
    const auto group = video.value("groupId", std::string());
    EXPECT_FALSE(group.empty());
    int grouped = 0;
    for (const auto& c : copy->at("clips")) grouped += c.value("groupId", std::string()) == group;
    EXPECT_EQ(grouped, 2);
    first.requestClose();
    ASSERT_TRUE(discardWhenAsked(first, "run1-close"));
    EXPECT_EQ(first.waitExit(20s), 0);

    ProgramUnderTest second(first.home());
    ASSERT_TRUE(second.start({.openbox = true})) << second.why;
    EXPECT_TRUE(waitFor([&] { return second.title() == "Untitled • — Talvo"; }, 30s)) << second.title();
    // Once the restore has settled on the engine, the monitor shows the clip's first picture (the
    // left of the pillarboxed test pattern), not the black placeholder.
    EXPECT_TRUE(waitFor([&] {
        const auto shot = second.screenshot("run2-picture");
        const auto out = runCommand("convert " + shellQuoted(shot.string()) + " -crop 1x1+580+200 -depth 8 txt:- | tail -1");
        return out.find('#') != std::string::npos && out.find("#000000") == std::string::npos;
    }, 30s));
    second.requestClose();
    std::optional<std::pair<int, int>> discard;
    ASSERT_TRUE(waitFor([&] {
        discard = second.findColour(second.screenshot("run2-question"), kAlert, 12, true);
        return discard.has_value();
    }, 20s));
    second.xdotool("key Escape");
    EXPECT_TRUE(waitFor([&] { return !second.running() || !second.findColour(second.screenshot("run2-after-escape"), kAlert, 12, true); }, 20s));
    EXPECT_TRUE(second.running());
    second.requestClose();
    ASSERT_TRUE(discardWhenAsked(second, "run2-close"));
    EXPECT_EQ(second.waitExit(20s), 0);
    auto kept = recoveryCopy(second);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(clipLabelled(*kept, "debug"));
}

// The clip paths a recovery copy of the data folder holds.
std::set<std::string> clipPathsIn(const fs::path& copy) {
    std::set<std::string> paths;
    try {
        const Json doc = json::parse(readText(copy));
        for (const auto& c : doc.at("clips")) paths.insert(c.value("path", ""));
    } catch (...) {
    }
    return paths;
}

TEST_F(Program, TwoWindowsKeepCopiesOfTheirOwnAndAKillOfBothLosesNeither) {
    static const ui::testing::TempDir dir;
    const fs::path other = ui::testing::makeMediaFixture(dir.path(), "other.webm", {.seconds = 2});
    const fs::path mine = clipWithSound();
    ProgramUnderTest a;
    ASSERT_TRUE(a.start({.environment = {{"TALVO_DEBUG_CLIP", mine.string()}}})) << a.why;
    const fs::path first = a.dataDir() / "autosave.json", second = a.dataDir() / "autosave-2.json";
    ASSERT_TRUE(waitFor([&] { return clipPathsIn(first).contains(mine.string()); }, 60s));
    // The second window restores nothing of the first one's: it places its own debug clip.
    ProgramUnderTest b(a.home());
    ASSERT_TRUE(b.start({.environment = {{"TALVO_DEBUG_CLIP", other.string()}}})) << b.why;
    ASSERT_TRUE(waitFor([&] { return clipPathsIn(second).contains(other.string()); }, 60s));
    EXPECT_EQ(clipPathsIn(first), std::set<std::string>{mine.string()});
    EXPECT_EQ(clipPathsIn(second), std::set<std::string>{other.string()});
    a.kill();
    b.kill();

    // Started again side by side, each restores one of the two copies.
    ProgramUnderTest c(a.home()), d(a.home());
    ASSERT_TRUE(c.start()) << c.why;
    ASSERT_TRUE(d.start()) << d.why;
    EXPECT_TRUE(waitFor([&] { return c.title() == "Untitled • — Talvo"; }, 30s)) << c.title();
    EXPECT_TRUE(waitFor([&] { return d.title() == "Untitled • — Talvo"; }, 30s)) << d.title();
    EXPECT_EQ(clipPathsIn(first), std::set<std::string>{mine.string()});
    EXPECT_EQ(clipPathsIn(second), std::set<std::string>{other.string()});
    EXPECT_FALSE(fs::exists(a.dataDir() / "autosave-3.json"));
}

// A window of the program other than its main one has the keys: a chooser it opened.
bool aChooserHasTheKeys(ProgramUnderTest& p) {
    const auto active = runCommand("xdotool getactivewindow 2>/dev/null");
    const auto id = std::strtoul(active.c_str(), nullptr, 10);
    return id != 0 && id != std::strtoul(p.window().c_str(), nullptr, 10);
}

TEST_F(Program, SaveAsInTheRealChooserThenOpenAfterARestart) {
    ProgramUnderTest first;
    ASSERT_TRUE(first.start({.openbox = true, .environment = {{"TALVO_DEBUG_CLIP", clipWithSound().string()}}})) << first.why;
    ASSERT_TRUE(waitFor([&] { return first.title() == "Untitled • — Talvo"; }, 60s)) << first.title();
    const fs::path saved = first.home() / "films" / "trip.apv";
    fs::create_directories(saved.parent_path());
    // File › Save project as…, the fifth entry.
    first.chooseFromFileMenu(4, "save-as-menu");
    ASSERT_TRUE(waitFor([&] { return aChooserHasTheKeys(first); }, 30s)) << "the chooser opens";
    std::this_thread::sleep_for(500ms);
    first.screenshot("chooser");
    first.xdotool("key ctrl+l");
    first.xdotool("type --delay 20 " + shellQuoted((saved.parent_path() / "trip").string()));
    first.xdotool("key Return");
    ASSERT_TRUE(waitFor([&] { return fs::exists(saved); }, 30s));
    const std::string text = readText(saved);
    EXPECT_EQ(text.find("transcriptEdits"), std::string::npos);
    EXPECT_EQ(text.find("activePath"), std::string::npos);
    EXPECT_TRUE(waitFor([&] { return first.title() == "trip — Talvo"; }, 20s)) << first.title();
    first.requestClose();
    EXPECT_EQ(first.waitExit(20s), 0);

    // A fresh session without its recovery copy opens the file.
    fs::remove(first.dataDir() / "autosave.json");
    ProgramUnderTest second(first.home());
    ASSERT_TRUE(second.start({.openbox = true})) << second.why;
    ASSERT_TRUE(waitFor([&] { return second.title() == "Untitled — Talvo"; }, 30s)) << second.title();
    // File › Open project…, the second entry.
    second.chooseFromFileMenu(1, "open-menu");
    ASSERT_TRUE(waitFor([&] { return aChooserHasTheKeys(second); }, 30s)) << "the chooser opens";
    // The location entry opens on ctrl+L; what is typed before it is ready is lost, which the
    // chooser still holding the keys after Return shows: then the path is typed again.
    for (int attempt = 0; attempt < 3 && aChooserHasTheKeys(second); ++attempt) {
        std::this_thread::sleep_for(500ms);
        second.xdotool("key ctrl+l");
        std::this_thread::sleep_for(700ms);
        second.xdotool("key ctrl+a");
        second.xdotool("type --delay 20 " + shellQuoted(saved.string()));
        std::this_thread::sleep_for(500ms);
        runCommand("import -window root " + shellQuoted((fs::path(talvo::test_paths::sourceDir()) / "build/ui-shots/program/open-chooser.png").string()));
        second.xdotool("key Return");
        if (waitFor([&] { return second.title() == "trip — Talvo"; }, 15s)) break;
    }
    EXPECT_TRUE(waitFor([&] { return second.title() == "trip — Talvo"; }, 30s)) << second.title();
    second.screenshot("opened");
    second.requestClose();
    EXPECT_EQ(second.waitExit(20s), 0);
}

TEST_F(Program, BlockedRecoveryWriteStillExitsInTime) {
    ProgramUnderTest program;
    // A saved project and its recovery copy agree, so the session starts clean; the copy's
    // temporary file is a FIFO nobody reads, so every recovery write hangs.
    const fs::path file = program.home() / "same.apv";
    auto document = copyWithClip(std::nullopt, clipWithSound().string());
    std::ofstream(file) << document.toJson().dump();
    document.activePath = file.string();
    fs::create_directories(program.dataDir());
    std::ofstream(program.dataDir() / "autosave.json") << document.toJson().dump();
    ASSERT_EQ(::mkfifo((program.dataDir() / "autosave.json.tmp").c_str(), 0600), 0);
    ASSERT_TRUE(program.start({.openbox = true})) << program.why;
    ASSERT_TRUE(waitFor([&] { return program.title() == "same — Talvo"; }, 30s)) << program.title();
    program.requestClose();
    EXPECT_EQ(program.waitExit(2500ms + 400ms), 0);
}

// A recovery copy naming a camera file that was moved away: the clip is drawn offline in red, the
// monitor says the file is missing and the message bar names it; Home and Space, typed through the
// X server, leave the monitor offline. Put back, the clip turns online and the monitor shows its
// picture, without reopening.
TEST_F(Program, AMovedCameraFileIsShownOfflineAndComesBackWhenPutBack) {
    constexpr unsigned kOfflineRed = 0xE5484D;
    const ui::testing::TempDir dir;
    const fs::path cam = ui::testing::makeMediaFixture(dir.path(), "cam.mkv", {.seconds = 3});
    const fs::path away = dir.path() / "elsewhere.mkv";
    ProgramUnderTest program;
    auto document = copyWithClip(std::nullopt, cam.string());
    fs::create_directories(program.dataDir());
    std::ofstream(program.dataDir() / "autosave.json") << document.toJson().dump();
    fs::rename(cam, away);
    ASSERT_TRUE(program.start({.openbox = true})) << program.why;
    std::optional<std::pair<int, int>> red;
    ASSERT_TRUE(waitFor([&] {
        red = program.findColour(program.screenshot("missing-open"), kOfflineRed, 12);
        return red.has_value();
    }, 60s)) << "the offline clip is drawn";
    program.xdotool("key Home");
    program.xdotool("key space");
    std::this_thread::sleep_for(1s);
    program.xdotool("key space");
    const auto offline = program.screenshot("missing-after-keys");
    EXPECT_TRUE(program.findColour(offline, kOfflineRed, 12)) << "still offline after the keys";

    fs::rename(away, cam);
    EXPECT_TRUE(waitFor([&] { return !program.findColour(program.screenshot("missing-back"), kOfflineRed, 12); }, 30s))
        << "the clip turns online";
    EXPECT_TRUE(waitFor([&] {
        const auto shot = program.screenshot("missing-back-picture");
        const auto out = runCommand("convert " + shellQuoted(shot.string()) + " -crop 1x1+580+200 -depth 8 txt:- | tail -1");
        return out.find('#') != std::string::npos && out.find("#000000") == std::string::npos;
    }, 30s)) << "the monitor shows the clip's picture";
    program.requestClose();
    ASSERT_TRUE(discardWhenAsked(program, "missing-close"));
    EXPECT_EQ(program.waitExit(20s), 0);
}

// The navigation bar's height: from the window's bottom to the bar's top border line, read from
// the screenshot's column at x = 5.
int barHeight(const fs::path& png) {
    int w = 0, h = 0;
    std::sscanf(runCommand("identify -format '%w %h' " + shellQuoted(png.string())).c_str(), "%d %d", &w, &h);
    if (h < 100) return 0;
    std::istringstream lines(runCommand("convert " + shellQuoted(png.string()) + " -crop 1x100+5+" + std::to_string(h - 100) +
                                        " -depth 8 txt:-"));
    int found = 0;
    std::string line;
    while (std::getline(lines, line)) {
        int x = 0, y = 0;
        if (std::sscanf(line.c_str(), "%d,%d:", &x, &y) == 2 && line.find("#3A3A42") != std::string::npos)
            found = 100 - y;  // the bar holds no other line of the border colour
    }
    return found;
}

// The screenshot's bottom 56 px, where the navigation bar is: the top bar's logo shares its blue.
fs::path navigationBar(ProgramUnderTest& p, const std::string& name) {
    const fs::path whole = p.screenshot(name);
    const fs::path bar = whole.parent_path() / (name + "-bar.png");
    runCommand("convert " + shellQuoted(whole.string()) + " -gravity south -crop 1280x56+0+0 +repage " +
               shellQuoted(bar.string()));
    return bar;
}

TEST_F(Program, TheNavigationBarLightsItsPageAndTurnsCompactInANarrowWindow) {
    ProgramUnderTest program;
    ASSERT_TRUE(program.start({.openbox = true})) << program.why;
    ASSERT_TRUE(waitFor([&] { return program.title() == "Untitled — Talvo"; }, 30s)) << program.title();
    constexpr unsigned kEditAccent = 0x5B8CFF, kAudioAccent = 0x44A37A;
    EXPECT_TRUE(waitFor([&] { return program.findColour(program.screenshot("nav-edit"), kEditAccent, 4).has_value(); }, 20s));
    EXPECT_EQ(barHeight(program.screenshot("nav-edit")), 56);
    // Five 74-px items centred in 1280 px: Audio is the fourth.
    program.clickAt(640 - 185 + 3 * 74 + 37, 772);
    EXPECT_TRUE(waitFor([&] {
        const auto shot = navigationBar(program, "nav-audio");
        return program.findColour(shot, kAudioAccent, 4).has_value() && !program.findColour(shot, kEditAccent, 4);
    }, 20s));
    // The Deliver page is the export panel over the real engine.
    program.clickAt(640 - 185 + 4 * 74 + 37, 772);
    EXPECT_TRUE(waitFor([&] { return !program.findColour(program.screenshot("nav-deliver"), kAudioAccent, 4); }, 20s));
    program.xdotool("windowsize " + program.window() + " 700 800");
    EXPECT_TRUE(waitFor([&] { return barHeight(program.screenshot("nav-compact")) == 36; }, 20s))
        << barHeight(program.screenshot("nav-compact"));
    program.requestClose();
    EXPECT_EQ(program.waitExit(20s), 0);
}

}  // namespace
}  // namespace talvo::testing
