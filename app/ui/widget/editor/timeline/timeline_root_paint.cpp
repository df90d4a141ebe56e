/*
 * Draws the toolbar's slider, buttons and dividers purely from the values passed in, with the
 * thumb placed by zoomThumbLeft() and the button's colours chosen by its item's flags.
 */
#include "ui/widget/editor/timeline/timeline_root_paint.hpp"

#include "ui/widget/editor/timeline/track_headers_paint.hpp"
#include "ui/widget/editor/timeline/tracks_area_model.hpp"

namespace talvo::ui::editor::timeline {

void paintZoomSlider(const Cr& cr, double w, double h, double pps) {
    cr->save();
    roundedRect(cr, 0, h / 2 - 3, w, 6, 3);
    setColour(cr, palette::darkGrey);
    cr->fill();
    const double left = zoomThumbLeft(pps, w);
    // Starts afresh so that no line joins an earlier point to the circle.
    cr->begin_new_sub_path();
    cr->arc(left + kZoomThumb / 2, h / 2, kZoomThumb / 2, 0, 2 * M_PI);
    setColour(cr, kAudioColour);
    cr->fill();
    cr->restore();
}

void paintToolButton(const Cr& cr, const ToolItem& item, double size) {
    std::uint32_t colour = palette::grey;
    // Disabled wins over active and gets no tint.
    if (!item.enabled) colour = palette::darkGrey;
    else if (item.active) {
        cr->save();
        roundedRect(cr, 0, 0, size, size, 4);
        setColour(cr, kSelectionBlue, 0.10);
        cr->fill();
        cr->restore();
        colour = kSelectionBlue;
    }
    // A 28-px button has a 16.8-px icon, 5.6 px in from each edge.
    const double icon = size * 0.6;
    paintIcon(cr, item.icon, (size - icon) / 2, (size - icon) / 2, icon, colour);
}

void paintDivider(const Cr& cr, double h) { fillRect(cr, 4, h / 2 - 6, 1, 12, palette::darkGrey); }

}  // namespace talvo::ui::editor::timeline
