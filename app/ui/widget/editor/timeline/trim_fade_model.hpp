#pragma once
// Trim handles and the fade button's menu without the toolkit.
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/timeline_cubit.hpp"
#include "ui/widget/editor/timeline/clip_view_model.hpp"

namespace talvo::ui::editor::timeline {

inline constexpr double kHandleWidth = 12;
inline constexpr double kHandleBarWidth = 2;
inline constexpr double kHandleBarInset = 6;
inline constexpr double kFadeLengths[4] = {0.25, 0.5, 1.0, 2.0};

// Handles exist on a full clip of an unlocked track with the select tool.
bool hasHandles(const ClipLook& look);
Rect handleRect(const Rect& box, bool left);
// The 2-px bar of a handle, at the clip's outer edge.
Rect handleBar(const Rect& box, bool left);

// "0.25 s", "0.5 s", "1 s", "2 s": whole numbers without decimals.
std::string fadeLengthText(double seconds);

enum class FadeEntryKind { curve, fadeInLength, fadeOutLength, apply, clear, separator };

struct FadeEntry {
    FadeEntryKind kind = FadeEntryKind::separator;
    std::string id;    // "c_linear" … "clear"; empty for a separator
    std::string text;  // translated
    bool ticked = false;
};

// The fade menu as it opens with these settings; `tr` translates a key.
std::vector<FadeEntry> fadeMenu(const FadeSettings& settings, std::string (*tr)(std::string_view));

// Applies a fade preset: the envelope of the clip's frames at fps (25 when none), one undo step.
void applyFade(bloc::editor::FadeKind kind, const FadeSettings& settings, const TimelineClip& clip, double fps,
               bloc::editor::TimelineCubit& timeline);

// What a chosen entry does: settings change in place; fades and clear go to the holder.
void chooseFadeEntry(std::string_view id, FadeSettings& settings, const TimelineClip& clip, double fps,
                     bloc::editor::TimelineCubit& timeline);

}  // namespace talvo::ui::editor::timeline
