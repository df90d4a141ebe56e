#pragma once
// Fade presets as gain envelopes: points [frame, gain] from the clip's first frame.
#include <array>
#include <optional>
#include <vector>

namespace talvo::bloc::editor {

enum class FadeCurve { linear, smooth, sharp, equalPower };
enum class FadeKind { fadeIn, fadeOut, fadeInOut };

using GainPoint = std::array<double, 2>;

struct FadeLengths {
    std::optional<double> fadeInFrames;
    std::optional<double> fadeOutFrames;
};

std::vector<GainPoint> buildFadeEnvelope(double frames, FadeCurve curve, FadeKind kind, FadeLengths lengths = {});

namespace detail {
std::vector<GainPoint> ramp(double a, double b, FadeCurve curve, double g0, double g1);
double rampGain(FadeCurve curve, double g0, double g1, double t);
}  // namespace detail

}  // namespace talvo::bloc::editor
