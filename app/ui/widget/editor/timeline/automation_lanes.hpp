#pragma once
// The canvas layer of the automation lanes: clip envelope and keyframe lanes and the track pan
// lanes, drawn over the rows and taking their dots, double clicks and drags before the clips do.
#include <memory>

#include "ui/widget/editor/timeline/canvas_overlay.hpp"

namespace talvo::ui::editor::timeline {

class TracksArea;

std::unique_ptr<CanvasLayer> installAutomationLanes(TracksArea& area);

}  // namespace talvo::ui::editor::timeline
