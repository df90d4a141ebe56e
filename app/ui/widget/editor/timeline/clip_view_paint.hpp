#pragma once
// Painters of one clip: its body, label row, waveform and trim handles.
#include <string>
#include <string_view>
#include <vector>

#include "ui/widget/editor/timeline/painters_paint.hpp"
#include "ui/widget/editor/timeline/tracks_area_model.hpp"

namespace talvo::ui::editor::timeline {

struct ClipPaint {
    ClipLook look;  // look.box local to the surface
    AutoLane lane = AutoLane::volume;
    int keyframeLanes = 0;
    std::string keyframeLabel;  // the active keyframe lane's
    const std::vector<double>* peaks = nullptr;
    double opacity = 1.0;  // 0.4 on a hidden or muted track
    double visibleFrom = 0, visibleTo = 0;  // the surface's horizontal extent
    std::string_view offlineText;           // written on an offline clip's body
};

// A clip's box as drawn: long clips are cut a little outside the visible extent so no coordinate
// handed to cairo is far off the surface.
Rect drawnBox(const Rect& box, double visibleFrom, double visibleTo);

void paintClip(const Cr& cr, const ClipPaint& clip);

}  // namespace talvo::ui::editor::timeline
