#include "ui/widget/editor/feature_search/spotlight_model.hpp"

#include <algorithm>

namespace talvo::ui::widget::editor::feature_search {

SpotlightLayout spotlightLayout(const Rect& control, double windowWidth, double windowHeight) {
    SpotlightLayout l;
    l.target = control.grown(kSpotlightGrow);
    const bool below = l.target.bottom() + kSpotlightGap + kSpotlightBubbleRoom < windowHeight;
    l.side = below ? BubbleSide::below : BubbleSide::above;
    l.bubbleEdge = below ? l.target.bottom() + kSpotlightGap : l.target.y - kSpotlightGap;
    // The upper bound is raised to the lower one first, so a window narrower than the bubble keeps it
    // at the left edge.
    double maxLeft = std::max(kSpotlightEdge, windowWidth - kSpotlightBubbleWidth - kSpotlightEdge);
    l.bubbleLeft = std::clamp(l.target.centerX() - kSpotlightBubbleWidth / 2, kSpotlightEdge, maxLeft);
    l.beakX = std::clamp(l.target.centerX() - l.bubbleLeft, kSpotlightBeakInset,
                         kSpotlightBubbleWidth - kSpotlightBeakInset);
    return l;
}

SpotlightLayout spotlightLayoutBeside(const Rect& control, const Rect& popup, const Rect& inside, double windowWidth,
                                      double windowHeight, double bubbleHeight) {
    SpotlightLayout l;
    l.target = control.grown(kSpotlightGrow);
    // Half the outline's line inside the pop-up's drawn part, where the pop-up shows it; a target
    // wholly outside that part is left as it is.
    const Rect keep = inside.grown(-1);
    const double x0 = std::max(l.target.x, keep.x), x1 = std::min(l.target.right(), keep.right());
    const double y0 = std::max(l.target.y, keep.y), y1 = std::min(l.target.bottom(), keep.bottom());
    if (x0 < x1 && y0 < y1) l.target = {x0, y0, x1 - x0, y1 - y0};

    const double reach = kSpotlightGap + kSpotlightBeakHeight + kSpotlightBubbleWidth + kSpotlightEdge;
    const double roomRight = windowWidth - popup.right(), roomLeft = popup.x;
    const bool right = roomRight >= reach || (roomLeft < reach && roomRight >= roomLeft);
    l.side = right ? BubbleSide::right : BubbleSide::left;
    l.bubbleEdge = right ? popup.right() + kSpotlightGap : popup.x - kSpotlightGap;
    // Kept inside the window when it does not fit: it then covers part of the pop-up's edge.
    const double box = kSpotlightBeakHeight + kSpotlightBubbleWidth;
    const double lowest = right ? kSpotlightEdge : kSpotlightEdge + box;
    l.bubbleEdge = std::clamp(l.bubbleEdge, lowest, std::max(lowest, windowWidth - kSpotlightEdge - (right ? box : 0)));

    const double tip = l.target.centerY();
    l.bubbleTop = std::clamp(tip - kSpotlightBeakFromTop, kSpotlightEdge,
                             std::max(kSpotlightEdge, windowHeight - bubbleHeight - kSpotlightEdge));
    l.beakY = std::clamp(tip - l.bubbleTop, kSpotlightBeakInset, std::max(kSpotlightBeakInset, bubbleHeight - kSpotlightBeakInset));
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
