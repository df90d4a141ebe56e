#pragma once
// The loudest stretches of one media file, picked from its peak envelope, and the rest of a
// timeline around ranges that are kept.
#include <vector>

#include "bloc/editor/analysis_types.hpp"

namespace talvo::bloc::editor {

struct Highlight {
    double start = 0;
    double end = 0;
    double score = 0;  // mean envelope value of the window
    bool operator==(const Highlight&) const = default;
};

// A scene-change score (0..1) of the frame at file time `time`.
struct VisualCue {
    double score = 0;
    double time = 0;
};

struct HighlightOptions {
    double windowSec = 4.0;
    double minGapSec = 8.0;
    int maxCount = 5;
};

// Up to `maxCount` half-overlapping windows of `windowSec`, best mean first, at least
// `minGapSec` apart, returned in time order. Equal scores keep the earlier window first. An
// empty envelope, a window ≤ 0, a count < 1 or NaN/infinite lengths give none.
std::vector<Highlight> detectHighlights(const Envelope& envelope, const HighlightOptions& options = {});

// Raises the envelope where scene changes and faces suggest interest and scales everything by
// the largest possible factor, so the result stays within the input's range; the input itself
// when there is nothing to boost by.
Envelope applyVisualBoost(const Envelope& envelope, const std::vector<double>& faceTimes,
                          const std::vector<VisualCue>& cues);

// The parts of 0..total not covered by `keep`, in increasing order; none when total ≤ 0.
std::vector<Range> gapsBetween(const std::vector<Range>& keep, double total);

}  // namespace talvo::bloc::editor
