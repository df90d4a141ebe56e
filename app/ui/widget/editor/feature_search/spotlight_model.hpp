#pragma once
// Where the spotlight's ring and speech bubble go, without the toolkit.
#include "ui/widget/editor/feature_search/feature_anchors_model.hpp"

namespace talvo::ui::widget::editor::feature_search {

inline constexpr double kSpotlightGrow = 6;
inline constexpr double kSpotlightGap = 14;          // between the target and the bubble
inline constexpr double kSpotlightBubbleRoom = 96;   // the height the bubble is assumed to need below
inline constexpr double kSpotlightBubbleWidth = 260;
inline constexpr double kSpotlightEdge = 8;          // the bubble keeps this far inside the window
inline constexpr double kSpotlightBeakInset = 16;
inline constexpr double kSpotlightBeakHeight = 7;
inline constexpr double kSpotlightBeakBase = 14;
inline constexpr int kSpotlightDisplayMs = 2600;
inline constexpr int kSpotlightPulseMs = 1100;

struct SpotlightLayout {
    Rect target;           // the control's rectangle grown by 6 px
    bool below = true;     // the bubble sits below the target (beak pointing up)
    double bubbleLeft = 0;
    // Below: the bubble's top edge; above: its bottom edge.
    double bubbleEdge = 0;
    double beakX = 0;      // the beak's tip, from the bubble's left edge
};

SpotlightLayout spotlightLayout(const Rect& control, double windowWidth, double windowHeight);

// The pulse ring at pulse value t (0..1): how far it grows beyond the target, its corner radius and
// its opacity.
struct PulseRing {
    double grow;
    double radius;
    double alpha;
};
PulseRing pulseRing(double t);
// Everything the ring can touch over a pulse around `target`: all a frame of the pulse repaints.
Rect pulseRingBounds(const Rect& target);

}  // namespace talvo::ui::widget::editor::feature_search
