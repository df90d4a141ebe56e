#pragma once
// Painters of the framework's shared look on a cairo context.
#include <cairomm/cairomm.h>

#include <cstdint>

#include "pyrane/ui/widget/decorations_model.hpp"

namespace pyrane::ui::paint {

void setColour(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t argb);
void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double radius);
// The gradient laid over a box of w × h at the origin (a radial one centred in it).
Cairo::RefPtr<Cairo::Pattern> gradientPattern(const GradientSpec& gradient, double w, double h);
// The form-field frame's outline just inside a box of w × h.
void fieldFrame(const Cairo::RefPtr<Cairo::Context>& cr, const FieldFrame& frame, double w, double h);
// The circular progress indicator: a faint ring and an arc that starts `turns` of a turn round.
void progressRing(const Cairo::RefPtr<Cairo::Context>& cr, double size, std::uint32_t ring, std::uint32_t arc,
                  double turns);
// Paints `mask`'s shape (its alpha) with the gradient: the icon shaded by it.
void shaded(const Cairo::RefPtr<Cairo::Context>& cr, const Cairo::RefPtr<Cairo::Surface>& mask, double x, double y,
            double w, double h, const GradientSpec& gradient);

}  // namespace pyrane::ui::paint
