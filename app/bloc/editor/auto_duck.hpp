#pragma once
// Automatic ducking: where a trigger clip's audio is active, carried onto the timeline, and the
// gain keyframes that lower a target clip there with linear ramps.
#include <array>
#include <cstdint>
#include <vector>

#include "bloc/editor/analysis_types.hpp"

namespace talvo::bloc::editor {

// [start, end] in seconds (file or timeline time).
using DuckRegion = std::array<double, 2>;
// [start, end] in whole frames counted from the target clip's first frame.
using FrameRegion = std::array<std::int64_t, 2>;

// Where the RMS envelope is at or above `threshold`, pauses of up to 0.3 s bridged and regions
// shorter than 0.15 s dropped; in file seconds, increasing.
std::vector<DuckRegion> rmsTriggerRegions(const Envelope& rms, double threshold);

// File-time regions of a clip placed on the timeline at a constant speed (its magnitude; below
// 1e-9 counts as 1), clipped to the clip's timeline span; in input order.
std::vector<DuckRegion> mapSourceRegionsToTimeline(const std::vector<DuckRegion>& regions, double clipEnd,
                                                   double clipStart, double sourceStart, double speed);

// Gain points of a clip `length` frames long: full level until `ramp` frames before each
// region, down to `duckGain` at its start, held to its end and back up `ramp` frames after it;
// the lowest gain wins where regions meet. With no ramp the step takes one frame. Empty for no
// regions or a length below 1.
GainEnvelope buildDuckEnvelope(std::int64_t length, std::int64_t ramp, const std::vector<FrameRegion>& regions,
                               double duckGain);

}  // namespace talvo::bloc::editor
