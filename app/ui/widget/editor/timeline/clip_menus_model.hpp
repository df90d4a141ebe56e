#pragma once
// The clip context menu, the clip marker flags and the track blend menu without the toolkit: which
// entries a clip's menu shows and enables at the moment it opens, what a chosen entry does, the
// normalising gain of a clip's sound, where the flags lie and what their tags answer, and the
// blend modes' menu. Texts from projects are shown as plain text through `shownText`.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/timeline_cubit.hpp"
#include "ui/widget/editor/timeline/tracks_area_model.hpp"

namespace talvo::ui::editor::timeline {

using bloc::editor::timeline::BlendMode;
using bloc::editor::timeline::ClipMarker;
using bloc::editor::timeline::MarkerCategory;

inline constexpr double kClipMenuItemHeight = 36;
inline constexpr double kColourRowHeight = 34;
inline constexpr double kMenuIconSize = 15;
inline constexpr double kMenuIconGap = 10;
inline constexpr double kMenuTextPx = 12;
// Labels from outside are cut to this many characters (with an ellipsis) before any widget sees them.
inline constexpr std::size_t kShownTextLimit = 200;

// A text from a project or the user made safe to show: bytes that are not UTF-8 replaced, line
// breaks as blanks, and cut to `limit` characters with an ellipsis.
std::string shownText(std::string_view text, std::size_t limit = kShownTextLimit);

// --- The clip menu ---

enum class ClipMenuRow { item, separator, colourRow };

struct ClipMenuEntry {
    ClipMenuRow row = ClipMenuRow::item;
    std::string_view value;  // what the view dispatches on
    std::string_view icon;
    std::string_view key;
    bool enabled = true;
    bool operator==(const ClipMenuEntry&) const = default;
};

// The entries for the clip as the holder has it now, in order; empty when the clip is gone.
std::vector<ClipMenuEntry> clipMenuEntries(bloc::editor::TimelineCubit& timeline, const std::string& clipId);

// The playhead from the clip's start, held inside the clip.
double playheadOffset(const TimelineClip& clip, double playheadSeconds);

// What the entries that open something of the view's own ask of it.
struct ClipMenuActions {
    std::function<void(const std::string& clipId)> editTitle;
    std::function<void(const std::string& clipId)> speedRamp;
    std::function<void(const std::string& clipId)> transcript;
    std::function<void(const std::string& clipId, double position)> addMarker;
    std::function<void(const std::string& clipId)> addComposition;
    std::function<void(const std::string& clipId)> normalize;
    std::function<void(const std::string& text)> notice;
};

// Runs the chosen entry on the clip as it is now; a gone clip does nothing.
void runClipMenu(std::string_view value, const std::string& clipId, bloc::editor::TimelineCubit& timeline,
                 const PlaybackState& playback, const ClipMenuActions& actions);

// The normalising gain of the clip from its media's 20-ms peaks, over the source the clip plays;
// none when that stretch is silent.
std::optional<double> normalizeGainFor(const std::vector<double>& peaks, const TimelineClip& clip);
// The notice for a normalising outcome.
std::string normalizeNotice(std::optional<double> gain);

// The colour label row: no label, then the six label colours, as 18-px discs 6 px apart.
inline constexpr double kSwatchDisc = 18;
inline constexpr double kSwatchGap = 6;
inline constexpr double kSwatchRowPadding = 12;
std::span<const std::optional<std::uint32_t>> colourSwatches();
Rect colourSwatchRect(std::size_t i, double rowHeight);
std::optional<std::size_t> colourSwatchAt(double x, double y, double rowHeight);

// --- Marker flags ---

inline constexpr double kFlagWidth = 12;
inline constexpr double kFlagTagHeight = 12;
inline constexpr double kFlagLineWidth = 1.5;
inline constexpr double kFlagIconSize = 7;

struct MarkerFlag {
    std::string_view clipId;
    std::size_t index = 0;
    const ClipMarker* marker = nullptr;
    Rect strip;  // canvas coordinates, as tall as the clip
    Rect tag;    // the strip's top, the only part that takes the pointer
    std::uint32_t colour = 0;
};

// Calls `f` with the flag of each marker of the clip whose position is not after its duration; none
// on a tiny clip or with the razor. `box` is the clip's box on the canvas.
void markerFlagsOf(const TimelineClip& clip, const Rect& box, double pps, bool razor,
                   const std::function<void(const MarkerFlag&)>& f);
// The flag whose tag holds a canvas point, the one drawn last winning.
std::optional<MarkerFlag> markerFlagAt(const TimelineState& state, const ClipIndex& index, const Layout& layout,
                                       double canvasX, double canvasY);
// The tag's hover text: the label, or the category's name when it has none.
std::string markerTooltip(const ClipMarker& marker);

// --- The blend menu ---

struct BlendMenuEntry {
    BlendMode mode;
    std::string_view key;
    bool ticked = false;
    bool separatorAfter = false;
};
std::vector<BlendMenuEntry> blendMenuEntries(BlendMode current);
// Grey at normal, the selection blue otherwise.
std::uint32_t blendIconColour(BlendMode mode);

}  // namespace talvo::ui::editor::timeline
