#pragma once
// The transitions panel's pictures: a family's animated thumbnail at a value 0..1 and the family
// card around it.
#include <cairomm/context.h>

#include "ui/widget/editor/inspector/transitions_panel_model.hpp"

namespace talvo::ui::editor {

// The family's picture at t (clamped to 0..1) over W x H, clipped to 4 px corners.
void paintFamilyThumb(const Cairo::RefPtr<Cairo::Context>& cr, TransitionFamily family, double t, double width,
                      double height);
// The card in `box`: its look for the selected and enabled flags, its thumbnail at `thumb`, the
// whole at `opacity` (besides the 45 % of a card that is not enabled).
void paintFamilyCard(const Cairo::RefPtr<Cairo::Context>& cr, const ChipBox& box, const FamilyCard& card, double thumb,
                     double opacity = 1.0);

}  // namespace talvo::ui::editor
