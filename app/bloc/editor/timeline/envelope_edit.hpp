#pragma once
// Point edits shared by the clip and track envelopes: [frame, value] lists kept sorted by frame
// except while a point is dragged, values held to the envelope's range.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "bloc/editor/eq_curve.hpp"
#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::bloc::editor::timeline {

inline Points sortedPoints(Points points) {
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a[0] < b[0]; });
    return points;
}

// None for a frame or value that is not finite.
inline std::optional<Points> withPointAdded(const Points& env, double frame, double value, double lo, double hi) {
    if (!std::isfinite(frame) || !std::isfinite(value)) return std::nullopt;
    Points out = env;
    out.push_back({frame, std::clamp(value, lo, hi)});
    return sortedPoints(std::move(out));
}

inline std::optional<Points> withPointRemoved(const Points& env, std::int64_t index) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= env.size()) return std::nullopt;
    Points out = env;
    out.erase(out.begin() + index);
    return out;
}

// The point at the index moved, the order kept; the frame never below 0.
inline std::optional<Points> withPointMoved(const Points& env, std::int64_t index, double frame, double value,
                                            double lo, double hi) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= env.size()) return std::nullopt;
    if (!std::isfinite(frame) || !std::isfinite(value)) return std::nullopt;
    Points out = env;
    out[static_cast<std::size_t>(index)] = {std::max(frame, 0.0), std::clamp(value, lo, hi)};
    return out;
}

// The band map with one band's points replaced; a band left empty loses its key.
inline BandEnvelopes withBand(const BandEnvelopes& bands, EqBand band, Points points) {
    BandEnvelopes out = bands;
    out.set(std::string(eqBandKey(band)), std::move(points));
    BandEnvelopes kept;
    for (const auto& [key, pts] : out)
        if (!pts.empty()) kept.set(key, pts);
    return kept;
}

inline std::optional<double> clampedFrequency(std::optional<double> hz) {
    return hz ? std::optional<double>(std::clamp(*hz, 20.0, 16000.0)) : std::nullopt;
}
inline std::optional<double> clampedQ(std::optional<double> q) {
    return q ? std::optional<double>(std::clamp(*q, 0.3, 10.0)) : std::nullopt;
}

}  // namespace talvo::bloc::editor::timeline
