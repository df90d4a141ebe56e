#pragma once
// The clip gain that brings the loudest peak of a clip's audio to −1 dBFS.
#include "bloc/editor/analysis_types.hpp"

namespace talvo::bloc::editor {

// 10^(dB / 20).
double dbToLinear(double db);

// The gain bringing `peak` to −1 dBFS, limited to 0..4; 1 for a peak at or below 1e-6 (silence).
double normalizeGain(double peak);

// The largest envelope value over the file time from..to (whole windows touched); 0 for an
// empty envelope or span.
double peakInRange(const Envelope& peaks, double from, double to);

}  // namespace talvo::bloc::editor
