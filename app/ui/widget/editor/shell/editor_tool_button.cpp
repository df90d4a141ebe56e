/*
 * Keeps one toolbar button's look in step with its state. The state is the spec's active and
 * emphasised flags plus the hover flag; a change to any of them goes through restyle(), which
 * rewrites the button's own stylesheet and repaints the icon. A pointer click and a press through
 * the feature anchor both arrive at on_clicked(), which runs the spec's tap action.
 */
#include "ui/widget/editor/shell/editor_tool_button.hpp"

#include <gdkmm/cursor.h>

#include "ui/support/icon_paint.hpp"
#include "ui/support/theme.hpp"

namespace talvo::ui::widget::editor {

namespace theme = support::theme;

// `spec_` is declared before `anchor_`, so it is already filled when the anchor id is read from
// it.
EditorToolButton::EditorToolButton(ToolButtonSpec spec)
    : spec_(std::move(spec)), anchor_(*this, spec_.anchorId, [this] { clicked(); }) {
    set_relief(Gtk::RELIEF_NONE);
    // Space and the arrows stay with the editor's shortcuts.
    set_focus_on_click(false);
    set_can_focus(false);
    get_style_context()->add_class("talvo-tool-button");
    // GTK does not pass a context's provider down to child widgets, so the label needs the same
    // one added for its rule to apply.
    get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    label_.get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    icon_.set_size_request(static_cast<int>(kIconSize), static_cast<int>(kIconSize));
    icon_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        // An icon of 0 draws nothing but still takes up its 18 px.
        if (spec_.icon) support::paintIcon(cr, spec_.icon, kIconSize, foreground(), 0, 0);
        return true;
    });
    label_.set_text(spec_.label);
    label_.set_ellipsize(Pango::ELLIPSIZE_END);
    label_.set_single_line_mode(true);
    row_.pack_start(icon_, false, false);
    row_.pack_start(label_, true, true);
    add(row_);
    set_valign(Gtk::ALIGN_CENTER);
    restyle();
}

// Hovering does not alter this colour; it only lights the background.
std::uint32_t EditorToolButton::foreground() const {
    return spec_.active || spec_.emphasised ? spec_.accent : theme::grey;
}

void EditorToolButton::setActive(bool active) {
    if (spec_.active == active) return;
    spec_.active = active;
    restyle();
}

void EditorToolButton::setEmphasised(bool emphasised) {
    if (spec_.emphasised == emphasised) return;
    spec_.emphasised = emphasised;
    restyle();
}

void EditorToolButton::setLabel(std::string label) {
    spec_.label = std::move(label);
    label_.set_text(spec_.label);
}

// Background and colour follow different flags: an emphasised button that is neither active nor
// hovered gets the accent colour on a transparent background. Loading new data replaces the
// provider's previous rules.
void EditorToolButton::restyle() {
    bool lit = spec_.active || hovered_;
    css_->load_from_data("button.talvo-tool-button { padding: 4px 8px; border: none; box-shadow: none; "
                         "border-radius: 6px; background-image: none; background-color: " +
                         std::string(lit ? "rgba(255, 255, 255, 0.08)" : "transparent") +
                         "; } label { color: " + theme::css(foreground()) + "; font-size: 12px; }");
    // The icon is painted by hand in foreground(), so it needs its own redraw to pick up a new
    // colour.
    icon_.queue_draw();
    queue_draw();
}

void EditorToolButton::on_clicked() {
    Gtk::Button::on_clicked();
    if (spec_.onTap) spec_.onTap();
}

void EditorToolButton::on_realize() {
    Gtk::Button::on_realize();
    // The event window exists only once the base class has realized the button.
    if (auto window = get_event_window()) window->set_cursor(Gdk::Cursor::create(get_display(), Gdk::HAND2));
}

bool EditorToolButton::on_enter_notify_event(GdkEventCrossing* event) {
    hovered_ = true;
    restyle();
    return Gtk::Button::on_enter_notify_event(event);
}

bool EditorToolButton::on_leave_notify_event(GdkEventCrossing* event) {
    hovered_ = false;
    restyle();
    return Gtk::Button::on_leave_notify_event(event);
}

}  // namespace talvo::ui::widget::editor
