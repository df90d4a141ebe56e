#include "ui/widget/editor/feature_search/spotlight_model.hpp"

#include <algorithm>

namespace talvo::ui::widget::editor::feature_search {

SpotlightLayout spotlightLayout(const Rect& control, double windowWidth, double windowHeight) {
    SpotlightLayout l;
    l.target = control.grown(kSpotlightGrow);
    l.below = l.target.bottom() + kSpotlightGap + kSpotlightBubbleRoom < windowHeight;
    l.bubbleEdge = l.below ? l.target.bottom() + kSpotlightGap : l.target.y - kSpotlightGap;
    // The upper bound is raised to the lower one first, so a window narrower than the bubble keeps it
    // at the left edge.
    double maxLeft = std::max(kSpotlightEdge, windowWidth - kSpotlightBubbleWidth - kSpotlightEdge);
    l.bubbleLeft = std::clamp(l.target.centerX() - kSpotlightBubbleWidth / 2, kSpotlightEdge, maxLeft);
    l.beakX = std::clamp(l.target.centerX() - l.bubbleLeft, kSpotlightBeakInset,
                         kSpotlightBubbleWidth - kSpotlightBeakInset);
    return l;
}

PulseRing pulseRing(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {12 * t + 3, 12 * t + 9, (1 - t) * 0.7};
}

Rect pulseRingBounds(const Rect& target) {
    // The widest ring with half its 2-px line and a pixel for antialiasing.
    return target.grown(pulseRing(1).grow + 2);
}

}  // namespace talvo::ui::widget::editor::feature_search
