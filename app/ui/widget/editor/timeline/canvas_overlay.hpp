#pragma once
// Layers of the tracks canvas that take the pointer over regions of their own (composition bars,
// marker flags, add buttons) before the clips below them do. Free of toolkit headers.
#include <optional>
#include <string>
#include <string_view>

#include "ui/widget/editor/timeline/tracks_gestures_model.hpp"

namespace talvo::ui::editor::timeline {

// A region's hover text and where it lies, viewport-local.
struct RegionTip {
    std::string text;
    Rect region;
    bool operator==(const RegionTip&) const = default;
};

class CanvasOverlay {
public:
    virtual ~CanvasOverlay() = default;
    // Points are viewport-local. True when the press lies on one of the layer's regions: the
    // motions and the release that follow are the layer's.
    virtual bool press(const Pointer& p) = 0;
    virtual void motion(const Pointer&) {}
    virtual void release(const Pointer&) {}
    virtual void cancel() {}
    // The named cursor over the point; none off the layer's regions.
    virtual std::optional<std::string_view> cursorAt(double x, double y) const = 0;
    virtual std::optional<RegionTip> tipAt(double x, double y) const = 0;
};

// Holds a layer's drawing and input on the canvas for as long as it lives.
class CanvasLayer {
public:
    virtual ~CanvasLayer() = default;
};

}  // namespace talvo::ui::editor::timeline
