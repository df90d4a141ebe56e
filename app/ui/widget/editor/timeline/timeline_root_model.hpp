#pragma once
// The timeline root without the toolkit: the clip under a canvas point, the toolbar's items with
// their looks and actions, and the logarithmic zoom slider.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::ui::editor::timeline {

// The clip under a canvas point: x from time 0, y from the top of the first row; the first clip in
// list order on that row's track with start <= t < end.
std::optional<std::string> clipIdAt(const std::vector<bloc::editor::timeline::Ptr<bloc::editor::timeline::TimelineClip>>& clips,
                                    const std::vector<bloc::editor::timeline::Ptr<bloc::editor::timeline::TimelineTrack>>& tracks,
                                    double x, double y, double pixelsPerSecond, double rowHeight);

// `gap` is the 8-px gap followed by a divider after the sequence label.
enum class ToolItemKind { text, gap, divider, button };

enum class ToolAction {
    none, select, razor, modeNormal, modeOverwrite, modeInsert, undo, redo, remove, zoneIn, zoneOut, zoneClear,
    zoneLift, zoneExtract, guideToggle, guidePrev, guideNext, addVideo, addAudio, addSubtitle, shorter, taller
};

struct ToolItem {
    ToolItemKind kind = ToolItemKind::button;
    ToolAction action = ToolAction::none;
    std::string_view icon;  // the motif's icon name
    std::string_view key;   // label or tooltip key
    bool active = false;
    bool enabled = true;
};

inline constexpr double kZoomRowWidth = 140;
inline constexpr double kZoomThumb = 11;
inline constexpr double kZoomStep = 1.4;

// The 29 items of the toolbar's left row, in order, as the state shows them.
std::vector<ToolItem> toolbarItems(const bloc::editor::timeline::TimelineState& state);

// Runs an enabled item's action; a disabled one does nothing.
void runToolAction(ToolAction action, bloc::editor::TimelineCubit& timeline, bloc::editor::PlaybackCubit& playback);

// Seeks to the next (or previous) guide or clip marker stop; nothing when there is none.
void gotoGuide(bool forward, bloc::editor::TimelineCubit& timeline, bloc::editor::PlaybackCubit& playback);

// Slider position 0..1 of a zoom, and the zoom of a tap at local x in a slider `width` wide.
double zoomSliderPosition(double pixelsPerSecond);
double zoomAtSlider(double x, double width);
// The left edge of the thumb in a slider `width` wide.
double zoomThumbLeft(double pixelsPerSecond, double width);

}  // namespace talvo::ui::editor::timeline
