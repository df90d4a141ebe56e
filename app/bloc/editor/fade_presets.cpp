#include "bloc/editor/fade_presets.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talvo::bloc::editor {

namespace {

// Bounds may cross on short clips; the upper one wins then.
double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

namespace detail {

double rampGain(FadeCurve curve, double g0, double g1, double t) {
    switch (curve) {
        case FadeCurve::linear: return g0 + (g1 - g0) * t;
        case FadeCurve::smooth: return g0 + (g1 - g0) * (t * t * (3 - 2 * t));
        case FadeCurve::sharp: return g0 + (g1 - g0) * (t * t);
        case FadeCurve::equalPower:
            if (g0 <= g1) return g0 + (g1 - g0) * std::sin(std::numbers::pi * t / 2);
            return g1 + (g0 - g1) * std::cos(std::numbers::pi * t / 2);
    }
    return g0;
}

std::vector<GainPoint> ramp(double a, double b, FadeCurve curve, double g0, double g1) {
    if (a >= b) return {};
    if (curve == FadeCurve::linear) return {{a, g0}, {b, g1}};
    std::vector<GainPoint> out;
    for (int k = 0; k <= 6; ++k) {
        const double t = k / 6.0;
        out.push_back({std::round(a + (b - a) * t), rampGain(curve, g0, g1, t)});
    }
    return out;
}

}  // namespace detail

std::vector<GainPoint> buildFadeEnvelope(double L, FadeCurve curve, FadeKind kind, FadeLengths lengths) {
    if (!(L > 1)) return {};
    double in = lengths.fadeInFrames.value_or(0), out = lengths.fadeOutFrames.value_or(0);
    if (!std::isfinite(in) || !std::isfinite(out)) return {};
    std::vector<GainPoint> points;
    switch (kind) {
        case FadeKind::fadeIn:
            if (in < 1) return {};
            points = detail::ramp(0, clampTo(in, 1.0, L), curve, 0, 1);
            break;
        case FadeKind::fadeOut:
            if (out < 1) return {};
            points = detail::ramp(L - clampTo(out, 1.0, L), L, curve, 1, 0);
            break;
        case FadeKind::fadeInOut: {
            if (in < 1 || out < 1) return {};
            if (in + out > L) {
                in = std::floor(in * (L / (in + out)));
                out = L - in;
            }
            in = clampTo(in, 1.0, L - 1);
            out = clampTo(out, 1.0, L - in);
            points = detail::ramp(0, std::round(in), curve, 0, 1);
            auto down = detail::ramp(L - std::round(out), L, curve, 1, 0);
            points.insert(points.end(), down.begin(), down.end());
            break;
        }
    }
    std::vector<GainPoint> kept;
    for (const auto& p : points) {
        if (!kept.empty() && std::round(kept.back()[0]) == std::round(p[0])) kept.back() = p;
        else kept.push_back(p);
    }
    return kept;
}

}  // namespace talvo::bloc::editor
