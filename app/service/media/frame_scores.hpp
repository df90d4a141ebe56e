#pragma once
// Scene-change scores as ffmpeg's metadata printer writes them, the moments picked from them and
// the scene cuts they give. Pure functions over text and numbers: no process, no event loop.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::media {

struct Score {
    double score = 0;
    double time = 0;
    bool operator==(const Score&) const = default;
};
struct Pick {
    double acc = 0;
    double time = 0;
};

struct SampleOptions {
    double changeThreshold = 0.3;
    int maxFrames = 24;
    double maxGapSec = 10;
    double minGapSec = 1;
};

std::vector<double> sampleFrameTimes(const std::vector<Score>& scores, SampleOptions options = {});
std::vector<Score> parseFrameScores(std::string_view text);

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
