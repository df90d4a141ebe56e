/*
 * Runs ffmpeg as child processes to grab single JPEG frames at given times and to score how much
 * each frame differs from the one before, and turns those scores into scene cut times. The static
 * builders hold the command lines; the coroutines make a temporary folder, start the children and
 * read back what they left there. A frame folder outlives the grab and is the caller's to hand to
 * disposeFrames, while the score folder is removed before the answer is given. Width and quality
 * come from the environment once and are shared by all grabs.
 */
#include "service/media/frame_probe_service.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "pyrane/platform/child_process.hpp"
#include "service/media/media_bin.hpp"
#include "service/media/tool_args.hpp"

namespace talvo::media {

using pyrane::core::Task;
using pyrane::platform::ChildOptions;
using pyrane::platform::ChildProcess;
namespace fs = std::filesystem;

namespace {

constexpr char kFramesPrefix[] = "talvo_frames_";

struct Settings {
    std::once_flag once;
    int width = 0;
    int quality = 2;
};
Settings* settings = new Settings;

// call_once makes concurrent first callers wait until both values are stored, so neither getter
// sees a half-filled object. Text that is not a whole number falls back to the default.
void readSettings() {
    std::call_once(settings->once, [] {
        settings->width = FrameProbeService::parseWholeNumber(std::getenv("TALVO_FRAME_WIDTH")).value_or(0);
        settings->quality = FrameProbeService::parseWholeNumber(std::getenv("TALVO_FRAME_QUALITY")).value_or(2);
    });
}

std::optional<std::string> makeTempDir(const char* prefix) {
    // g_mkdtemp replaces the six X in place, so the template must be writable and afterwards holds
    // the folder's real path.
    std::string tmpl = tempRoot() + "/" + prefix + "XXXXXX";
    if (!g_mkdtemp(tmpl.data())) return std::nullopt;
    return tmpl;
}

void removeTree(const std::string& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

bool fileExists(const std::string& path) {
    FileStamp s;
    return stampOf(path, s) && s.isRegular;
}

}  // namespace

std::optional<int> FrameProbeService::parseWholeNumber(const char* text) {
    if (!text || !*text) return std::nullopt;
    std::string_view s(text);
    int v = 0;
    // from_chars stops at the first character it cannot use, so p must reach the end: "64x" stops
    // at the x and gives none. A value beyond int sets ec.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

int FrameProbeService::frameWidth() {
    readSettings();
    return settings->width;
}
int FrameProbeService::frameQuality() {
    readSettings();
    return settings->quality;
}

void FrameProbeService::resetForTests() {
    // Leaked on purpose: a once_flag cannot be reset in place.
    settings = new Settings;
}

std::vector<std::string> FrameProbeService::grabArgs(const std::string& path, double time, const std::string& output) {
    // -ss ahead of the input makes ffmpeg seek in the file instead of decoding and dropping all
    // that comes before the time.
    std::vector<std::string> args{"-ss", secondsArg(time)};
    for (auto& a : inputArgs(path)) args.push_back(std::move(a));
    args.insert(args.end(), {"-frames:v", "1"});
    // min() only shrinks: with 640, a 1920-wide picture becomes 640 and a 320-wide one stays as it
    // is. -2 keeps the aspect ratio with an even height, and the quotes stop the comma from ending
    // the filter.
    if (int w = frameWidth(); w > 0) args.insert(args.end(), {"-vf", "scale='min(" + std::to_string(w) + ",iw)':-2"});
    args.insert(args.end(), {"-q:v", std::to_string(frameQuality()), "-y", fileUrl(output)});
    return args;
}

std::vector<std::string> FrameProbeService::scoreArgs(const std::string& path, const std::string& scoresFile) {
    std::vector<std::string> args;
    for (auto& a : inputArgs(path)) args.push_back(std::move(a));
    // gte(scene,0) holds for every frame, so none is dropped; naming scene in the expression is
    // what makes select compute the score that metadata=print writes out.
    args.insert(args.end(), {"-vf", "select='gte(scene,0)',metadata=print:file=" + escapeFilterValue(fileUrl(scoresFile)),
                             "-an", "-f", "null", "-"});
    return args;
}

Task<std::vector<Frame>> FrameProbeService::extractFrames(const std::string& path, std::vector<double> times,
                                                          ExtractOptions options) {
    std::vector<Frame> kept;
    if (times.empty()) co_return kept;
    if (options.isCancelled && options.isCancelled()) co_return kept;
    auto folder = makeTempDir(kFramesPrefix);
    if (!folder) co_return kept;
    std::string program;
    try {
        program = MediaBin::ffmpeg();
    } catch (...) {
        co_return kept;
    }
    std::string input = path;
    // Batches of four bound how many ffmpeg processes run at once; the next batch starts after the
    // whole previous one has been waited for.
    for (std::size_t batch = 0; batch < times.size(); batch += 4) {
        if (options.isCancelled && options.isCancelled()) break;
        std::size_t end = std::min(times.size(), batch + 4);
        std::vector<std::pair<std::shared_ptr<ChildProcess>, std::size_t>> running;
        for (std::size_t i = batch; i < end; ++i) {
            ChildOptions child;
            child.argv = {program};
            // The index into times names the file, so equal times still get files of their own.
            std::string out = *folder + "/f" + std::to_string(i) + ".jpg";
            for (auto& a : grabArgs(input, times[i], out)) child.argv.push_back(std::move(a));
            child.stdoutMode = ChildOptions::Output::discard;
            running.emplace_back(ChildProcess::start(std::move(child)), i);
        }
        for (auto& [child, i] : running) {
            auto waited = child->wait();
            auto exit = co_await waited;
            std::string out = *folder + "/f" + std::to_string(i) + ".jpg";
            // A time past the end of the input can leave no picture even after a normal exit, so
            // the file is checked as well as the status.
            if (exit.succeeded() && fileExists(out)) kept.push_back({out, times[i]});
        }
        if (options.onProgress) options.onProgress(static_cast<double>(end) / static_cast<double>(times.size()));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Frame& a, const Frame& b) { return a.time < b.time; });
    co_return kept;
}

Task<std::optional<std::vector<Score>>> FrameProbeService::scores(const std::string& path,
                                                                  std::function<bool()> isCancelled) {
    using Answer = std::optional<std::vector<Score>>;
    if (isCancelled && isCancelled()) co_return std::nullopt;
    auto folder = makeTempDir("talvo_scores_");
    if (!folder) co_return std::nullopt;
    std::string scoresFile = *folder + "/scores.txt";
    Answer answer;
    try {
        ChildOptions options;
        options.argv = {MediaBin::ffmpeg()};
        for (auto& a : scoreArgs(path, scoresFile)) options.argv.push_back(std::move(a));
        options.stdoutMode = ChildOptions::Output::discard;
        auto child = ChildProcess::start(std::move(options));
        bool cancelled = false;
        // Without a callback the polling is skipped and the plain wait below does all the waiting.
        if (isCancelled) {
            while (true) {
                auto step = child->waitFor(std::chrono::milliseconds(300));
                bool ended = co_await step;
                if (ended) break;
                if (isCancelled()) {
                    child->kill();
                    cancelled = true;
                    break;
                }
            }
        }
        // Also reached after a kill, so that the child has ended before its folder is removed.
        auto waited = child->wait();
        auto exit = co_await waited;
        // The scores file counts for more than the exit status: it is parsed even after a failed
        // run. Without it, a normal end gives an empty list and a failure gives none.
        if (!cancelled && exit.started) {
            std::ifstream in(scoresFile, std::ios::binary);
            if (in) {
                std::stringstream text;
                text << in.rdbuf();
                answer = parseFrameScores(text.str());
            } else if (exit.succeeded()) {
                answer = std::vector<Score>{};
            }
        }
    } catch (...) {
        answer.reset();
    }
    // Placed after the catch, so a throwing look-up or start leaves no folder behind either.
    removeTree(*folder);
    co_return answer;
}

Task<void> FrameProbeService::disposeFrames(const std::vector<Frame>& frames) {
    // Only folders this service made: "talvo_frames_*" directly under the temporary folder.
    std::string root = tempRoot();
    std::set<std::string> done;
    for (const auto& f : frames) {
        fs::path dir = fs::path(f.path).parent_path();
        std::string name = dir.filename().string();
        if (dir.parent_path().string() != root || !name.starts_with(kFramesPrefix)) continue;
        // Frames of one extraction share a folder, and the set has it removed once.
        if (done.insert(dir.string()).second) removeTree(dir.string());
    }
    return Task<void>::completed();
}

Task<std::optional<std::vector<double>>> SceneDetectService::detect(const std::string& path, double threshold) {
    FrameProbeService probe;
    auto t = probe.scores(path);
    auto scores = co_await t;
    // None means the pass failed, which callers can tell from an empty list of cuts.
    if (!scores) co_return std::nullopt;
    co_return sceneTimesFrom(*scores, threshold);
}

}  // namespace talvo::media
