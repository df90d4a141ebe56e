#pragma once
// Ducking: the gain envelope of a clip lowered wherever trigger regions are active.
#include <array>
#include <vector>

namespace talvo::bloc::editor {

using DuckPoint = std::array<double, 2>;
using DuckRegion = std::array<double, 2>;  // [start, end] in frames from the clip's start

// Points [frame, gain]: full level r frames before each region, `gain` inside it, linear ramps between.
std::vector<DuckPoint> buildDuckEnvelope(double frames, double rampFrames, const std::vector<DuckRegion>& regions,
                                         double gain);

}  // namespace talvo::bloc::editor
