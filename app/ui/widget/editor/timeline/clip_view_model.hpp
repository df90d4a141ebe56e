#pragma once
// One clip's look without the toolkit: tiny or full, the label row's items and where they lie, and
// the waveform's lines.
#include <string>
#include <string_view>
#include <vector>

#include "ui/widget/editor/timeline/tracks_area_model.hpp"

namespace talvo::ui::editor::timeline {

inline constexpr double kTinyBelow = 24;
inline constexpr double kLabelBarHeight = 14;
inline constexpr double kColourStripHeight = 3;
inline constexpr double kLabelPadding = 4;
inline constexpr double kIconsFrom = 40;
inline constexpr double kControlsFrom = 64;
inline constexpr double kDisabledOpacity = 0.45;
inline constexpr double kHiddenTrackOpacity = 0.4;
// A clip whose media file is missing: red, striped, with a word saying so.
inline constexpr std::uint32_t kOfflineRed = 0xFFE5484D;

bool isTiny(double width);

// What a clip view is drawn with, fixed for one build.
struct ClipLook {
    const TimelineClip* clip = nullptr;
    std::uint32_t colour = kSelectionBlue;
    bool audio = false;
    bool locked = false;
    bool selected = false;
    bool razor = false;
    Rect box;  // on the canvas
    bool offline = false;  // its media file is missing
};

enum class LabelItemKind { lock, disabled, link, speed, label, effects, fade, lane, keyframes };

struct LabelItem {
    LabelItemKind kind;
    double x = 0;  // from the clip's left edge
    double w = 0;
};

// The label row's items inside a bar `width` wide (the clip's width), left to right; the label
// takes what the others leave.
std::vector<LabelItem> labelRow(const ClipLook& look, AutoLane lane, int keyframeLanes, double width);
// The label bar's top inside the clip: below the colour strip when the clip has a label colour.
double labelBarTop(const TimelineClip& clip);

// Seconds of media the clip plays: duration × |speed|, or what its speed ramp consumes.
double consumedSource(const TimelineClip& clip);

struct WaveLine {
    double x, y0, y1;
};
// Lines at x = 1, 3, 5 … of a box W × H over the consumed source range of the peaks; only those
// with xFrom <= x < xTo, so a very long clip costs what is visible of it.
std::vector<WaveLine> waveformLines(const std::vector<double>& peaks, double sourceStart, double consumed, double W,
                                    double H, double xFrom = 0, double xTo = 1e300);

}  // namespace talvo::ui::editor::timeline
