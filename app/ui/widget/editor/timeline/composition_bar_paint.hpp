#pragma once
// Painters of composition bars (body, centre text or icon, grip) and add-composition buttons;
// boxes are local to the surface drawn on.
#include "ui/widget/editor/timeline/composition_bar_model.hpp"
#include "ui/widget/editor/timeline/painters_paint.hpp"
#include "ui/widget/editor/timeline/tracks_area_paint.hpp"

namespace talvo::ui::editor::timeline {

inline constexpr std::uint32_t kGripLines = 0xFF2A0C0B;

void paintCompositionBar(const Cr& cr, const Rect& box, const TimelineComposition& comp, bool selected);
// The grip strip of a bar (w × h at x, y).
void paintCompGrip(const Cr& cr, double x, double y, double w, double h);
void paintAddButton(const Cr& cr, const Rect& box);
// The canvas's composition layer: the add buttons given (canvas boxes), then the bars of the
// compositions in view.
void paintCompositionLayer(const Cr& cr, const CanvasScene& scene, const std::vector<AddButton>& buttons);

}  // namespace talvo::ui::editor::timeline
