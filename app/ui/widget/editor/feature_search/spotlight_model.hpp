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
inline constexpr double kSpotlightBeakFromTop = 20;  // beside the target: the beak at the label's line
inline constexpr int kSpotlightDisplayMs = 2600;
inline constexpr int kSpotlightPulseMs = 1100;

// Where the bubble sits against what it points at; its beak points the other way.
enum class BubbleSide { below, above, right, left };

struct SpotlightLayout {
    Rect target;           // the control's rectangle grown by 6 px
    BubbleSide side = BubbleSide::below;
    // The line the beak's tip lies on: below, the bubble's top edge; above, its bottom edge; right,
    // its left edge; left, its right edge.
    double bubbleEdge = 0;
    double bubbleLeft = 0;  // below or above: the box's left edge
    double beakX = 0;       // below or above: the beak's tip, from the box's left edge
    double bubbleTop = 0;   // right or left: the box's top edge
    double beakY = 0;       // right or left: the beak's tip, from the box's top edge
};

SpotlightLayout spotlightLayout(const Rect& control, double windowWidth, double windowHeight);

// The same for a control inside a pop-up window (a menu) that covers the window's own layer: the
// target is kept within `inside`, the part of the pop-up that draws the control, so that its
// outline can be drawn on the pop-up; the bubble goes beside `popup`, where nothing covers it:
// right of it, or left without room there (the roomier side when neither has room), its beak at the
// target's height. `bubbleHeight` is the box's height as drawn.
SpotlightLayout spotlightLayoutBeside(const Rect& control, const Rect& popup, const Rect& inside, double windowWidth,
                                      double windowHeight, double bubbleHeight);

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
