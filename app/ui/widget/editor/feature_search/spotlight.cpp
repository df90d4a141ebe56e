#include "ui/widget/editor/feature_search/spotlight.hpp"

#include <glibmm/main.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/menu.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cmath>
#include <optional>

#include <sigc++/adaptors/track_obj.h>

#include "ui/support/editor_context.hpp"
#include "ui/support/life_token.hpp"
#include "ui/support/widget_frame_clock.hpp"
#include "ui/widget/editor/feature_search/spotlight_paint.hpp"

namespace talvo::ui::widget::editor::feature_search {

namespace {

int g_shown = 0;

using std::chrono::milliseconds;

Rect screenRect(GdkWindow* window) {
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    return {double(x), double(y), double(gdk_window_get_width(window)), double(gdk_window_get_height(window))};
}

// A shown menu of `window` whose pop-up lies over the point (window coordinates): a window of its
// own, stacked above everything the window's layers draw.
Gtk::Menu* menuOver(Gtk::Window& window, double x, double y) {
    if (!window.get_window()) return nullptr;
    const Rect own = screenRect(window.get_window()->gobj());
    for (Gtk::Window* top : Gtk::Window::list_toplevels()) {
        auto* menu = dynamic_cast<Gtk::Menu*>(top->get_child());
        if (!menu || !top->get_mapped() || !top->get_window()) continue;
        GtkWidget* attach = gtk_menu_get_attach_widget(menu->gobj());
        if (!attach || gtk_widget_get_toplevel(attach) != GTK_WIDGET(window.gobj())) continue;
        const Rect popup = screenRect(top->get_window()->gobj());
        const double px = own.x + x, py = own.y + y;
        if (px >= popup.x && px < popup.right() && py >= popup.y && py < popup.bottom()) return menu;
    }
    return nullptr;
}

// The window a menu draws its items in (the toolkit scrolls them in one of its own), clipped by its
// parent: the menu less its border and padding.
GdkWindow* itemsWindow(Gtk::Menu& menu) {
    for (Gtk::Widget* item : menu.get_children())
        if (GdkWindow* bin = gtk_widget_get_window(item->gobj())) return bin;
    return nullptr;
}

// The layer's drawing. Its finish runs once, whichever of press, timer or teardown comes first.
class Spotlight : public Gtk::DrawingArea {
public:
    Spotlight(Gtk::Window& window, pyrane::core::EventLoop& timers, support::FrameClock* clock,
              SpotlightRequest request, pyrane::core::Completer<> done)
        : timers_(timers), request_(std::move(request)), done_(std::move(done)) {
        if (!clock) {
            ownClock_ = std::make_unique<support::WidgetFrameClock>(*this);
            clock = ownClock_.get();
        }
        ++g_shown;
        set_name("feature-spotlight");
        set_can_focus(false);
        press_ = watchPresses(window);
        timer_ = timers_.postDelayed(milliseconds(kSpotlightDisplayMs), [this] { finish(); });
        pulse_ = clock->onTick([this](pyrane::core::Duration frame) {
            if (!start_) start_ = frame;
            auto elapsed = (frame - *start_).count() % std::chrono::duration_cast<pyrane::core::Duration>(
                                                            milliseconds(kSpotlightPulseMs))
                                                            .count();
            t_ = static_cast<double>(elapsed) / static_cast<double>(kSpotlightPulseMs * 1000);
            // Only the ring moves: the dimmed window and the bubble stay as drawn, and a full
            // repaint would redraw the whole window beneath the layer every frame.
            if (!drawn_) return queue_draw();
            const auto l = layout();
            queueDrawAround(*this, l.target);
            if (menu_) queueDrawAround(*menu_, inMenu(l.target));
        });
        if (auto* menu = menuOver(window, request_.rect.centerX(), request_.rect.centerY())) holdMenu(*menu);
    }

    // Going with its overlay: the layer is being torn down already, so only the finish is left to do.
    ~Spotlight() override { finish(false); }

