#pragma once
// Painters of the ruler strip (its visible part only) and the 150 × 22 corner.
#include <cstdint>

#include "ui/widget/editor/timeline/painters_paint.hpp"
#include "ui/widget/editor/timeline/tracks_area_model.hpp"

namespace talvo::ui::editor::timeline {

struct RulerScene {
    const TimelineState* state = nullptr;
    Layout layout;
    double hOffset = 0;
    double width = 0;  // the ruler's visible width (the viewport)
    std::int64_t playheadFrame = 0;
};

void paintRuler(const Cr& cr, const RulerScene& scene);
void paintCorner(const Cr& cr, double w, double h);

}  // namespace talvo::ui::editor::timeline
