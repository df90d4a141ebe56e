/*
 * Turns the text printed by ffmpeg's metadata filter into one score per frame, then reduces such
 * scores either to a bounded set of sample times or to a sorted list of cut times. No state is
 * kept between calls. Sampling expects scores in time order, since it measures each gap from the
 * last pick.
 */
#include "service/media/frame_scores.hpp"

#include <charconv>
#include <limits>
#include <optional>

namespace talvo::media {

namespace {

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
    // A key with no number behind it is passed over, so a later occurrence in the same line can
    // still match.
    for (std::size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
        auto rest = line.substr(at + key.size());
        auto len = numberSpan(rest);
        if (len == 0) continue;
        matched = true;
        double v = 0;
        auto [p, ec] = std::from_chars(rest.data(), rest.data() + len, v);
        // matched stays true for a number that double cannot hold, and the parser then uses 0 in
        // its place.
        if (ec != std::errc()) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

}  // namespace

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
            // A new time while one is pending means the earlier frame had no score line; it is
            // kept with score 0.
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
    // Infinite weight lets the first frame survive the cut to maxFrames.
    std::vector<Pick> picks{{std::numeric_limits<double>::infinity(), scores.front().time}};
    double last = scores.front().time;
    double acc = 0;
    for (std::size_t i = 1; i < scores.size(); ++i) {
        acc += scores[i].score;
        double gap = scores[i].time - last;
        // Change adds up across frames. With the defaults and 0.2 at every half second, 0.5 s has
        // gathered 0.2 and is passed over, while 1.0 s has 0.4 and a gap of 1 and is picked.
        if ((acc >= o.changeThreshold && gap >= o.minGapSec) || gap >= o.maxGapSec) {
            picks.push_back({acc, scores[i].time});
            last = scores[i].time;
            acc = 0;
        }
    }
    if (picks.size() > static_cast<std::size_t>(o.maxFrames)) {
        // The strongest picks are kept first, then put back in time order.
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
    // unique removes only neighbouring duplicates, hence the sort before it.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace talvo::media
