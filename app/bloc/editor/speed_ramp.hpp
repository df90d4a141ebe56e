#pragma once
// Speed ramps: points [position 0..1 along the clip, speed], linear in between; empty means none.
#include <array>
#include <utility>
#include <vector>

namespace talvo::bloc::editor {

using RampPoint = std::array<double, 2>;
using SpeedRamp = std::vector<RampPoint>;

struct RampPiece {
    double duration = 0;
    double sourceStart = 0;
    double speed = 1;
    double start = 0;
    bool operator==(const RampPiece&) const = default;
};

// Entries take their first two numbers; shorter ones are passed as vectors of any length.
SpeedRamp normalizeSpeedRamp(const std::vector<std::vector<double>>& points);
SpeedRamp normalizeSpeedRamp(const SpeedRamp& points);
double speedRampValueAt(const SpeedRamp& ramp, double position);
// Source seconds the first `fraction` of a clip of `duration` seconds consumes.
double speedRampSourceConsumed(const SpeedRamp& ramp, double duration, double fraction);
std::pair<SpeedRamp, SpeedRamp> splitSpeedRamp(const SpeedRamp& ramp, double fraction);
std::vector<RampPiece> speedRampSegments(int count, double timelineStart, double sourceSpan, double sourceStart,
                                         double startSpeed, double endSpeed, double middleSpeed);

}  // namespace talvo::bloc::editor
