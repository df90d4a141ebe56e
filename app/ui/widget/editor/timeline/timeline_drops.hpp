#pragma once
// The tracks canvas's drop target for media dragged from the bin. Free of toolkit headers.
#include <memory>

namespace talvo::ui::editor::timeline {

class TracksArea;

// Holds the target and its drawing on the canvas for as long as it lives.
class CanvasDrops {
public:
    virtual ~CanvasDrops() = default;
};
std::unique_ptr<CanvasDrops> installTimelineDrops(TracksArea& area);

}  // namespace talvo::ui::editor::timeline
