/*
 * Measures the loudest window in a stretch of an envelope and turns a peak into a clip gain; the
 * result of peakInRange is a fitting argument for normalizeGain.
 */
#include "bloc/editor/audio_normalize.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/analysis_constants.hpp"

namespace talvo::bloc::editor {

namespace {
constexpr double kSilentPeak = 1e-6;
constexpr double kTargetDb = -1.0;
constexpr double kMaxGain = 4.0;
}  // namespace

double dbToLinear(double db) { return std::pow(10.0, db / 20.0); }

double normalizeGain(double peak) {
    // The negated comparison sends a NaN peak down the silent path as well.
    if (!(peak > kSilentPeak)) return 1.0;
    // A peak of 0.5 gives about 0.891 / 0.5 = 1.78; a peak of 0.1 would need 8.9 and stops at 4.
    return std::clamp(dbToLinear(kTargetDb) / peak, 0.0, kMaxGain);
}

double peakInRange(const Envelope& peaks, double from, double to) {
    if (peaks.empty() || !(from < to)) return 0.0;
    const auto n = static_cast<std::int64_t>(peaks.size());
    const auto first = std::clamp<std::int64_t>(saturatingInt(std::floor(from / kWindowSec)), 0, n);
    const auto last = std::clamp<std::int64_t>(saturatingInt(std::ceil(to / kWindowSec)), 0, n);
    double peak = 0.0;
    for (auto i = first; i < last; ++i) peak = std::max(peak, peaks[static_cast<std::size_t>(i)]);
    return peak;
}

}  // namespace talvo::bloc::editor
