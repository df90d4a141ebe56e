/*
 * Draws a black placeholder with an icon above two lines of text, and restores the Cairo state at
 * the end.
 */
#include "ui/widget/editor/pages/media_page_paint.hpp"

#include "ui/support/icon_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/shell/panel_text_paint.hpp"

namespace talvo::ui::editor {

void paintEmptyMonitor(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, const std::string& title,
                       const std::string& hint) {
    namespace theme = support::theme;
    cr->save();
    cr->set_source_rgb(0, 0, 0);
    cr->paint();
    constexpr double icon = 56;
    // The icon's lower edge lands on the middle: at a height of 400 it spans 144 to 200, the
    // title's y is 212 and the hint's 234.
    const double top = height / 2 - 56;
    support::paintIcon(cr, 0xF22F, icon, theme::darkGrey, width / 2 - icon / 2, top);  // a film
    paintPanelText(cr, title, 16, top + icon + 12, PanelText{14, theme::lightGrey, 600, false, true}, width - 32);
    paintPanelText(cr, hint, 16, top + icon + 34, PanelText{12, theme::grey, 400, false, true}, width - 32);
    cr->restore();
}

}  // namespace talvo::ui::editor
