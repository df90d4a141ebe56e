/*
 * Draws the pieces of a mixer strip at the origin of the Cairo context it is given. Each painter
 * takes its size, colours and flags as plain arguments, keeps nothing between calls and restores
 * the context's state when done. Text goes through paintPanelText, whose returned width also lays
 * out the header.
 */
#include "ui/widget/editor/audio/audio_mixer_paint.hpp"

#include <algorithm>

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/shell/panel_text_paint.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using support::setSource;

void paintStripHeader(const Cairo::RefPtr<Cairo::Context>& cr, double W, const std::string& label,
                      std::uint32_t labelColour, const std::string& readout) {
    const PanelText readoutStyle{.px = 8, .colour = theme::smallGreyText, .monospace = true};
    // The read-out is measured first (drawn into a group that is dropped): the label gets the rest.
    cr->push_group();
    const int rw = paintPanelText(cr, readout, 0, 0, readoutStyle).first;
    (void)cr->pop_group();
    cr->save();
    paintPanelText(cr, readout, W - rw, 2, readoutStyle);
    // With W 48 and a read-out 20 wide, the label gets 26 after the 2 px gap. A read-out that
    // fills the strip leaves 0, and the label is skipped.
    const double room = std::max(0.0, W - rw - 2);
    if (room > 0) paintPanelText(cr, label, 0, 1, {.px = 9, .colour = labelColour, .weight = 600}, room);
    cr->restore();
}

void paintVerticalFader(const Cairo::RefPtr<Cairo::Context>& cr, double W, double H, double fill, std::uint32_t colour) {
    const double x = (W - 8) / 2;
    cr->save();
    setSource(cr, theme::border);
    support::roundedRect(cr, x, 0, 8, H, 3);
    cr->fill();
    const double f = std::clamp(fill, 0.0, 1.0);
    if (f > 0) {
        setSource(cr, colour);
        // The fill hangs from its lower end: with H 100 and f 0.75 it covers y 25 to 100.
        support::roundedRect(cr, x, H - f * H, 8, f * H, 3);
        cr->fill();
    }
    cr->restore();
}

void paintMiniButton(const Cairo::RefPtr<Cairo::Context>& cr, double W, double H, const std::string& letter, bool active,
                     std::uint32_t colour) {
    cr->save();
    setSource(cr, active ? colour : theme::border);
    support::roundedRect(cr, 0, 0, W, H, 3);
    cr->fill();
    paintPanelText(cr, letter, 0, (H - 12) / 2, {.px = 9, .colour = active ? theme::white : theme::smallGreyText, .weight = 700, .centred = true},
                   W);
    cr->restore();
}

void paintAutoChip(const Cairo::RefPtr<Cairo::Context>& cr, double W, double H, const std::string& text, bool active,
                   std::uint32_t colour) {
    cr->save();
    // The half-pixel inset lets the 1 px line cover whole pixels instead of blurring across two;
    // the max keeps a tiny box from getting a negative size.
    support::roundedRect(cr, 0.5, 0.5, std::max(0.0, W - 1), std::max(0.0, H - 1), 3);
    setSource(cr, active ? colour : theme::darkGrey);
    cr->set_line_width(1);
    cr->stroke();
    // The clip is set after the outline is stroked, so it cuts only the text.
    cr->rectangle(0, 0, W, H);
    cr->clip();
    paintPanelText(cr, text, 0, (H - 11) / 2, {.px = 8, .colour = active ? colour : theme::grey, .weight = 700, .centred = true}, W);
    cr->restore();
}

}  // namespace talvo::ui::editor
