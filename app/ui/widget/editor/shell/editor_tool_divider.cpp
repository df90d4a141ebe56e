/*
 * Draws a toolbar divider by filling its whole allocation with one colour.
 */
#include "ui/widget/editor/shell/editor_tool_divider.hpp"

#include "ui/support/shapes_paint.hpp"

namespace talvo::ui::widget::editor {

namespace {
constexpr std::uint32_t kDividerColour = 0xFF3A3C42;
}

EditorToolDivider::EditorToolDivider() {
    set_size_request(kWidth, kHeight);
    // Centring keeps the line at its 20 px instead of stretching to the row; with its margins it
    // takes 9 px across.
    set_valign(Gtk::ALIGN_CENTER);
    set_margin_start(4);
    set_margin_end(4);
}

bool EditorToolDivider::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->rectangle(0, 0, get_allocated_width(), get_allocated_height());
    support::setSource(cr, kDividerColour);
    cr->fill();
    return true;
}

}  // namespace talvo::ui::widget::editor
