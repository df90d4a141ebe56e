#pragma once
// A transition laid over the join of a clip and the clip on the picture track below it.
#include <optional>
#include <string>

#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::bloc::editor::timeline {

enum class ClipTransitionType {
    dissolve, wipe, slide, wipeLeft, wipeDown, wipeUp, iris, wipeDiagonal, slideLeft, slideUp, slideDown,
    wipeDiagTR, wipeDiagBL, wipeDiagBR, irisBox, irisDiamond, barsH, barsV, clock, barnH, barnV
};
inline constexpr std::size_t kClipTransitionTypeCount = 21;
inline constexpr EnumNames<ClipTransitionType, 21> kClipTransitionTypeNames{
    "dissolve", "wipe", "slide", "wipeLeft", "wipeDown", "wipeUp", "iris", "wipeDiagonal", "slideLeft", "slideUp",
    "slideDown", "wipeDiagTR", "wipeDiagBL", "wipeDiagBR", "irisBox", "irisDiamond", "barsH", "barsV", "clock",
    "barnH", "barnV"};

enum class TransitionFamily { dissolve, wipe, iris, slide, bars, clock, barnDoor };
TransitionFamily family(ClipTransitionType type);

struct CompositionChanges {
    std::optional<double> start, duration;
    std::optional<ClipTransitionType> type;
    std::optional<double> softness;
    std::optional<bool> reverse, inverted;
};

struct TimelineComposition {
    std::string id;
    std::string trackId;  // the carrier's track (the upper clip of the join)
    double start = 0;
    double duration = 0;
    ClipTransitionType type = ClipTransitionType::dissolve;
    double softness = 0.2;
    bool reverse = false;   // at the carrier's end (way "out")
    bool inverted = false;  // a directional transition runs the other way

    double end() const { return start + duration; }
    bool contains(double t) const { return start <= t && t < start + duration; }
    Json toJson() const;
    static TimelineComposition fromJson(const Json& object, const Path& at = json::kRoot);
    TimelineComposition copyWith(const CompositionChanges& c) const;
    bool operator==(const TimelineComposition&) const = default;
};

}  // namespace talvo::bloc::editor::timeline
