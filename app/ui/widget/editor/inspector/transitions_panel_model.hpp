#pragma once
// The transitions panel without the toolkit: the target clip (the carrier of the composition
// selected on the timeline, else the selected clip), its composition and window, the seven family
// cards with their selected and enabled rules and layout, the hint below them, and the cards'
// hover animation.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/inspector/effects_panel_model.hpp"
#include "ui/widget/editor/inspector/speed_control_model.hpp"
#include "ui/widget/editor/inspector/transition_labels.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
}

namespace talvo::ui::editor {

struct TransitionsTarget {
    Ptr<TimelineClip> clip;
    Ptr<TimelineComposition> composition;
    bool hasWindow = false;  // a new composition has room on the clip
    bool canMix = false;     // the clip can be mixed with its neighbour
};
// Reads the window and the mix rule of the holder only for a target without a composition.
TransitionsTarget transitionsTarget(bloc::editor::TimelineCubit& timeline, const TimelineState& state);

struct FamilyCard {
    TransitionFamily family;
    std::string label;
    bool selected = false;
    bool enabled = false;
};
std::vector<FamilyCard> familyCards(const TransitionsTarget& target);
// The hint under the cards when the target carries no composition.
std::string_view transitionsHintKey(const TransitionsTarget& target);

// A card's tap: the family applied to the target at the playback's rate (25 when not above 0);
// false when the holder could not apply it. Nothing without a target.
std::optional<bool> applyFamilyCard(bloc::editor::TimelineCubit& timeline, const TransitionsTarget& target,
                                    TransitionFamily family, double playbackRate);

// What the panel redraws on.
struct TransitionsKey {
    std::optional<std::string> selectedId, selectedTransitionClipId;
    const void* clips = nullptr;
    const void* compositions = nullptr;
    bool operator==(const TransitionsKey&) const = default;
};
TransitionsKey transitionsKey(const TimelineState& state);

// --- The cards' look and place ---
inline constexpr double kFamilyCardWidth = 104;
inline constexpr double kFamilyCardInset = 8;
inline constexpr double kFamilyThumbWidth = 72;
inline constexpr double kFamilyThumbHeight = 40;
inline constexpr double kFamilyLabelHeight = 16;
inline constexpr double kFamilyCardHeight = kFamilyCardInset + kFamilyThumbHeight + 6 + kFamilyLabelHeight + kFamilyCardInset;
inline constexpr double kFamilyCardGap = 8;
std::vector<ChipBox> familyCardBoxes(double width);

// --- The hover animation ---
inline constexpr double kThumbRest = 0.55;
inline constexpr pyrane::core::Duration kThumbPeriod = std::chrono::milliseconds(1100);
// While hovered, the value runs on from rest to 1, back to 0, and forwards and backwards without end.
double hoverThumbValue(pyrane::core::Duration sinceEnter);

}  // namespace talvo::ui::editor
