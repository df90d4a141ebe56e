/*
 * Turns the loud stretches of one clip into gain points for another. rmsTriggerRegions finds them
 * in file seconds and mapSourceRegionsToTimeline moves them to timeline seconds. buildDuckEnvelope
 * works in whole frames of the target clip, so the caller converts between the two units in
 * between. The functions share no state.
 */
#include "bloc/editor/auto_duck.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "bloc/editor/analysis_constants.hpp"

namespace talvo::bloc::editor {

namespace {
constexpr double kBridgeSec = 0.3;
constexpr double kMinRegionSec = 0.15;
}  // namespace

std::vector<DuckRegion> rmsTriggerRegions(const Envelope& rms, double threshold) {
    std::vector<DuckRegion> found;
    const std::size_t n = rms.size();
    std::size_t open = 0;
    bool active = false;
    // Runs one step past the last window, where `on` is false, so that a region still open at the
    // end of the envelope is closed too.
    for (std::size_t i = 0; i <= n; ++i) {
        const bool on = i < n && rms[i] >= threshold;
        if (on && !active) open = i;
        if (!on && active)
            found.push_back({kWindowSec * static_cast<double>(open), kWindowSec * static_cast<double>(i)});
        active = on;
    }
    std::vector<DuckRegion> bridged;
    for (const auto& r : found) {
        // Bridging comes before the length test so that short bursts can add up: 0 to 0.1 and 0.3
        // to 0.4 become one region of 0.4 s, whereas each alone would be dropped.
        if (!bridged.empty() && r[0] - bridged.back()[1] <= kBridgeSec) bridged.back()[1] = r[1];
        else bridged.push_back(r);
    }
    std::vector<DuckRegion> out;
    for (const auto& r : bridged)
        if (r[1] - r[0] >= kMinRegionSec) out.push_back(r);
    return out;
}

std::vector<DuckRegion> mapSourceRegionsToTimeline(const std::vector<DuckRegion>& regions, double clipEnd,
                                                   double clipStart, double sourceStart, double speed) {
    const double s = std::abs(speed) < kSpeedEpsilon ? 1.0 : std::abs(speed);
    std::vector<DuckRegion> out;
    for (const auto& [a, b] : regions) {
        // With sourceStart 10, clipStart 5 and speed 2, file time 14 lands at (14 - 10) / 2 + 5 =
        // 7. A region wholly outside the clip ends up with `to` at or before `from` and is skipped
        // below.
        const double from = std::max((a - sourceStart) / s + clipStart, clipStart);
        const double to = std::min((b - sourceStart) / s + clipStart, clipEnd);
        if (to > from) out.push_back({from, to});
    }
    return out;
}

GainEnvelope buildDuckEnvelope(std::int64_t length, std::int64_t ramp, const std::vector<FrameRegion>& regions,
                               double duckGain) {
    if (regions.empty() || length < 1) return {};
    const std::int64_t r = std::max<std::int64_t>(ramp, 0);
    // Without a ramp the step still needs a frame of its own on either side, or linear
    // interpolation between the outer points would draw it as a long slope.
    const std::int64_t edge = r > 0 ? r : 1;
    // The gain bends only at region edges and ramp ends, so those frames are enough. The set sorts
    // them and merges duplicates. Points outside the clip are left out, yet a region reaching over
    // an end still counts, because the gain at 0 and at `length` is computed from all regions.
    std::set<std::int64_t> frames{0, length};
    for (const auto& [s, e] : regions)
        for (auto f : {s - edge, s, e, e + edge})
            if (f >= 0 && f <= length) frames.insert(f);

    const double d = duckGain, rr = static_cast<double>(r);
    const auto regionGain = [&](std::int64_t f, std::int64_t s, std::int64_t e) {
        if (r == 0) return s <= f && f <= e ? d : 1.0;
        if (f <= s - r || f >= e + r) return 1.0;
        if (s <= f && f <= e) return d;
        // For a region starting at 100 with a ramp of 10 and a duckGain of 0.4, frame 95 is
        // halfway down: 1 - 0.6 * 0.5 = 0.7.
        if (f < s) return 1.0 + (d - 1.0) * std::clamp(static_cast<double>(f - (s - r)) / rr, 0.0, 1.0);
        return d + (1.0 - d) * std::clamp(static_cast<double>(f - e) / rr, 0.0, 1.0);
    };
    // Frames rise, so a region joins the active set once its ramp has begun and leaves it once
    // its ramp is over; only active regions can pull the gain below 1.
    std::vector<FrameRegion> sorted = regions;
    // Ordered by start, since `next` only moves forward and the loop below stops at the first
    // region that has not begun.
    std::sort(sorted.begin(), sorted.end());
    std::vector<FrameRegion> active;
    std::size_t next = 0;
    GainEnvelope out;
    out.reserve(frames.size());
    for (auto f : frames) {
        while (next < sorted.size() && sorted[next][0] - r <= f) active.push_back(sorted[next++]);
        std::erase_if(active, [&](const FrameRegion& g) { return g[1] + r < f; });
        // Starting from 1 also means that a duckGain above 1 never raises the level.
        double gain = 1.0;
        for (const auto& [s, e] : active) gain = std::min(gain, regionGain(f, s, e));
        out.push_back({static_cast<double>(f), gain});
    }
    return out;
}

}  // namespace talvo::bloc::editor
