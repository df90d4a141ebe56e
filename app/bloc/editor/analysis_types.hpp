#pragma once
// Value types shared by the editor's local analysis tools.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace talvo::bloc::editor {

// One value per 20 ms window of a media file's audio, each 0..1 of full scale; empty when the
// file has no envelope.
using Envelope = std::vector<double>;

// A time range in seconds (file time or programme time, as the producer says). It counts only
// when `end` is greater than `start`.
struct Range {
    double start = 0;
    double end = 0;
    bool operator==(const Range&) const = default;
};

// A clip's gain envelope: [frame counted from the clip's first frame, linear gain] points in
// increasing frame order, at most one per frame, interpolated linearly.
using GainPoint = std::array<double, 2>;
using GainEnvelope = std::vector<GainPoint>;

// The one way a caller's real number becomes a count or an index: truncated towards zero and
// held within the 64-bit range; NaN gives 0. Callers reject NaN and infinite options first
// where those must give an empty result.
inline std::int64_t saturatingInt(double value) {
    constexpr double kLimit = 9.2233720368547748e18;  // 2^63, the first double past the range
    if (std::isnan(value)) return 0;
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Rounds halves away from zero, then converts like `saturatingInt`.
inline std::int64_t roundToInt(double value) { return saturatingInt(std::round(value)); }

}  // namespace talvo::bloc::editor
