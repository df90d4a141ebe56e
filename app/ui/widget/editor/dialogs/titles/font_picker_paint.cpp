/*
 * Draws one row of the font list in a fixed order, background first, then the name cut to fit,
 * then the check mark, so that later strokes lie on top.
 */
#include "ui/widget/editor/dialogs/titles/font_picker_paint.hpp"

#include <pango/pangocairo.h>

#include <algorithm>

#include "ui/widget/editor/dialogs/dialog_swatches_paint.hpp"
#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/dialogs/titles/font_picker_model.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using support::setSource;

void paintFontRow(const Cairo::RefPtr<Cairo::Context>& cr, const FontRowLook& row, double y, double width) {
    const double h = kFontRowHeight;
    if (row.current || row.hovered) {
        support::roundedRect(cr, 2, y + 2, width - 4, h - 4, 6);
        setSource(cr, theme::selectionBlue, row.current ? 0.22 : 0.08);
        cr->fill();
    }
    // The current row gives up 34 px at the right: the mark starts at width - 28, which leaves a 6
    // px gap after the name.
    const double right = row.current ? 34 : 12;
    // Names come from font files: plain text only.
    PangoLayout* layout = familyLayout(cr, row.text, row.face, 15);
    // A negative width would switch off Pango's limit, so a tiny row still gets 1 px.
    pango_layout_set_width(layout, static_cast<int>(std::max(1.0, width - 12 - right) * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    int w = 0, th = 0;
    pango_layout_get_pixel_size(layout, &w, &th);
    cr->move_to(12, y + (h - th) / 2);
    setSource(cr, theme::lightGrey);
    pango_cairo_show_layout(cr->cobj(), layout);
    g_object_unref(layout);
    if (row.current) paintCheckMark(cr, width - 28, y + (h - 18) / 2, 18, theme::selectionBlue);
}

}  // namespace talvo::ui::editor
