/*
 * Paints a level between 0 and 1 as a bar in the colour vuColour picks for it.
 */
#include "ui/widget/editor/audio/channel_vu_paint.hpp"

#include <algorithm>
#include <cmath>

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/audio/channel_vu_model.hpp"

namespace talvo::ui::editor {

void paintVu(const Cairo::RefPtr<Cairo::Context>& cr, double W, double H, double level) {
    cr->save();
    // The clip rounds the level's plain rectangle along with the background.
    support::roundedRect(cr, 0, 0, W, H, 2);
    cr->clip();
    support::setSource(cr, support::theme::border);
    cr->paint();
    // std::clamp would pass NaN on, so it is caught first.
    const double v = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0;
    if (v > 0) {
        support::setSource(cr, vuColour(v));
        cr->rectangle(0, H - v * H, W, v * H);
        cr->fill();
    }
    cr->restore();
}

}  // namespace talvo::ui::editor
