/*
 * Draws the gain bar, the pan slider and the buttons with cairo from plain numbers, keeping no
 * state between calls. Shapes are painted back to front inside save and restore, so their colour
 * and line width do not leak to the caller.
 */
#include "ui/widget/editor/inspector/audio_controls_paint.hpp"

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/inspector/audio_controls_model.hpp"
#include "ui/widget/editor/shell/panel_text_paint.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using support::setSource;

void paintGainBar(const Cairo::RefPtr<Cairo::Context>& cr, double W, double H, double gain) {
    cr->save();
    setSource(cr, theme::border);
    support::roundedRect(cr, 0, 0, W, H, 3);
    cr->fill();
    setSource(cr, theme::audio);
    // Gain 1 on a 160 px bar fills 80 px; gain 0 leaves a sliver of 0.016 px.
    support::roundedRect(cr, 0, 0, W * gainBarFill(gain), H, 3);
    cr->fill();
    cr->restore();
}

void paintPanSlider(const Cairo::RefPtr<Cairo::Context>& cr, double W, double pan) {
    paintPanelText(cr, panLabel(pan), 0, 0, {.px = 9, .colour = theme::smallGreyText, .monospace = true, .centred = true}, W);
    // With the label above, the slider area runs from y = 13 to 27 and its middle is y = 20.
    const double top = kPanLabelHeight + 1, cy = top + kPanSliderHeight / 2;
    cr->save();
    setSource(cr, theme::border);
    support::roundedRect(cr, 0, cy - 2, W, 4, 2);
    cr->fill();
    setSource(cr, theme::grey);
    // Drawn before the knob, which covers the mark at pan 0.
    cr->rectangle(W / 2 - 0.5, top, 1, kPanSliderHeight);
    cr->fill();
    const double kx = panKnobCentre(pan, W);
    setSource(cr, panKnobLit(pan) ? theme::audio : theme::grey);
    support::roundedRect(cr, kx - kPanKnobWidth / 2, cy - kPanKnobHeight / 2, kPanKnobWidth, kPanKnobHeight, 2);
    cr->fill();
    cr->restore();
}

void paintAudioButton(const Cairo::RefPtr<Cairo::Context>& cr, double W, double H, const std::string& label, bool lit) {
    const std::uint32_t colour = lit ? theme::audio : theme::darkGrey;
    cr->save();
    // The half-pixel inset puts the 1 px stroke onto whole pixels instead of blurring it over two.
    support::roundedRect(cr, 0.5, 0.5, W - 1, H - 1, 3);
    setSource(cr, colour);
    cr->set_line_width(1);
    cr->stroke();
    cr->restore();
    // Centres a 12 px text line: at a height of 18 it starts at y = 3.
    paintPanelText(cr, label, 0, (H - 12) / 2,
                   {.px = 9, .colour = lit ? theme::audio : theme::grey, .weight = 700, .centred = true}, W);
}

}  // namespace talvo::ui::editor
