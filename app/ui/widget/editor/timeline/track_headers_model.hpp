#pragma once
// Track headers without the toolkit: their look and switches, and what a switch does.
#include <cstdint>
#include <string_view>
#include <vector>

#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::ui::editor::timeline {

inline constexpr double kHeaderMargin = 8;
inline constexpr double kToggleIcon = 17;

enum class HeaderSwitch { mute, visibility, blend, duck, panLane, lock, remove };

struct HeaderToggle {
    HeaderSwitch which;
    std::string_view icon;
    std::string_view tooltipKey;  // empty for the blend menu's slot
    bool lit = false;
};

struct HeaderLook {
    std::uint32_t colour = 0;
    double backgroundAlpha = 0.05;
    double edgeWidth = 3;
    bool nameGrey = false;  // hidden or muted
    std::vector<HeaderToggle> toggles;
};

// `panAction`: the tracks area gives audio tracks a pan-lane switch.
HeaderLook headerLook(const bloc::editor::timeline::TimelineTrack& track, bool active, bool panLaneOpen, bool panAction);

// A switch's tap on the holder; the pan lane and the auto-duck dialog belong to the view and are
// answered false here so the caller runs them.
bool runHeaderSwitch(HeaderSwitch which, const std::string& trackId, bloc::editor::TimelineCubit& timeline);

}  // namespace talvo::ui::editor::timeline
