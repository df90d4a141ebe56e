// One file's road through the real program under openbox, with real pointer input: dropped from
// another program onto the media bin, dragged from the bin onto the timeline, shown in the monitor
// as ffmpeg decodes it, and played and paused with Space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/program_under_test.hpp"
#include "service/engine/json_read.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "test_paths.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
using Json = json::Json;

constexpr unsigned kDiscard = 0x1E88E5;  // the question's suggested answer

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

std::size_t sizeOf(const Json& copy, const char* key) { return copy.contains(key) ? copy.at(key).size() : 0; }

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Every pixel of a PNG, read through ImageMagick's plain-text form of one rectangle.
class Pixels {
public:
    Pixels(const fs::path& png, int x, int y, int w, int h) : x_(x), y_(y), w_(w), h_(h), rgb_(std::size_t(w) * h) {
        std::istringstream lines(runCommand("convert " + shellQuoted(png.string()) + " -crop " + std::to_string(w) +
                                            "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                            " +repage -depth 8 txt:- 2>/dev/null"));
        std::string line;
        while (std::getline(lines, line)) {
            int px = 0, py = 0, r = 0, g = 0, b = 0;
            if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &px, &py, &r, &g, &b) == 5 && px < w && py < h)
                rgb_[std::size_t(py) * w + px] = {r, g, b};
        }
    }
    Rgb at(int x, int y) const { return rgb_[std::size_t(y - y_) * w_ + (x - x_)]; }
    int left() const { return x_; }
    int top() const { return y_; }
    int width() const { return w_; }
    int height() const { return h_; }

private:
    int x_, y_, w_, h_;
    std::vector<Rgb> rgb_;
};

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The playhead's x on one row of the tracks: the middle of the run of its colour.
std::optional<int> playheadX(const fs::path& png, int y) {
    const Pixels row(png, 0, y, 1280, 1);
    int first = -1, last = -1;
    for (int x = 148; x < row.width() - 20; ++x)
        // Reddish: the line is thin and may fall between two pixels.
        if (const Rgb c = row.at(x, y); c.r > 120 && c.r > c.g + 50 && c.r > c.b + 50) {
            if (first < 0) first = x;
            last = x;
        }
    if (first < 0 || last - first > 3) return std::nullopt;
    return (first + last) / 2;
}

// The picture's box inside the monitor: the part that is not the black around it.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};
std::optional<Box> pictureBox(const fs::path& png, const Box& monitor) {
    const std::string out = runCommand("convert " + shellQuoted(png.string()) + " -crop " + std::to_string(monitor.w) + "x" +
                                       std::to_string(monitor.h) + "+" + std::to_string(monitor.x) + "+" +
                                       std::to_string(monitor.y) + " +repage -fuzz 3% -trim -format '%w %h %X %Y' info: 2>/dev/null");
    Box b;
    if (std::sscanf(out.c_str(), "%d %d %d %d", &b.w, &b.h, &b.x, &b.y) != 4 || b.w < 40 || b.h < 40) return std::nullopt;
    b.x += monitor.x;
    b.y += monitor.y;
    return b;
}

// The monitor's picture area while it shows nothing: the longest black run down the window's middle
// column and across the middle of that run.
std::optional<Box> blackMonitor(const fs::path& png) {
    const auto longestBlack = [](const Pixels& p, bool down) {
        int best = 0, bestAt = 0, run = 0;
        const int n = down ? p.height() : p.width();
        for (int i = 0; i < n; ++i) {
            const Rgb c = down ? p.at(p.left(), p.top() + i) : p.at(p.left() + i, p.top());
            run = near(c, {0, 0, 0}, 6) ? run + 1 : 0;
            if (run > best) best = run, bestAt = i - run + 1;
        }
        return std::pair{bestAt, best};
    };
    const Pixels column(png, 727, 0, 1, 800);
    const auto [top, height] = longestBlack(column, true);
    if (height < 100) return std::nullopt;
    const Pixels row(png, 0, top + height / 2, 1280, 1);
    const auto [left, width] = longestBlack(row, false);
    if (width < 100) return std::nullopt;
    return Box{left, top, width, height};
}

