/*
 * Turns a fade request into gain keyframes for a clip. buildFadeEnvelope fits the requested
 * lengths to the clip, has detail::ramp lay out the points of each side with gains from rampGain,
 * and then thins points that share a frame. Positions are frames held as doubles, and nothing is
 * kept between calls.
 */
#include "bloc/editor/fade_presets.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talvo::bloc::editor {

std::string fadeKindText(FadeKind kind) {
    switch (kind) {
        case FadeKind::fadeIn: return "FadeKind.fadeIn";
        case FadeKind::fadeOut: return "FadeKind.fadeOut";
        case FadeKind::fadeInOut: return "FadeKind.fadeInOut";
    }
    return {};
}

std::string fadeCurveText(FadeCurve curve) {
    switch (curve) {
        case FadeCurve::linear: return "FadeCurve.linear";
        case FadeCurve::smooth: return "FadeCurve.smooth";
        case FadeCurve::sharp: return "FadeCurve.sharp";
        case FadeCurve::equalPower: return "FadeCurve.equalPower";
    }
    return {};
}

namespace detail {

double rampGain(FadeCurve curve, double from, double to, double t) {
    switch (curve) {
        case FadeCurve::equalPower:
            // A rising ramp follows a sine and a falling one a cosine, so the squared gains of a 0
            // to 1 and a 1 to 0 ramp add up to 1 at the same t; halfway both are about 0.707.
            return from <= to ? from + (to - from) * std::sin(std::numbers::pi * t / 2)
                              : to + (from - to) * std::cos(std::numbers::pi * t / 2);
        case FadeCurve::smooth: return from + (to - from) * (t * t * (3 - 2 * t));
        // The change is slow at first and fast at the end: halfway, a rise from 0 to 1 is at 0.25
        // and a fall from 1 to 0 still at 0.75.
        case FadeCurve::sharp: return from + (to - from) * (t * t);
        case FadeCurve::linear: break;
    }
    return from + (to - from) * t;
}

GainEnvelope ramp(double first, double last, FadeCurve curve, double from, double to) {
    // Written as a negation so that a NaN position gives no points either.
    if (!(first < last)) return {};
    if (curve == FadeCurve::linear) return {{first, from}, {last, to}};
    GainEnvelope out;
    for (int k = 0; k <= 6; ++k) {
        const double t = k / 6.0;
        // Rounding to whole frames can repeat a frame on a short ramp: from 0 to 2 the seven
        // points land on 0, 0, 1, 1, 1, 2, 2. buildFadeEnvelope thins these afterwards.
        out.push_back({std::round(first + (last - first) * t), rampGain(curve, from, to, t)});
    }
    return out;
}

}  // namespace detail

GainEnvelope buildFadeEnvelope(std::int64_t length, FadeCurve curve, FadeKind kind, std::int64_t fadeInFrames,
                               std::int64_t fadeOutFrames) {
    const std::int64_t n = length;
    if (n <= 1) return {};
    const double len = static_cast<double>(n);
    GainEnvelope points;
    switch (kind) {
        case FadeKind::fadeIn:
            if (fadeInFrames < 1) return {};
            points = detail::ramp(0, static_cast<double>(std::clamp<std::int64_t>(fadeInFrames, 1, n)), curve, 0, 1);
            break;
        case FadeKind::fadeOut:
            if (fadeOutFrames < 1) return {};
            points = detail::ramp(len - static_cast<double>(std::clamp<std::int64_t>(fadeOutFrames, 1, n)), len, curve, 1, 0);
            break;
        case FadeKind::fadeInOut: {
            if (fadeInFrames < 1 || fadeOutFrames < 1) return {};
            double in = static_cast<double>(fadeInFrames), out = static_cast<double>(fadeOutFrames);
            // Fades of 300 and 100 frames on a clip of 200 become 150 and 50. Taking the second as
            // the remainder makes the two add up to the clip exactly despite the floor.
            if (in + out > len) {
                in = std::floor(in * (len / (in + out)));
                out = len - in;
            }
            in = std::clamp(in, 1.0, len - 1);
            // The fade in was held to len - 1 at most, so at least one frame is left here and the
            // clamp's bounds stay in order.
            out = std::clamp(out, 1.0, len - in);
            points = detail::ramp(0, std::round(in), curve, 0, 1);
            const auto down = detail::ramp(len - std::round(out), len, curve, 1, 0);
            points.insert(points.end(), down.begin(), down.end());
            break;
        }
    }
    // One point per whole frame: where two fall on the same frame the later one stays.
    GainEnvelope out;
    // Fades that fill the clip meet on one frame, where the end of the rise and the start of the
    // fall both have gain 1 and become one point.
    for (const auto& p : points) {
        if (!out.empty() && std::round(out.back()[0]) == std::round(p[0])) out.back() = p;
        else out.push_back(p);
    }
    return out;
}

}  // namespace talvo::bloc::editor
