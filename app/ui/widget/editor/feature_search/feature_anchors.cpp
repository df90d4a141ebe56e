/*
 * Measures where a widget sits in its window, scrolls it into view, and offers both through a key
 * bound to an id in FeatureAnchors. AnchorBinding creates the key and binds it when its widget is
 * first mapped, then moves or removes the binding as the id changes or the object ends.
 * FeatureAnchor is a box that binds itself around a child.
 */
#include "ui/widget/editor/feature_search/feature_anchors.hpp"

#include <gdkmm/window.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>
#include <gtkmm/widget.h>

#include <algorithm>

namespace talvo::ui::widget::editor::feature_search {

std::optional<Rect> rectInWindow(const Gtk::Widget& constView) {
    auto& view = const_cast<Gtk::Widget&>(constView);
    if (!view.get_mapped()) return std::nullopt;
    auto a = view.get_allocation();
    // A widget never allocated still carries the toolkit's initial -1, -1, 1 x 1.
    if (a.get_x() == -1 && a.get_y() == -1 && a.get_width() == 1 && a.get_height() == 1) return std::nullopt;
    if (a.get_width() <= 0 || a.get_height() <= 0) return std::nullopt;
    auto* top = view.get_toplevel();
    // get_toplevel returns the topmost ancestor even when that is no window, so a widget outside
    // any window is ruled out here.
    if (!top || !top->get_is_toplevel()) return std::nullopt;
    int x = 0, y = 0;
    if (!view.translate_coordinates(*top, 0, 0, x, y)) return std::nullopt;
    // A menu item's toplevel is its pop-up, a window of its own: the rectangle is taken to the
    // window the menu belongs to through both windows' places on the screen.
    if (GtkWidget* menu = gtk_widget_get_ancestor(view.gobj(), GTK_TYPE_MENU)) {
        GtkWidget* attach = gtk_menu_get_attach_widget(GTK_MENU(menu));
        GtkWidget* owner = attach ? gtk_widget_get_toplevel(attach) : nullptr;
        GdkWindow* popup = top->get_window() ? top->get_window()->gobj() : nullptr;
        GdkWindow* window = owner && gtk_widget_get_realized(owner) ? gtk_widget_get_window(owner) : nullptr;
        if (!popup || !window) return std::nullopt;
        int px = 0, py = 0, wx = 0, wy = 0;
        gdk_window_get_origin(popup, &px, &py);
        gdk_window_get_origin(window, &wx, &wy);
        // An item at 10, 20 in a pop-up at 500, 300 on the screen, with the owning window at 400,
        // 100, ends up at 110, 220.
        x += px - wx;
        y += py - wy;
    }
    return Rect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(a.get_width()),
                static_cast<double>(a.get_height())};
}

namespace {

// The value that shows [start, start + size) within a page of `adjustment`, moving least.
double scrolledTo(const Glib::RefPtr<Gtk::Adjustment>& adjustment, double start, double size) {
    // With value 100 and page 200, an item of 50 at 350 moves the value to 200, and one at 120
    // leaves it alone. An item larger than the page is aligned at its start.
    const double value = adjustment->get_value(), page = adjustment->get_page_size();
    double to = value;
    if (start < value || size > page) to = start;
    else if (start + size > value + page) to = start + size - page;
    // The inner maximum keeps the upper limit from falling below the lower one when the content is
    // smaller than the page, as std::clamp requires.
    return std::clamp(to, adjustment->get_lower(), std::max(adjustment->get_lower(), adjustment->get_upper() - page));
}

}  // namespace

void scrollIntoView(Gtk::Widget& view) {
    if (!view.get_mapped()) return;
    // Goes on to the outermost parent, because a widget inside nested scrolled windows may be out
    // of view in more than one of them.
    for (Gtk::Widget* up = view.get_parent(); up; up = up->get_parent()) {
        auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(up);
        if (!scrolled) continue;
        // Only a viewport's content has coordinates that are the scroll positions.
        auto* viewport = dynamic_cast<Gtk::Viewport*>(scrolled->get_child());
        Gtk::Widget* content = viewport ? viewport->get_child() : nullptr;
        if (!content) continue;
        int x = 0, y = 0;
        if (!view.translate_coordinates(*content, 0, 0, x, y)) continue;
        const auto a = view.get_allocation();
        if (auto v = scrolled->get_vadjustment()) v->set_value(scrolledTo(v, y, a.get_height()));
        if (auto h = scrolled->get_hadjustment()) h->set_value(scrolledTo(h, x, a.get_width()));
    }
}

AnchorBinding::AnchorBinding(Gtk::Widget& view, std::string id, std::function<void()> reveal)
    : view_(view), id_(std::move(id)), reveal_(std::move(reveal)) {
    // The key's callbacks refer to the widget and not to this binding, so the widget must be alive
    // whenever the key is used.
    key_ = std::make_shared<FeatureAnchorKey>([&view] { return rectInWindow(view); },
                                              [&view] { scrollIntoView(view); });
    view_.signal_map().connect([this] {
        // Only the first map binds. Hiding the widget keeps the binding, and rectInWindow answers
        // none until it is mapped again.
        if (shown_) return;
        shown_ = true;
        bind();
    });
}

AnchorBinding::~AnchorBinding() {
    if (shown_ && !id_.empty()) FeatureAnchors::instance().unbind(id_, *key_);
}

void AnchorBinding::bind() {
    if (!id_.empty()) FeatureAnchors::instance().bind(id_, key_, reveal_);
}

// The old id is unbound before it is overwritten, since unbinding needs it. Before the first map
// the id is only stored, and an empty id means no binding at all.
void AnchorBinding::setId(std::string id) {
    if (id == id_) return;
    if (shown_ && !id_.empty()) FeatureAnchors::instance().unbind(id_, *key_);
    id_ = std::move(id);
    if (shown_) bind();
}

// The box itself is the anchored widget. As a base it is constructed before binding_, which
// connects to its map signal.
FeatureAnchor::FeatureAnchor(std::string featureId, Gtk::Widget& child) : binding_(*this, std::move(featureId)) {
    pack_start(child, true, true);
}

}  // namespace talvo::ui::widget::editor::feature_search
