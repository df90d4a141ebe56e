#include "bloc/editor/speed_ramp.hpp"

#include <algorithm>
#include <cmath>

namespace talvo::bloc::editor {

namespace {

double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }
double clampSpeed(double s) { return clampTo(std::abs(s), 0.1, 10.0); }

}  // namespace

SpeedRamp normalizeSpeedRamp(const SpeedRamp& points) {
    SpeedRamp kept;
    for (const auto& p : points) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1])) continue;
        const double pos = clampTo(p[0], 0.0, 1.0), speed = clampSpeed(p[1]);
        auto it = std::find_if(kept.begin(), kept.end(), [&](const RampPoint& k) { return k[0] == pos; });
        if (it != kept.end()) (*it)[1] = speed;
        else kept.push_back({pos, speed});
    }
    if (kept.empty()) return {};
    auto lowest = std::min_element(kept.begin(), kept.end(), [](auto& a, auto& b) { return a[0] < b[0]; });
    auto highest = std::max_element(kept.begin(), kept.end(), [](auto& a, auto& b) { return a[0] < b[0]; });
    const RampPoint first = *lowest, last = *highest;
    if (first[0] != 0) kept.push_back({0.0, first[1]});
    if (last[0] != 1) kept.push_back({1.0, last[1]});
    std::sort(kept.begin(), kept.end(), [](auto& a, auto& b) { return a[0] < b[0]; });
    if (std::all_of(kept.begin(), kept.end(), [](auto& p) { return p[1] == 1.0; })) return {};
    return kept;
}

SpeedRamp normalizeSpeedRamp(const std::vector<std::vector<double>>& points) {
    SpeedRamp in;
    for (const auto& p : points)
        if (p.size() >= 2) in.push_back({p[0], p[1]});
    return normalizeSpeedRamp(in);
}

double speedRampValueAt(const SpeedRamp& ramp, double x) {
    if (ramp.empty()) return 1.0;
    if (x <= ramp.front()[0]) return ramp.front()[1];
    for (std::size_t i = 0; i + 1 < ramp.size(); ++i) {
        const auto& p = ramp[i];
        const auto& q = ramp[i + 1];
        if (p[0] <= x && x <= q[0]) {
            const double h = q[0] == p[0] ? 0.0 : (x - p[0]) / (q[0] - p[0]);
            return p[1] + (q[1] - p[1]) * h;
        }
    }
    return ramp.back()[1];
}

double speedRampSourceConsumed(const SpeedRamp& ramp, double d, double u) {
    u = clampTo(u, 0.0, 1.0);
    if (ramp.empty()) return d * u;
    double e = 0, v = speedRampValueAt(ramp, 0), sum = 0;
    for (const auto& p : ramp) {
        const double q = clampTo(p[0], 0.0, 1.0);
        if (q <= e) continue;
        const double g = std::min(q, u);
        if (g > e) {
            const double vg = speedRampValueAt(ramp, g);
            sum += (v + vg) / 2 * (g - e) * d;
            e = g;
            v = vg;
        }
        if (q >= u) break;
    }
    if (u > e) sum += (v + speedRampValueAt(ramp, u)) / 2 * (u - e) * d;
    return sum;
}

std::pair<SpeedRamp, SpeedRamp> splitSpeedRamp(const SpeedRamp& ramp, double x) {
    if (ramp.empty()) return {};
    x = clampTo(x, 0.0, 1.0);
    if (x <= 0) return {SpeedRamp{}, ramp};
    if (x >= 1) return {ramp, SpeedRamp{}};
    const double v = speedRampValueAt(ramp, x);
    SpeedRamp left, right{{0.0, v}};
    for (const auto& p : ramp)
        if (p[0] < x) left.push_back({p[0] / x, p[1]});
    left.push_back({1.0, v});
    for (const auto& p : ramp)
        if (p[0] > x) right.push_back({(p[0] - x) / (1 - x), p[1]});
    return {normalizeSpeedRamp(left), normalizeSpeedRamp(right)};
}

std::vector<RampPiece> speedRampSegments(int count, double start, double span, double s0, double a, double b, double m) {
    const int n = std::max(count, 1);
    std::vector<RampPiece> out;
    if (!(span > 0)) return out;
    double at = start;
    for (int i = 0; i < n; ++i) {
        const double u = clampTo((i + 0.5) / n, 0.0, 1.0);
        double speed = u <= 0.5 ? a + (m - a) * u / 0.5 : m + (b - m) * (u - 0.5) / 0.5;
        speed = clampSpeed(speed);
        RampPiece p{span / n / speed, s0 + span / n * i, speed, at};
        at = p.start + p.duration;
        out.push_back(p);
    }
    return out;
}

}  // namespace talvo::bloc::editor
