#pragma once
// Painters of the tracks canvas: rows, clips and overlays of the visible part only, each position
// made local to the viewport before cairo sees it.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ui/widget/editor/timeline/painters_paint.hpp"
#include "ui/widget/editor/timeline/tracks_area_model.hpp"

namespace talvo::ui::editor::timeline {

struct CanvasScene;

// Layers later parts of the editor fill in, at their places in the canvas's stack.
enum class CanvasSlot { subtitleLane, clipLanes, markerFlags, compositions, dropHover, ghosts, transitionHover, count };
using LayerPainter = std::function<void(const Cr&, const CanvasScene&)>;
using CanvasSlots = std::array<std::vector<LayerPainter>, static_cast<std::size_t>(CanvasSlot::count)>;

struct CanvasScene {
    const TimelineState* state = nullptr;
    Layout layout;
    const ClipIndex* index = nullptr;
    ClipViewStates* views = nullptr;
    double hOffset = 0, vOffset = 0;  // scroll offsets
    double width = 0, height = 0;     // the viewport
    std::int64_t playheadFrame = 0;
    std::optional<Rect> marquee;  // canvas coordinates
    const CanvasSlots* slots = nullptr;
    std::string offlineText;  // the word on clips whose media file is missing

    double localX(double canvasX) const { return canvasX - hOffset; }
    double localY(double canvasY) const { return canvasY - vOffset; }
};

// A horizontal span made local and cut to a little outside the viewport; none when it misses it.
std::optional<std::pair<double, double>> localSpan(const CanvasScene& s, double canvasX, double w);

void paintCanvas(const Cr& cr, const CanvasScene& scene);
// The 12-px playhead strip at the scene's frame, alone (for the playhead's own repaint).
void paintPlayhead(const Cr& cr, const CanvasScene& scene);
// The playhead strip's viewport-local x range, for invalidating only it.
std::pair<double, double> playheadStrip(const CanvasScene& scene, std::int64_t frame);

}  // namespace talvo::ui::editor::timeline
