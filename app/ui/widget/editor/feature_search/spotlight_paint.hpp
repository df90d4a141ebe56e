#pragma once
// The spotlight's painters: the dimmed window with its ring, the speech bubble and its beak.
#include <cairomm/context.h>

#include <cstdint>
#include <string>

#include "ui/support/theme.hpp"
#include "ui/widget/editor/feature_search/spotlight_model.hpp"

namespace talvo::ui::widget::editor::feature_search {

inline constexpr std::uint32_t kSpotlightAccent = support::theme::selectionBlue;
inline constexpr std::uint32_t kSpotlightSurface = 0xFF1F2128;
inline constexpr double kSpotlightDim = 0.55;
inline constexpr double kSpotlightCorner = 6;
inline constexpr double kBubbleCorner = 8;
inline constexpr double kBubbleBorderAlpha = 0.6;

// The whole window but the grown target dimmed, the target outlined and the pulse ring at t.
void paintSpotlight(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, const Rect& target,
                    double t);
// Only the target's outline and the pulse ring at t: all a pop-up over the target shows.
void paintSpotlightRing(const Cairo::RefPtr<Cairo::Context>& cr, const Rect& target, double t);

// A strip `width` wide and 7 px high with a triangle 14 px wide at its base, its tip at beakX on the
// top edge when it points up, on the bottom edge otherwise.
void paintBeak(const Cairo::RefPtr<Cairo::Context>& cr, double width, double beakX, bool pointsUp);
// The same turned on its side: a strip 7 px wide and `height` high, its tip at beakY on the left
// edge when it points left, on the right edge otherwise.
void paintSideBeak(const Cairo::RefPtr<Cairo::Context>& cr, double height, double beakY, bool pointsLeft);

// A soft shadow under a rounded box: a few widening, fading outlines, a little lower than the box.
void paintSoftShadow(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
                     double radius);

struct BubbleTexts {
    std::string label;
    std::string trail;
    std::string hint;
};

// The box's height for these texts at the bubble's width.
double bubbleBoxHeight(const Cairo::RefPtr<Cairo::Context>& cr, const BubbleTexts& texts);
// The box with its shadow, border and texts, its top left corner at (x, y).
void paintBubbleBox(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double height,
                    const BubbleTexts& texts);

// Everything the spotlight layer shows for one frame: the dimmed window, the ring and the bubble
// placed by `layout`.
void paintSpotlightOverlay(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height,
                           const SpotlightLayout& layout, double t, const BubbleTexts& texts);

}  // namespace talvo::ui::widget::editor::feature_search