    void finish(bool leaveOverlay = true) {
        if (finished_) return;
        finished_ = true;
        --g_shown;
        timer_.cancel();
        pulse_.cancel();
        releaseMenu();
        life_.end();
        letGo(std::move(press_));
        if (auto* overlay = leaveOverlay ? dynamic_cast<Gtk::Overlay*>(get_parent()) : nullptr) {
            // Drawn empty at once, but not hidden inside the press: a window vanishing under the pointer
            // makes the toolkit send crossings that would cancel the press on the control beneath.
            queue_draw();
            // Removing the layer frees it, so it leaves its overlay once this call has returned; the
            // slot is dropped if either goes first.
            Glib::signal_idle().connect_once(
                sigc::track_obj([overlay, this] { static_cast<Gtk::Container*>(overlay)->remove(*this); }, *overlay, *this));
        }
        done_.complete();
    }


protected:
    void on_realize() override {
        Gtk::DrawingArea::on_realize();
        // Pass-through of the overlay is not enough for a child with its own window: the window
        // itself takes no pointer input at all.
        auto* region = cairo_region_create();
        gdk_window_input_shape_combine_region(get_window()->gobj(), region, 0, 0);
        cairo_region_destroy(region);
        gdk_window_set_pass_through(get_window()->gobj(), TRUE);
    }

    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        if (finished_) return true;
        drawn_ = true;
        const BubbleTexts texts{request_.label, request_.trail, request_.hint};
        bubbleHeight_ = bubbleBoxHeight(cr, texts);
        paintSpotlightOverlay(cr, get_allocated_width(), get_allocated_height(), layout(), t_, texts);
        return true;
    }

    // The request is in window coordinates; the layer may sit anywhere in the window.
    SpotlightLayout layout() {
        Rect rect = request_.rect;
        if (auto* top = get_toplevel()) {
            int ox = 0, oy = 0;
            if (top->translate_coordinates(*this, 0, 0, ox, oy)) rect.x += ox, rect.y += oy;
        }
        const double w = get_allocated_width(), h = get_allocated_height();
        GdkWindow* items = menu_ ? itemsWindow(*menu_) : nullptr;
        GdkWindow* popup = menu_ && menu_->get_toplevel()->get_window() ? menu_->get_toplevel()->get_window()->gobj() : nullptr;
        if (!items || !popup || !get_window()) return spotlightLayout(rect, w, h);
        // The pop-up draws its items in a window clipped by its parent, inside its border and padding;
        // never above the pop-up's own window.
        GdkWindow* clip = gdk_window_get_parent(items);
        if (!clip || gdk_window_get_toplevel(clip) != gdk_window_get_toplevel(items)) clip = items;
        const Rect layer = screenRect(get_window()->gobj());
        const auto local = [&](Rect r) { return Rect{r.x - layer.x, r.y - layer.y, r.width, r.height}; };
        return spotlightLayoutBeside(rect, local(screenRect(popup)), local(screenRect(clip)), w, h, bubbleHeight_);
    }

private:
    // Capture phase on a toplevel: it sees every press before any control does, and since it never
    // claims the sequence the press goes on to the control under the pointer.
    Glib::RefPtr<Gtk::GestureMultiPress> watchPresses(Gtk::Window& top) {
        auto press = Gtk::GestureMultiPress::create(top);
        press->set_button(0);
        press->set_propagation_phase(Gtk::PHASE_CAPTURE);
        press->signal_pressed().connect([this, alive = life_.watch()](int, double, double) {
            if (alive) finish();
        });
        return press;
    }

