/*
 * Builds, cuts and measures piecewise-linear speed curves. Both public normalisers run one
 * template, which splitSpeedRamp also applies to its halves. speedRampValueAt interpolates a
 * single speed and serves both the split and the integral in speedRampSourceConsumed.
 * speedRampSegments works from three speeds instead of a ramp and shares only the speed limits.
 */
#include "bloc/editor/speed_ramp.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace talvo::bloc::editor {

namespace {

constexpr double kMinSpeed = 0.1;
constexpr double kMaxSpeed = 10.0;

// The lower limit keeps a division by the result finite: 0 becomes 0.1, and -2 becomes 2.
double clampSpeed(double speed) { return std::clamp(std::abs(speed), kMinSpeed, kMaxSpeed); }

template <class Points>
SpeedRamp normalized(const Points& points) {
    std::map<double, double> bySpeed;
    for (const auto& p : points) {
        if (p.size() < 2 || std::isnan(p[0]) || std::isnan(p[1])) continue;
        // Positions are clamped before they become keys, so points at 1.2 and 1.0 share one entry.
        bySpeed[std::clamp(p[0], 0.0, 1.0)] = clampSpeed(p[1]);
    }
    if (bySpeed.empty()) return {};
    // try_emplace leaves an existing end point alone. A lone point of speed 2 at 0.5 gains speed 2
    // at both 0 and 1.
    bySpeed.try_emplace(0.0, bySpeed.begin()->second);
    bySpeed.try_emplace(1.0, bySpeed.rbegin()->second);
    if (std::all_of(bySpeed.begin(), bySpeed.end(), [](const auto& p) { return p.second == 1.0; })) return {};
    SpeedRamp out;
    for (const auto& [position, speed] : bySpeed) out.push_back({position, speed});
    return out;
}

}  // namespace

double speedRampValueAt(const SpeedRamp& ramp, double x) {
    if (ramp.empty()) return 1.0;
    if (x <= ramp.front()[0]) return ramp.front()[1];
    for (std::size_t i = 0; i + 1 < ramp.size(); ++i) {
        const auto& p = ramp[i];
        const auto& q = ramp[i + 1];
        if (p[0] <= x && x <= q[0]) {
            // Two points at one position would otherwise divide zero by zero.
            const double h = q[0] == p[0] ? 0.0 : (x - p[0]) / (q[0] - p[0]);
            return p[1] + (q[1] - p[1]) * h;
        }
    }
    return ramp.back()[1];
}

SpeedRamp normalizeSpeedRamp(const std::vector<std::vector<double>>& points) { return normalized(points); }
SpeedRamp normalizeSpeedRamp(const SpeedRamp& points) { return normalized(points); }

std::pair<SpeedRamp, SpeedRamp> splitSpeedRamp(const SpeedRamp& ramp, double position) {
    if (ramp.empty()) return {};
    const double x = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, 1.0);
    // A cut at either end returns the ramp as given and keeps the divisions by x and 1 - x below
    // away from zero.
    if (x <= 0) return {SpeedRamp{}, ramp};
    if (x >= 1) return {ramp, SpeedRamp{}};
    // Both halves meet at this speed: a ramp from 1 to 3 cut at 0.5 becomes 1 to 2 and 2 to 3.
    const double v = speedRampValueAt(ramp, x);
    SpeedRamp before, after{{0.0, v}};
    for (const auto& p : ramp)
        if (p[0] < x) before.push_back({p[0] / x, p[1]});
    before.push_back({1.0, v});
    for (const auto& p : ramp)
        if (p[0] > x) after.push_back({(p[0] - x) / (1 - x), p[1]});
    return {normalized(before), normalized(after)};
}

double speedRampSourceConsumed(const SpeedRamp& ramp, double duration, double endPosition) {
    const double u = std::clamp(endPosition, 0.0, 1.0);
    if (ramp.empty()) return duration * u;
    // `e` is the position summed up to so far and `v` the speed there.
    double e = 0, v = speedRampValueAt(ramp, 0), sum = 0;
    for (const auto& p : ramp) {
        const double q = std::clamp(p[0], 0.0, 1.0);
        if (q <= e) continue;
        const double g = std::min(q, u);
        if (g > e) {
            const double vg = speedRampValueAt(ramp, g);
            // The mean of the end speeds is exact on a linear stretch: from speed 1 to 3 over 4 s,
            // up to 0.5, it adds 1.5 * 0.5 * 4 = 3.
            sum += (v + vg) / 2 * (g - e) * duration;
            e = g;
            v = vg;
        }
        if (q >= u) break;
    }
    // Covers what lies beyond the last point, where the speed stays constant.
    if (u > e) sum += (v + speedRampValueAt(ramp, u)) / 2 * (u - e) * duration;
    return sum;
}

std::vector<RampPiece> speedRampSegments(int count, double timelineStart, double span, double sourceStart,
                                         double startSpeed, double endSpeed, double middleSpeed) {
    std::vector<RampPiece> out;
    // Written as a negation so that NaN is refused too.
    if (!(span > 0)) return out;
    const int n = std::max(count, 1);
    const double share = span / n;
    for (int i = 0; i < n; ++i) {
        const double u = std::clamp((i + 0.5) / n, 0.0, 1.0);
        const double raw = u <= 0.5 ? startSpeed + (middleSpeed - startSpeed) * u / 0.5
                                    : middleSpeed + (endSpeed - middleSpeed) * (u - 0.5) / 0.5;
        const double speed = clampSpeed(raw);
        // Pieces last differently long, so each starts where the previous one ended, while source
        // starts stay evenly spaced.
        const double start = out.empty() ? timelineStart : out.back().start + out.back().duration;
        out.push_back({start, share / speed, sourceStart + share * i, speed});
    }
    return out;
}

}  // namespace talvo::bloc::editor
