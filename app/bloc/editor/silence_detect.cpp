/*
 * Turns a peak envelope into time ranges by one pass over its windows, opening a run at the first
 * quiet window and closing it at the next loud one or at the end. The actions' names are converted
 * both ways from a single table.
 */
#include "bloc/editor/silence_detect.hpp"

#include <cmath>

#include "bloc/editor/analysis_constants.hpp"

namespace talvo::bloc::editor {

std::string_view silenceActionName(SilenceAction action) {
    switch (action) {
        case SilenceAction::speed: return "speed";
        case SilenceAction::mute: return "mute";
        case SilenceAction::cut: return "cut";
    }
    return "cut";
}

// Matches exactly, case included; an unknown name gives none.
std::optional<SilenceAction> silenceActionFromName(std::string_view name) {
    for (auto action : {SilenceAction::speed, SilenceAction::mute, SilenceAction::cut})
        if (silenceActionName(action) == name) return action;
    return std::nullopt;
}

std::string silenceActionText(SilenceAction action) { return "SilenceAction." + std::string(silenceActionName(action)); }

std::vector<Range> detectSilences(const Envelope& peaks, double minSec, double paddingSec, double threshold) {
    std::vector<Range> out;
    if (peaks.empty() || !std::isfinite(minSec) || !std::isfinite(paddingSec) || std::isnan(threshold)) return out;
    // Rounded up, so a run is never shorter than asked: with windows of 0.05 s, 0.12 s would need
    // 3.
    const std::int64_t minRun = saturatingInt(std::ceil(minSec / kWindowSec));
    const auto n = static_cast<std::int64_t>(peaks.size());
    // -1 means that no run is open.
    std::int64_t runStart = -1;
    // Here i is the first window after the run: quiet windows 10 to 29 close with i = 30 and count
    // 20.
    const auto close = [&](std::int64_t i) {
        if (i - runStart >= minRun) {
            const Range r{kWindowSec * static_cast<double>(runStart) + paddingSec,
                          kWindowSec * static_cast<double>(i) - paddingSec};
            // Padding can use up a run: 0.4 s with 0.25 s at each end leaves nothing.
            if (r.end > r.start) out.push_back(r);
        }
        runStart = -1;
    };
    for (std::int64_t i = 0; i < n; ++i) {
        const bool silent = peaks[static_cast<std::size_t>(i)] <= threshold;
        if (silent && runStart < 0) runStart = i;
        else if (!silent && runStart >= 0) close(i);
    }
    if (runStart >= 0) close(n);
    return out;
}

double totalSilence(const std::vector<Range>& ranges) {
    double total = 0;
    for (const auto& r : ranges) total += r.end - r.start;
    return total;
}

}  // namespace talvo::bloc::editor