// Runs a shell command line in the background; the returned pid is waited for by `finish`.
pid_t spawn(const std::string& command) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}
void finish(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// A drag from the drag-source program, shown at screen (sx, sy), to screen (tx, ty).
pid_t dragFiles(const std::vector<fs::path>& files, int sx, int sy, int tx, int ty) {
    std::string source = shellQuoted(std::string(talvo::test_paths::binaryDir()) + "/tests/talvo_drag_source") + " " + std::to_string(sx) + " " +
                         std::to_string(sy);
    for (const auto& f : files) source += " " + shellQuoted(f.string());
    const std::string pointer = "xdotool search --sync --onlyvisible --name talvo-drag-source >/dev/null && sleep 0.5 && "
                                "xdotool mousemove " + std::to_string(sx + 40) + " " + std::to_string(sy + 30) +
                                " mousedown 1 sleep 0.2 mousemove_relative 15 15 sleep 0.2 mousemove " +
                                std::to_string(tx) + " " + std::to_string(ty) + " sleep 0.5 mousemove " +
                                std::to_string(tx + 4) + " " + std::to_string(ty + 4) + " sleep 0.5 mouseup 1";
    return spawn(source + " & " + pointer + "; wait");
}

// A drag inside the window with the real pointer, from and to window coordinates.
void dragWithin(ProgramUnderTest& p, int fx, int fy, int tx, int ty) {
    const auto [ox, oy] = p.origin();
    p.xdotool("mousemove " + std::to_string(ox + fx) + " " + std::to_string(oy + fy) +
              " mousedown 1 sleep 0.2 mousemove_relative 20 10 sleep 0.2 mousemove " + std::to_string(ox + tx - 6) +
              " " + std::to_string(oy + ty) + " sleep 0.5 mousemove " + std::to_string(ox + tx) + " " +
              std::to_string(oy + ty) + " sleep 0.5 mouseup 1");
}

TEST(ProgramEdit, AFileDroppedOnTheBinGoesOntoTheTimelineShowsInTheMonitorAndPlays) {
    const ui::testing::TempDir media;
    const fs::path take = ui::testing::makeMediaFixture(media.path(), "take one.MP4", {.seconds = 15});
    const fs::path song = media.path() / "song.mp3", notes = media.path() / "notes.txt";
    std::ofstream(song) << "x";
    std::ofstream(notes) << "x";

    ProgramUnderTest program;
    ASSERT_TRUE(program.start({.openbox = true})) << program.why;
    ASSERT_TRUE(waitFor([&] { return program.title() == "Untitled — Talvo"; }, 60s)) << program.title();
    program.screenshot("edit-start");
    auto [ox, oy] = program.origin();

    // The bin's empty part, below its add tiles.
    const std::pair<int, int> binSpot{200, 300};
    pid_t drag = dragFiles({take}, 1500, 100, ox + binSpot.first, oy + binSpot.second);
    std::optional<Json> copy;
    const bool added = waitFor([&] {
        copy = recoveryCopy(program);
        return copy && sizeOf(*copy, "assets") == 1;
    }, 60s);
    finish(drag);
    ASSERT_TRUE(added) << (copy ? copy->dump() : "no recovery copy");
    EXPECT_EQ(copy->at("assets")[0].value("path", ""), take.string());
    program.screenshot("edit-dropped");

    // Files the bin does not take add nothing.
    drag = dragFiles({song, notes}, 1500, 100, ox + binSpot.first, oy + binSpot.second);
    ::waitpid(drag, nullptr, 0);
    std::this_thread::sleep_for(1s);
    program.screenshot("edit-rejected");
    copy = recoveryCopy(program);
    ASSERT_TRUE(copy);
    EXPECT_EQ(sizeOf(*copy, "assets"), 1u);

    // The tile onto the first video row, a third of a second after the start of the timeline.
    const fs::path before = program.screenshot("edit-before-place");
    const auto zeroX = playheadX(before, 715);
    ASSERT_TRUE(zeroX);
    const auto found = blackMonitor(before);
    ASSERT_TRUE(found);
    const Box monitor = *found;
    const double pps = 10;  // the default zoom: ten pixels a second
    const int dropX = *zeroX + 3, dropY = 517;
    dragWithin(program, 40, 140, dropX, dropY);
    const Json* video = nullptr;
    const Json* sound = nullptr;
    ASSERT_TRUE(waitFor([&] {
        copy = recoveryCopy(program);
        if (!copy || sizeOf(*copy, "clips") != 2) return false;
        video = sound = nullptr;
        std::string v2;
        for (const auto& t : copy->at("tracks"))
            if (t.value("label", "") == "V2") v2 = t.value("id", "");
        for (const auto& c : copy->at("clips")) (c.value("trackId", "") == v2 ? video : sound) = &c;
        return video && sound;
    }, 60s)) << (copy ? copy->dump() : "no recovery copy");
    program.screenshot("edit-placed");
    // A new project runs at 30 frames a second (the file at 25): the clip starts on one of them.
    const Json& settings = copy->at("settings");
    EXPECT_EQ(settings.value("fpsNum", 0), 30);
    EXPECT_EQ(settings.value("fpsDen", 0), 1);
    const double rate = static_cast<double>(settings.value("fpsNum", 30)) / std::max(1, settings.value("fpsDen", 1));
    const double start = video->at("start").get<double>();
    EXPECT_NEAR(start * rate, std::round(start * rate), 1e-6);  // on a frame
    EXPECT_NEAR(start, (dropX - *zeroX) / pps, 0.15);
    const double probed =
        std::stod(runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + shellQuoted(take.string())));
    EXPECT_NEAR(video->at("duration").get<double>(), probed, 0.05);
    EXPECT_EQ(sound->value("groupId", "x"), video->value("groupId", "y"));
    EXPECT_DOUBLE_EQ(sound->at("start").get<double>(), start);

    // A second copy on V1 after the first makes the sequence about 31 s long, so playing below has
    // room to run however slowly the screenshots come on a loaded machine: there, two screenshots
    // took 10 s, and a sequence that ended before the second Space stopped by itself, so that Space
    // played it again from the start.
    dragWithin(program, 40, 140, *zeroX + 160, 583);
    ASSERT_TRUE(waitFor([&] {
        copy = recoveryCopy(program);
        return copy && sizeOf(*copy, "clips") == 4;
    }, 60s));

    // Home, then 11 frames on: the playhead is 0.367 s in, (0.367 - start) into the file, with
    // nearly all of the clip left to play, however slowly the screenshots below come on a loaded
    // machine.
    constexpr int steps = 11;
    program.xdotool("key Home");
    program.xdotool("key --delay 15 --repeat " + std::to_string(steps) + " Right");
    const double sourceTime = steps / rate - start;
    const fs::path expected = media.path() / "frame.png";
    std::optional<Box> box;
    fs::path shown;
    ASSERT_TRUE(waitFor([&] {
        shown = program.screenshot("edit-monitor");
        box = pictureBox(shown, monitor);
        return box.has_value();
    }, 30s));
    // ffmpeg's picture at that time, scaled to the shown box.
    runCommand("ffmpeg -nostdin -v error -y -ss " + std::to_string(sourceTime) + " -i " + shellQuoted(take.string()) +
               " -frames:v 1 -vf scale=" + std::to_string(box->w) + ":" + std::to_string(box->h) + " " +
               shellQuoted(expected.string()));
    ASSERT_TRUE(fs::exists(expected));
    // Sampled at the middles of the six bars, away from the edges that scaling and chroma blur
    // differently. The engine reads this untagged stream as BT.709, ffmpeg's scaler as BT.601:
    // saturated colours come up to 40 apart. Moving parts may cover three of the points.
    bool matched = false;
    for (int attempt = 0; attempt < 10 && !matched; ++attempt) {
        const Pixels screen(shown, box->x, box->y, box->w, box->h), decoded(expected, 0, 0, box->w, box->h);
        int agree = 0, asked = 0;
        for (int bar = 0; bar < 6; ++bar)
            for (double fy : {0.3, 0.5, 0.7}) {
                const int px = static_cast<int>((bar + 0.5) / 6 * box->w), py = static_cast<int>(fy * box->h);
                ++asked;
                agree += near(screen.at(box->x + px, box->y + py), decoded.at(px, py), 45);
            }
        matched = agree >= asked - 3;
        if (!matched) {
            std::this_thread::sleep_for(500ms);
            shown = program.screenshot("edit-monitor");
        }
    }
    EXPECT_TRUE(matched);

    // Space plays: the playhead moves right and the picture changes; Space pauses: it stays. The
    // screenshots come first and are read afterwards, so reading them costs no playing time.
    program.xdotool("key space");
    const auto played = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(300ms);
    const fs::path playing1 = program.screenshot("edit-playing-1");
    std::this_thread::sleep_for(1s);
    const fs::path playing2 = program.screenshot("edit-playing-2");
    program.xdotool("key space");
    const double playedFor = std::chrono::duration<double>(std::chrono::steady_clock::now() - played).count();
    std::this_thread::sleep_for(500ms);
    const fs::path paused1 = program.screenshot("edit-paused-1");
    std::this_thread::sleep_for(800ms);
    const fs::path paused2 = program.screenshot("edit-paused-2");

    const auto x1 = playheadX(playing1, 715), x2 = playheadX(playing2, 715);
    ASSERT_TRUE(x1 && x2);
    EXPECT_GE(*x2 - *x1, 0.5 * pps);
    const Pixels a(playing1, monitor.x, monitor.y, monitor.w, monitor.h), b(playing2, monitor.x, monitor.y, monitor.w, monitor.h);
    int differing = 0;
    for (int y = monitor.y; y < monitor.y + monitor.h; y += 8)
        for (int x = monitor.x; x < monitor.x + monitor.w; x += 8) differing += !near(a.at(x, y), b.at(x, y), 16);
    EXPECT_GT(differing, 10);
    const auto p1 = playheadX(paused1, 715), p2 = playheadX(paused2, 715);
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(*p1, *p2) << "played for " << playedFor << " s";
    EXPECT_GE(*p1, *x2) << "played for " << playedFor << " s";

    // File › New on the unsaved project asks first; Discard leaves an empty, clean, untitled
    // project and no recovery copy.
    program.chooseFromFileMenu(0, "edit-new-menu");
    std::optional<std::pair<int, int>> discard;
    ASSERT_TRUE(waitFor([&] {
        // The button's face: the colour bars' moving parts pass through its blue.
        discard = program.findColour(program.screenshot("edit-new-question"), kDiscard, 12, true, 0.5);
        return discard.has_value();
    }, 20s));
    program.clickAt(discard->first, discard->second);
    EXPECT_TRUE(waitFor([&] { return program.title() == "Untitled — Talvo"; }, 20s)) << program.title();
    EXPECT_TRUE(waitFor([&] { return !fs::exists(program.dataDir() / "autosave.json"); }, 20s));
    program.screenshot("edit-new-project");
    // A clean project closes without a question.
    program.requestClose();
    EXPECT_EQ(program.waitExit(20s), 0);
}

}  // namespace
}  // namespace talvo::testing
