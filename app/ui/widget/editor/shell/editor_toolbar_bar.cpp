#include "ui/widget/editor/shell/editor_toolbar_bar.hpp"

#include <glibmm/main.h>
#include <gtkmm/viewport.h>

#include <algorithm>

#include "ui/support/theme.hpp"
#include "ui/widget/editor/shell/editor_toolbar_bar_model.hpp"

namespace talvo::ui::widget::editor {

namespace detail {

void WidthCap::setCap(int cap) {
    if (cap == cap_) return;
    cap_ = cap;
    queue_resize();
}

void WidthCap::get_preferred_width_vfunc(int& minimum, int& natural) const {
    Gtk::Box::get_preferred_width_vfunc(minimum, natural);
    natural = std::min(natural, std::max(cap_, 0));
    minimum = std::min(minimum, natural);
}

}  // namespace detail

EditorToolbarBar::EditorToolbarBar(std::vector<Gtk::Widget*> leading, std::vector<Gtk::Widget*> trailing)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0), leading_(std::move(leading)), trailing_(std::move(trailing)) {
    set_name("editor-toolbar");
    set_size_request(-1, static_cast<int>(kToolbarHeight));
    set_margin_start(static_cast<int>(kToolbarMargin));
    set_margin_end(static_cast<int>(kToolbarMargin));
    scroller_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
    scroller_.set_shadow_type(Gtk::SHADOW_NONE);
    scroller_.add(leadingRow_);
    // The row keeps its items whole at their natural width and scrolls when the bar is narrower.
    if (auto* viewport = dynamic_cast<Gtk::Viewport*>(scroller_.get_child()))
        viewport->set_hscroll_policy(Gtk::SCROLL_NATURAL);
    // With no scrollbar shown, a wheel turn over the row moves it sideways.
    scroller_.add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
    scroller_.signal_scroll_event().connect(
        [this](GdkEventScroll* e) {
            double dx = 0, dy = 0;
            if (e->direction == GDK_SCROLL_SMOOTH) {
                dx = e->delta_x;
                dy = e->delta_y;
            } else {
                dy = e->direction == GDK_SCROLL_DOWN ? 1 : e->direction == GDK_SCROLL_UP ? -1 : 0;
                dx = e->direction == GDK_SCROLL_RIGHT ? 1 : e->direction == GDK_SCROLL_LEFT ? -1 : 0;
            }
            auto h = scroller_.get_hadjustment();
            const double step = 48;
            const double to = std::clamp(h->get_value() + (dx + dy) * step, h->get_lower(),
                                         std::max(h->get_lower(), h->get_upper() - h->get_page_size()));
            h->set_value(to);
            return true;
        },
        false);
    leadingRow_.set_valign(Gtk::ALIGN_CENTER);
    trailingRow_.set_valign(Gtk::ALIGN_CENTER);
    trailingCap_.pack_start(trailingRow_, true, true);
    for (auto* w : leading_) leadingRow_.pack_start(*w, false, false);
    // With the row's 2-px spacing on both sides, the gap comes to 8 px.
    gap_.set_size_request(static_cast<int>(kToolbarTrailingGap) - 4, -1);
    arrange(EditorSize::regular);
}

void EditorToolbarBar::arrange(EditorSize size) {
    layout_ = size;
    // Trailing items move between the shared scrolling row (compact) and their own capped row.
    for (auto* w : trailing_) {
        w->reference();
        if (auto* parent = w->get_parent()) parent->remove(*w);
    }
    if (gap_.get_parent()) leadingRow_.remove(gap_);
    if (trailingCap_.get_parent()) remove(trailingCap_);
    if (scroller_.get_parent()) remove(scroller_);
    pack_start(scroller_, true, true);
    if (size == EditorSize::compact) {
        if (!trailing_.empty() && !leading_.empty()) leadingRow_.pack_start(gap_, false, false);
        for (auto* w : trailing_) leadingRow_.pack_start(*w, false, false);
    } else {
        for (auto* w : trailing_) trailingRow_.pack_start(*w, false, true);
        if (!trailing_.empty()) {
            trailingCap_.set_margin_start(static_cast<int>(kToolbarTrailingGap));
            pack_start(trailingCap_, false, false);
        }
    }
    for (auto* w : trailing_) w->unreference();
    show_all_children();
}

void EditorToolbarBar::on_size_allocate(Gtk::Allocation& allocation) {
    auto size = Breakpoints::of(*this);
    // The margins are outside this allocation, so the trailing rule gets them back.
    int cap = static_cast<int>(toolbarTrailingWidth(allocation.get_width() + 2 * kToolbarMargin));
    trailingCap_.setCap(cap);
    Gtk::Box::on_size_allocate(allocation);
    if (size == layout_) return;
    // Re-asked when it runs: the window may have changed class again meanwhile.
    Glib::signal_idle().connect_once([this, alive = life_.watch()] {
        if (!alive) return;
        if (auto now = Breakpoints::of(*this); now != layout_) arrange(now);
    });
}

}  // namespace talvo::ui::widget::editor
