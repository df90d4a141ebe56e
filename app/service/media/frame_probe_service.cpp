#include "service/media/frame_probe_service.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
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

void readSettings() {
    std::call_once(settings->once, [] {
        settings->width = FrameProbeService::parseWholeNumber(std::getenv("TALVO_FRAME_WIDTH")).value_or(0);
        settings->quality = FrameProbeService::parseWholeNumber(std::getenv("TALVO_FRAME_QUALITY")).value_or(2);
    });
}

std::optional<std::string> makeTempDir(const char* prefix) {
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

// The number at the start of `s` matching [0-9]+\.?[0-9]*; its length, 0 without one.
std::size_t numberSpan(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == 0) return 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    return i;
}

// The first match of `key` followed by a number anywhere in the line.
std::optional<double> findNumberAfter(std::string_view line, std::string_view key, bool& matched) {
    matched = false;
    for (std::size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
        auto rest = line.substr(at + key.size());
        auto len = numberSpan(rest);
        if (len == 0) continue;
        matched = true;
        double v = 0;
        auto [p, ec] = std::from_chars(rest.data(), rest.data() + len, v);
        if (ec != std::errc()) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> FrameProbeService::parseWholeNumber(const char* text) {
    if (!text || !*text) return std::nullopt;
    std::string_view s(text);
    int v = 0;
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
    std::vector<std::string> args{"-ss", secondsArg(time)};
    for (auto& a : inputArgs(path)) args.push_back(std::move(a));
    args.insert(args.end(), {"-frames:v", "1"});
    if (int w = frameWidth(); w > 0) args.insert(args.end(), {"-vf", "scale='min(" + std::to_string(w) + ",iw)':-2"});
    args.insert(args.end(), {"-q:v", std::to_string(frameQuality()), "-y", fileUrl(output)});
    return args;
}

std::vector<std::string> FrameProbeService::scoreArgs(const std::string& path, const std::string& scoresFile) {
    std::vector<std::string> args;
    for (auto& a : inputArgs(path)) args.push_back(std::move(a));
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
    for (std::size_t batch = 0; batch < times.size(); batch += 4) {
        if (options.isCancelled && options.isCancelled()) break;
        std::size_t end = std::min(times.size(), batch + 4);
        std::vector<std::pair<std::shared_ptr<ChildProcess>, std::size_t>> running;
        for (std::size_t i = batch; i < end; ++i) {
            ChildOptions child;
            child.argv = {program};
            std::string out = *folder + "/f" + std::to_string(i) + ".jpg";
            for (auto& a : grabArgs(input, times[i], out)) child.argv.push_back(std::move(a));
            child.stdoutMode = ChildOptions::Output::discard;
            running.emplace_back(ChildProcess::start(std::move(child)), i);
        }
        for (auto& [child, i] : running) {
            auto waited = child->wait();
            auto exit = co_await waited;
            std::string out = *folder + "/f" + std::to_string(i) + ".jpg";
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
        auto waited = child->wait();
        auto exit = co_await waited;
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
        if (done.insert(dir.string()).second) removeTree(dir.string());
    }
    return Task<void>::completed();
}

std::vector<Score> parseFrameScores(std::string_view text) {
    std::vector<Score> out;
    bool hasPending = false;
    double pending = 0;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        bool matched = false;
        auto t = findNumberAfter(line, "pts_time:", matched);
        if (matched) {
            if (hasPending) out.push_back({0, pending});
            pending = t.value_or(0);
            hasPending = true;
            continue;
        }
        if (!hasPending) continue;
        auto s = findNumberAfter(line, "lavfi.scene_score=", matched);
        if (matched) {
            out.push_back({s.value_or(0), pending});
            hasPending = false;
        }
    }
    if (hasPending) out.push_back({0, pending});
    return out;
}

std::vector<double> sampleFrameTimes(const std::vector<Score>& scores, SampleOptions o) {
    if (scores.empty() || o.maxFrames < 1) return {};
    std::vector<Pick> picks{{std::numeric_limits<double>::infinity(), scores.front().time}};
    double last = scores.front().time;
    double acc = 0;
    for (std::size_t i = 1; i < scores.size(); ++i) {
        acc += scores[i].score;
        double gap = scores[i].time - last;
        if ((acc >= o.changeThreshold && gap >= o.minGapSec) || gap >= o.maxGapSec) {
            picks.push_back({acc, scores[i].time});
            last = scores[i].time;
            acc = 0;
        }
    }
    if (picks.size() > static_cast<std::size_t>(o.maxFrames)) {
        std::stable_sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return a.acc > b.acc; });
        picks.resize(static_cast<std::size_t>(o.maxFrames));
        std::stable_sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return a.time < b.time; });
    }
    std::vector<double> times;
    for (auto& p : picks) times.push_back(p.time);
    return times;
}

std::vector<double> sceneTimesFrom(const std::vector<Score>& scores, double threshold) {
    std::vector<double> out;
    for (auto& s : scores)
        if (s.score > threshold && s.time > 0.05) out.push_back(s.time);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

Task<std::optional<std::vector<double>>> SceneDetectService::detect(const std::string& path, double threshold) {
    FrameProbeService probe;
    auto t = probe.scores(path);
    auto scores = co_await t;
    if (!scores) co_return std::nullopt;
    co_return sceneTimesFrom(*scores, threshold);
}

}  // namespace talvo::media
