#pragma once
// Still frames grabbed as JPEG files, per-frame scene-change scores, and scene cuts from them.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/core/task.hpp"

namespace talvo::media {

struct Frame {
    std::string path;
    double time = 0;
    bool operator==(const Frame&) const = default;
};
struct Score {
    double score = 0;
    double time = 0;
    bool operator==(const Score&) const = default;
};
struct Pick {
    double acc = 0;
    double time = 0;
};

struct ExtractOptions {
    std::function<bool()> isCancelled;
    std::function<void(double)> onProgress;
};

struct SampleOptions {
    double changeThreshold = 0.3;
    int maxFrames = 24;
    double maxGapSec = 10;
    double minGapSec = 1;
};

class FrameProbeService {
public:
    // TALVO_FRAME_WIDTH (0: full width) and TALVO_FRAME_QUALITY (default 2), read once.
    static int frameWidth();
    static int frameQuality();
    // A whole decimal number, or none.
    static std::optional<int> parseWholeNumber(const char* text);

    // Grabs at most four at a time; answers the successful grabs in time order.
    pyrane::core::Task<std::vector<Frame>> extractFrames(const std::string& path, std::vector<double> times,
                                                         ExtractOptions options = {});
    // Scores in presentation order; none on failure or cancellation (checked every 300 ms).
    pyrane::core::Task<std::optional<std::vector<Score>>> scores(const std::string& path,
                                                                 std::function<bool()> isCancelled = {});
    // Deletes the folders this service made for the frames.
    pyrane::core::Task<void> disposeFrames(const std::vector<Frame>& frames);

    // The grab's argument list (without the program).
    static std::vector<std::string> grabArgs(const std::string& path, double time, const std::string& output);
    static std::vector<std::string> scoreArgs(const std::string& path, const std::string& scoresFile);

    static void resetForTests();
};

std::vector<double> sampleFrameTimes(const std::vector<Score>& scores, SampleOptions options = {});
std::vector<Score> parseFrameScores(std::string_view text);

class SceneDetectService {
public:
    pyrane::core::Task<std::optional<std::vector<double>>> detect(const std::string& path, double threshold = 0.4);
};

std::vector<double> sceneTimesFrom(const std::vector<Score>& scores, double threshold);

// Scene times of `path` moved onto the timeline through the first non-title clip of that file
// whose source range holds them strictly; the clip's speed is not applied. A template over the
// timeline's clip record (`path`, `title`, `start`, `duration`, `sourceStart`), so this archive
// needs no link to the timeline.
template <class Clip>
std::vector<double> mapSceneTimesToTimeline(const std::vector<double>& times, const std::vector<Clip>& clips,
                                            const std::string& path) {
    std::vector<const Clip*> sources;
    for (const auto& c : clips)
        if (!c.title && c.path && *c.path == path) sources.push_back(&c);
    std::vector<double> out;
    for (double t : times) {
        for (const Clip* c : sources) {
            if (c->sourceStart < t && t < c->sourceStart + c->duration) {
                out.push_back(c->start + (t - c->sourceStart));
                break;
            }
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace talvo::media
