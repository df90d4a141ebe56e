#pragma once
// The subtitle lane's painter: its top line and the cue blocks of the visible part.
#include <cstddef>
#include <set>
#include <vector>

#include "bloc/editor/subtitles.hpp"
#include "ui/widget/editor/timeline/tracks_area_paint.hpp"

namespace talvo::ui::editor::timeline {

inline constexpr std::uint32_t kCueColour = kAccent;
inline constexpr std::uint32_t kCueSelected = kSelectionBlue;

struct SubtitleLanePaint {
    const std::vector<bloc::editor::SubtitleCue>* cues = nullptr;
    const std::set<std::size_t>* selected = nullptr;
    double top = 0;  // canvas y
    double height = 0;
    double opacity = 1;  // faint over a hidden subtitle track
};

void paintSubtitleLane(const Cr& cr, const CanvasScene& scene, const SubtitleLanePaint& lane);

}  // namespace talvo::ui::editor::timeline
