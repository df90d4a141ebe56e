#pragma once
// Fade presets: a fade in, out or both, in one of four curve shapes, as the gain keyframes of a
// clip's gain envelope.
#include <cstdint>
#include <string>

#include "bloc/editor/analysis_types.hpp"

namespace talvo::bloc::editor {

enum class FadeKind { fadeIn, fadeOut, fadeInOut };
enum class FadeCurve { linear, smooth, sharp, equalPower };

// "FadeKind.fadeIn", "FadeCurve.equalPower" and so on, for logs.
std::string fadeKindText(FadeKind kind);
std::string fadeCurveText(FadeCurve curve);

// The gain envelope of a clip `length` frames long; a fade length below 1 (0 when not given)
// gives no fade of that side, and fadeInOut needs both. Fades longer than the clip together
// share it in proportion.
GainEnvelope buildFadeEnvelope(std::int64_t length, FadeCurve curve, FadeKind kind, std::int64_t fadeInFrames = 0,
                               std::int64_t fadeOutFrames = 0);

namespace detail {
// The points of one ramp from frame `first` (gain `from`) to `last` (gain `to`): two for a
// linear curve, seven for the others; none when first ≥ last.
GainEnvelope ramp(double first, double last, FadeCurve curve, double from, double to);
// The gain at fraction t of a ramp.
double rampGain(FadeCurve curve, double from, double to, double t);
}  // namespace detail

}  // namespace talvo::bloc::editor
