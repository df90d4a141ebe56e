#pragma once
// Lining up the angles of a multicam group: the offset into each angle's media that plays at
// programme time 0, found from start timecodes or from the sound.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bloc/editor/analysis_types.hpp"

namespace talvo::bloc::editor {

// "hh:mm:ss:ff" (one or two hour digits, ";" or "." also before the frames, 1-3 frame digits)
// at `fps` frames per second, in seconds; no drop-frame correction. None for any other text,
// minutes or seconds above 59, a frame number not below the rate rounded up, or fps ≤ 0.
std::optional<double> parseTimecode(std::string_view text, double fps);

// The angle that started last plays from its beginning; the others skip the time by which they
// started earlier. Angles without a start time get 0.
std::vector<double> timecodeSyncOffsets(const std::vector<std::optional<double>>& startTimes);

// Each angle matched against the longest envelope by sound; the smallest offset is 0. Angles
// with fewer than two values get the reference's offset.
std::vector<double> autoSyncOffsets(const std::vector<Envelope>& envelopes);

// The lag in envelope steps at which `b` matches `a` best by the Pearson correlation of their
// overlap (positive: b's events happen later in b), searched over −maxLag..maxLag (0: the
// longer envelope's length); lags whose overlap is short or nearly constant are not scored;
// ties go to the most negative lag; 0 when nothing can be scored. Gives exactly the
// exhaustive search's answer at FFT speed.
std::int64_t crossCorrelationLag(const Envelope& a, const Envelope& b, std::int64_t maxLag = 0);

namespace detail {
// The exhaustive search, every lag summed over its whole overlap; the reference of the above.
std::int64_t crossCorrelationLagDirect(const Envelope& a, const Envelope& b, std::int64_t maxLag = 0);
}  // namespace detail

}  // namespace talvo::bloc::editor
