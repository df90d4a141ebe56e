#pragma once
// The subtitle overlay without the toolkit: which cue is under the playhead, where its box is
// anchored, the size its text is drawn at and what a drag step does.
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/subtitles.hpp"

namespace talvo::ui::editor {

struct Point2 {
    double x = 0, y = 0;
    bool operator==(const Point2&) const = default;
};

// The index of the first cue in list order with start <= t < end at the frame, or none (also while
// the subtitle track is hidden). A non-finite time or cue bound never matches.
std::optional<std::size_t> cueUnderPlayhead(const std::vector<bloc::editor::SubtitleCue>& cues, bool hidden,
                                            std::int64_t frame, double rate);

// The point (fractions of the area) the cue's box is centred on: the drag's while dragging, the
// stored free position when both parts are set, else the one of its `position`.
Point2 cueAnchor(const bloc::editor::SubtitleCue& cue, std::optional<Point2> drag);

// fontSize / 48 x 16 px, drawn within 1..200 px whatever the stored size.
double cueTextPx(std::int32_t fontSize);

// The family to draw with: the UI's default sans for "Arial", an empty or an overlong name.
std::string cueFontFamily(const std::string& fontName);

// One drag step of (dx, dy) px over an area W x H; none when the area is empty.
std::optional<Point2> dragCue(Point2 from, double dx, double dy, double width, double height);

inline constexpr double kCueSidePad = 8;
inline constexpr double kCueBoxPadX = 6;
inline constexpr double kCueBoxPadY = 2;
inline constexpr double kCueOutline = 3;

}  // namespace talvo::ui::editor
