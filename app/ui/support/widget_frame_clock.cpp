/*
 * Ties callbacks to the GDK frame clock of a widget, which exists only while the widget is
 * realised. One-off work queues in `waiting` and runs after a paint; attach() and detach() follow
 * the widget's realise and unrealise signals, and the queue survives between them. Ticks take
 * another path: GTK's own tick callbacks, stopped through a shared flag.
 */
#include "ui/support/widget_frame_clock.hpp"

#include <gtkmm.h>

#include <vector>

namespace talvo::ui::support {

struct WidgetFrameClock::Impl {
    explicit Impl(Gtk::Widget& w) : widget(w) {
        realized = widget.signal_realize().connect([this] { attach(); });
        unrealized = widget.signal_unrealize().connect([this] { detach(); });
        if (widget.get_realized()) attach();
    }
    // The signal handlers hold a bare `this`, so they are disconnected before the members go.
    ~Impl() {
        realized.disconnect();
        unrealized.disconnect();
        detach();
    }

    void attach() {
        // Dropping an earlier clock first keeps a single after-paint handler, so the work is not
        // run twice for one frame.
        detach();
        clock = gtk_widget_get_frame_clock(widget.gobj());
        if (!clock) return;
        // The reference keeps the clock valid until detach() has disconnected from it, even if the
        // widget has let go of it by then.
        g_object_ref(clock);
        painted = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                       static_cast<Impl*>(self)->afterPaint();
                                   }),
                                   this);
        if (!waiting.empty()) requestFrame();
    }
    void detach() {
        if (!clock) return;
        g_signal_handler_disconnect(clock, painted);
        g_object_unref(clock);
        clock = nullptr;
    }
    void requestFrame() {
        // A redraw makes the frame happen even when nothing else changed.
        widget.queue_draw();
        if (clock) gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    }
    void afterPaint() {
        // The queue is emptied before the callbacks run, so one that asks for another frame adds
        // to a fresh queue and waits for the next paint.
        auto due = std::move(waiting);
        waiting.clear();
        for (auto& f : due) pyrane::core::runGuarded(f);
    }

    Gtk::Widget& widget;
    GdkFrameClock* clock = nullptr;
    gulong painted = 0;
    sigc::connection realized, unrealized;
    std::vector<std::function<void()>> waiting;
};

namespace {
struct Ticker {
    FrameClock::TickCallback callback;
    std::shared_ptr<std::atomic<bool>> cancelled;
};
}  // namespace

WidgetFrameClock::WidgetFrameClock(Gtk::Widget& widget) : impl_(std::make_unique<Impl>(widget)) {}
WidgetFrameClock::~WidgetFrameClock() = default;

void WidgetFrameClock::afterNextFrame(std::function<void()> callback) {
    impl_->waiting.push_back(std::move(callback));
    if (impl_->clock) impl_->requestFrame();
}

pyrane::core::TimerHandle WidgetFrameClock::onTick(TickCallback onTick) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // GTK owns the ticker from here and deletes it through the destroy function when the tick
    // callback is removed.
    auto* ticker = new Ticker{std::move(onTick), cancelled};
    gtk_widget_add_tick_callback(
        impl_->widget.gobj(),
        +[](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
            auto* t = static_cast<Ticker*>(data);
            if (t->cancelled->load()) return G_SOURCE_REMOVE;
            auto time = pyrane::core::Duration(gdk_frame_clock_get_frame_time(clock));
            pyrane::core::runGuarded([&] { t->callback(time); });
            // Looked at again because the callback may have cancelled itself; it is then removed
            // at once instead of at the next frame.
            return t->cancelled->load() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        },
        ticker, +[](gpointer data) { delete static_cast<Ticker*>(data); });
    return pyrane::core::TimerHandle(cancelled);
}

}  // namespace talvo::ui::support
