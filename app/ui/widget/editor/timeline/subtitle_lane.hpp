#pragma once
// The canvas layer of the subtitle lane: the cue blocks drawn over the standalone lane or the
// subtitle track's row, and their taps, drags and edge drags on the subtitle holders.
#include <memory>

#include "ui/widget/editor/timeline/canvas_overlay.hpp"

namespace talvo::ui::editor::timeline {

class TracksArea;

// Nothing is drawn or taken without the deps' subtitle holders.
std::unique_ptr<CanvasLayer> installSubtitleLane(TracksArea& area);

}  // namespace talvo::ui::editor::timeline
