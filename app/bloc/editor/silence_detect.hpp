#pragma once
// Quiet stretches of one media file, found in its peak envelope, and what may be done with them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/analysis_types.hpp"

namespace talvo::bloc::editor {

// Declared in this order; only the names are ever stored or sent ("speed", "mute", "cut").
enum class SilenceAction { speed, mute, cut };

std::string_view silenceActionName(SilenceAction action);
std::optional<SilenceAction> silenceActionFromName(std::string_view name);
// "SilenceAction.speed" and so on, for logs.
std::string silenceActionText(SilenceAction action);

// A silent range with the action the backend chose for it and, for a speed-up, the factor.
struct AdaptiveSilenceRange {
    double start = 0;
    double end = 0;
    SilenceAction action = SilenceAction::cut;
    double speed = 1;
    bool operator==(const AdaptiveSilenceRange&) const = default;
};

// Runs of windows at or below `threshold` lasting at least `minSec`, each shrunk by `paddingSec`
// at both ends and kept when something is left; in file time, increasing, never overlapping.
// NaN or infinite options give no ranges.
std::vector<Range> detectSilences(const Envelope& peaks, double minSec, double paddingSec, double threshold);

// The sum of the lengths in list order, overlaps counted twice; 0 for no ranges.
double totalSilence(const std::vector<Range>& ranges);

}  // namespace talvo::bloc::editor
