/*
 * Draws a tag swatch with Cairo from the context's current origin, in layers: the fill, then the
 * border, then the check mark on top. The context's state is saved and restored around the
 * drawing, so the colour and line width set here don't reach the caller.
 */
#include "ui/widget/editor/bin/bin_organise_paint.hpp"

#include "ui/support/theme.hpp"

namespace talvo::ui::editor {

namespace {
void setColour(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t argb) {
    const auto c = support::theme::rgba(argb);
    cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
}
}  // namespace

void paintTagSwatch(const Cairo::RefPtr<Cairo::Context>& cr, double side, std::uint32_t argb, bool outlined,
                    bool checked) {
    cr->save();
    setColour(cr, argb);
    cr->rectangle(0, 0, side, side);
    cr->fill();
    if (outlined) {
        setColour(cr, support::theme::lightGrey);
        cr->set_line_width(2);
        // A stroke is centred on its path, so an inset of 1 keeps the 2 px line wholly inside the
        // square.
        cr->rectangle(1, 1, side - 2, side - 2);
        cr->stroke();
    }
    if (checked) {
        setColour(cr, support::theme::white);
        cr->set_line_width(2);
        cr->move_to(side * 0.27, side * 0.52);
        cr->line_to(side * 0.43, side * 0.68);
        cr->line_to(side * 0.74, side * 0.34);
        cr->stroke();
    }
    cr->restore();
}

}  // namespace talvo::ui::editor
