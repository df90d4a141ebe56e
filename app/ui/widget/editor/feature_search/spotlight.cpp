#include "ui/widget/editor/feature_search/spotlight.hpp"

#include <glibmm/main.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/gesturemultipress.h>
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
        // Capture phase on the toplevel: it sees every press before any control does, and since it
        // never claims the sequence the press goes on to the control under the pointer.
        press_ = Gtk::GestureMultiPress::create(window);
        press_->set_button(0);
        press_->set_propagation_phase(Gtk::PHASE_CAPTURE);
        press_->signal_pressed().connect([this, alive = life_.watch()](int, double, double) {
            if (alive) finish();
        });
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
            auto ring = pulseRingBounds(layout().target);
            int x = static_cast<int>(std::floor(ring.x)), y = static_cast<int>(std::floor(ring.y));
            queue_draw_area(x, y, static_cast<int>(std::ceil(ring.right())) - x, static_cast<int>(std::ceil(ring.bottom())) - y);
        });
    }

    // Going with its overlay: the layer is being torn down already, so only the finish is left to do.
    ~Spotlight() override { finish(false); }

    void finish(bool leaveOverlay = true) {
        if (finished_) return;
        finished_ = true;
        --g_shown;
        timer_.cancel();
        pulse_.cancel();
        life_.end();
        // The gesture is in the middle of its own handling when a press ends the spotlight: it is
        // let go only after that event, and till then its handler does nothing.
        if (auto gesture = std::move(press_)) timers_.post([gesture] { gesture->set_propagation_phase(Gtk::PHASE_NONE); });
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
        paintSpotlightOverlay(cr, get_allocated_width(), get_allocated_height(), layout(), t_,
                              {request_.label, request_.trail, request_.hint});
        return true;
    }

    // The request is in window coordinates; the layer may sit anywhere in the window.
    SpotlightLayout layout() {
        Rect rect = request_.rect;
        if (auto* top = get_toplevel()) {
            int ox = 0, oy = 0;
            if (top->translate_coordinates(*this, 0, 0, ox, oy)) rect.x += ox, rect.y += oy;
        }
        return spotlightLayout(rect, get_allocated_width(), get_allocated_height());
    }

private:
    pyrane::core::EventLoop& timers_;
    std::unique_ptr<support::WidgetFrameClock> ownClock_;
    SpotlightRequest request_;
    pyrane::core::Completer<> done_;
    Glib::RefPtr<Gtk::GestureMultiPress> press_;
    support::LifeToken life_;
    pyrane::core::TimerHandle timer_, pulse_;
    std::optional<pyrane::core::Duration> start_;
    double t_ = 0;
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