    // A gesture is in the middle of its own handling when its press ends the spotlight: it is let go
    // only after that event, and till then its handler does nothing. Its window is kept till then.
    void letGo(Glib::RefPtr<Gtk::GestureMultiPress> gesture) {
        if (!gesture) return;
        GtkWidget* top = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture->gobj()));
        if (top) g_object_ref(top);
        timers_.post([gesture, top] {
            gesture->set_propagation_phase(Gtk::PHASE_NONE);
            if (top) g_object_unref(top);
        });
    }

    static void queueDrawAround(Gtk::Widget& widget, const Rect& target) {
        auto ring = pulseRingBounds(target);
        int x = static_cast<int>(std::floor(ring.x)), y = static_cast<int>(std::floor(ring.y));
        widget.queue_draw_area(x, y, static_cast<int>(std::ceil(ring.right())) - x,
                               static_cast<int>(std::ceil(ring.bottom())) - y);
    }

    // A rectangle of the layer in the menu's own coordinates.
    Rect inMenu(Rect r) {
        if (!menu_ || !menu_->get_window() || !get_window()) return r;
        const Rect layer = screenRect(get_window()->gobj()), menu = screenRect(menu_->get_window()->gobj());
        return {r.x + layer.x - menu.x, r.y + layer.y - menu.y, r.width, r.height};
    }

    // The control is inside a menu's pop-up, which covers this layer: the ring is drawn on the menu
    // itself, over its items, for as long as it is shown.
    void holdMenu(Gtk::Menu& menu) {
        menu_ = &menu;
        menuDraw_ = menu.signal_draw().connect(
            [this](const Cairo::RefPtr<Cairo::Context>& cr) {
                // The menu draws once for each of its windows; the ring goes with the items, over them.
                GdkWindow* items = menu_ ? itemsWindow(*menu_) : nullptr;
                if (!finished_ && items && gtk_cairo_should_draw_window(cr->cobj(), items))
                    paintSpotlightRing(cr, inMenu(layout().target), t_);
                return false;
            },
            true);
        // A press on the pop-up is a press in the window too: it uses the item and ends the spotlight.
        if (auto* popup = dynamic_cast<Gtk::Window*>(menu.get_toplevel())) menuPress_ = watchPresses(*popup);
        menuUnmap_ = menu.signal_unmap().connect([this] {
            releaseMenu();
            queue_draw();
        });
        menu.queue_draw();
    }

    void releaseMenu() {
        if (!menu_) return;
        menuDraw_.disconnect();
        menuUnmap_.disconnect();
        letGo(std::move(menuPress_));
        menu_->queue_draw();
        menu_ = nullptr;
    }

    pyrane::core::EventLoop& timers_;
    std::unique_ptr<support::WidgetFrameClock> ownClock_;
    SpotlightRequest request_;
    pyrane::core::Completer<> done_;
    Glib::RefPtr<Gtk::GestureMultiPress> press_, menuPress_;
    support::LifeToken life_;
    pyrane::core::TimerHandle timer_, pulse_;
    std::optional<pyrane::core::Duration> start_;
    double t_ = 0;
    double bubbleHeight_ = kSpotlightBubbleRoom;
    Gtk::Menu* menu_ = nullptr;
    sigc::connection menuDraw_, menuUnmap_;
    bool drawn_ = false;
    bool finished_ = false;
};

}  // namespace

int spotlightsShown() { return g_shown; }

pyrane::core::Task<> showFeatureSpotlight(support::EditorContext& context, std::string hint, Rect rect,
                                          std::string label, std::string trail) {
    return showFeatureSpotlight(context.topLayer, context.window, context.timers, nullptr,
                                {std::move(hint), rect, std::move(label), std::move(trail)});
}

pyrane::core::Task<> showFeatureSpotlight(Gtk::Overlay* layer, Gtk::Window* window, pyrane::core::EventLoop& timers,
                                          support::FrameClock* clock, SpotlightRequest request) {
    pyrane::core::Completer<> done;
    auto task = done.task();
    if (!layer || !window) {
        done.complete();
        return task;
    }
    auto* spotlight = Gtk::manage(new Spotlight(*window, timers, clock, std::move(request), std::move(done)));
    layer->add_overlay(*spotlight);
    layer->set_overlay_pass_through(*spotlight, true);
    spotlight->show();
    return task;
}

}  // namespace talvo::ui::widget::editor::feature_search
