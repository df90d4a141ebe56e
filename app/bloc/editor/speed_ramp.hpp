#pragma once
// Speed ramps: a clip's playback speed as [position 0..1 along the clip, speed] points with
// linear interpolation, and the arithmetic the timeline and the dialogs do with them.
#include <array>
#include <utility>
#include <vector>

namespace talvo::bloc::editor {

using RampPoint = std::array<double, 2>;
// Empty: the clip has no ramp and plays at its constant speed.
using SpeedRamp = std::vector<RampPoint>;

// A constant-speed piece of a baked ramp.
struct RampPiece {
    double start = 0;        // timeline seconds
    double duration = 0;     // timeline seconds
    double sourceStart = 0;  // source seconds
    double speed = 1;
    bool operator==(const RampPiece&) const = default;
};

// 1 for an empty ramp; the first or last speed outside the points; linear between them.
double speedRampValueAt(const SpeedRamp& ramp, double position);

// Positions clamped to 0..1 (the last point given at a position wins), speeds made positive and
// clamped to 0.1..10, points added at 0 and 1 when missing, sorted; empty when no point is left
// or every speed is 1. Points with fewer than two numbers, or NaN ones, are ignored.
SpeedRamp normalizeSpeedRamp(const std::vector<std::vector<double>>& points);
SpeedRamp normalizeSpeedRamp(const SpeedRamp& points);

// The ramp before and after `position`, each re-scaled to 0..1 and normalised.
std::pair<SpeedRamp, SpeedRamp> splitSpeedRamp(const SpeedRamp& ramp, double position);

// Source seconds consumed from position 0 to `endPosition` by a clip `duration` seconds long,
// exactly for the piecewise-linear speed.
double speedRampSourceConsumed(const SpeedRamp& ramp, double duration, double endPosition);

// `count` pieces (at least one) sharing `span` source seconds equally, each at the speed of a
// start/middle/end curve at its middle, following each other from `timelineStart`. None for a
// span ≤ 0.
std::vector<RampPiece> speedRampSegments(int count, double timelineStart, double span, double sourceStart,
                                         double startSpeed, double endSpeed, double middleSpeed);

}  // namespace talvo::bloc::editor
