/*
 * Paints the bar's background and the results panel from plain values, keeping no state between
 * calls. The panel's shadow goes down first, then its surface, which also becomes the clip for the
 * rows or the empty text.
 */
#include "ui/widget/editor/feature_search/feature_search_bar_paint.hpp"

#include <pango/pangocairo.h>

#include <algorithm>

#include "ui/support/icon_paint.hpp"
#include "ui/support/shapes_paint.hpp"
#include "ui/widget/editor/feature_search/feature_search_model.hpp"
#include "ui/widget/editor/feature_search/spotlight_paint.hpp"
#include "ui/widget/editor/shell/panel_text_paint.hpp"

namespace talvo::ui::widget::editor::feature_search {

namespace sp = support;
namespace th = support::theme;
namespace pt = talvo::ui::editor;

void paintSearchBarBackground(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double expand) {
    // Half the height as radius gives a disc when width equals height and a pill when wider.
    sp::roundedRect(cr, 0, 0, width, height, height / 2);
    sp::setSource(cr, sp::mixArgb(kBarClosedColour, kBarOpenColour, std::clamp(expand, 0.0, 1.0)));
    cr->fill();
}

void paintResultsPanel(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height,
                       const std::vector<ResultRowText>& rows, std::size_t highlighted, const std::string& emptyText) {
    const double m = kPanelShadowMargin;
    const double w = width - 2 * m, h = height - 2 * m;
    // A surface no larger than its margins has no box to draw.
    if (w <= 0 || h <= 0) return;
    cr->save();
    paintSoftShadow(cr, m, m, w, h, kPanelCorner);
    sp::roundedRect(cr, m, m, w, h, kPanelCorner);
    sp::setSource(cr, kPanelSurface);
    // The path is kept after filling because clip() needs it on the next line.
    cr->fill_preserve();
    cr->clip();
    if (rows.empty()) {
        pt::PanelText style{.px = 12, .colour = th::grey, .centred = true};
        pt::paintPanelText(cr, emptyText, m + 12, m + (kEmptyPanelHeight - 16) / 2, style, w - 24);
        // Balances the save() above on this early way out, so the clip does not stay on the
        // caller's context.
        cr->restore();
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double top = m + kPanelPadding + double(i) * kPanelRowHeight;
        // Rows that would start below the surface are not drawn.
        if (top > height) break;
        const bool lit = i == highlighted;
        if (lit) {
            sp::roundedRect(cr, m + 4, top, w - 8, kPanelRowHeight, 6);
            sp::setSource(cr, kRowHighlight);
            cr->fill();
        }
        const double iconX = m + 12;
        sp::paintIcon(cr, rows[i].icon, 15, lit ? kSearchAccent : th::grey, iconX, top + (kPanelRowHeight - 15) / 2);
        const double textX = iconX + 15 + 9;
        // A lit row keeps 36 free on the right for the return glyph, others 12. With `w` 300 and
        // `m` 6, text starts at 42, so a lit row has 300 - 36 - 36 = 228 and another 252. The
        // floor of 1 keeps the width positive in a narrow panel.
        const double textWidth = std::max(1.0, w - (textX - m) - (lit ? 36 : 12));
        pt::paintPanelText(cr, rows[i].label, textX, top + 5, {.px = 12, .colour = th::lightGrey}, textWidth);
        // The trail in the small-text grey: on the lit row the full grey reads at 4.4:1.
        pt::paintPanelText(cr, rows[i].trail, textX, top + 22, {.px = 10, .colour = th::smallGreyText}, textWidth);
        if (lit) sp::paintIcon(cr, sp::icons::keyboardReturn, 12, th::grey, m + w - 12 - 12, top + (kPanelRowHeight - 12) / 2);
    }
    cr->restore();
}

}  // namespace talvo::ui::widget::editor::feature_search
