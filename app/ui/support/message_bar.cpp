/*
 * Shows one message at a time in a strip that slides up and hides itself after a while. The strip
 * is pushed as a layer once, at construction, and stays there; show and hide only switch the
 * revealer and a flag. A new message replaces the text at once and moves the deadline, and a
 * single timer checks that deadline when it fires.
 */
#include "ui/support/message_bar.hpp"

#include <gtkmm.h>

#include "pyrane/ui/layers/layer_stack.hpp"
#include "ui/support/theme.hpp"

namespace talvo::ui::support {

namespace layers = pyrane::ui::layers;
using pyrane::core::Duration;

struct RevealerMessageBar::Impl {
    Impl(layers::LayerStack& s, pyrane::core::EventLoop& t) : stack(s), timers(t) {
        strip.get_style_context()->add_class("talvo-message-bar");
        auto css = Gtk::CssProvider::create();
        css->load_from_data(".talvo-message-bar { background-color: " + theme::css(theme::messageSurface) +
                            "; border-radius: 6px; padding: 10px 16px; }\n"
                            ".talvo-message-bar label { color: " + theme::css(theme::lightGrey) + "; }\n");
        strip.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // A provider added to a style context styles that widget alone, not its children, so the
        // label needs it as well.
        label.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        label.set_name("message-bar-text");
        label.set_line_wrap(true);
        label.set_max_width_chars(80);
        label.set_xalign(0);
        strip.pack_start(label, true, true);
        strip.set_margin_bottom(16);
        strip.set_margin_start(16);
        strip.set_margin_end(16);
        revealer.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_UP);
        revealer.set_transition_duration(200);
        revealer.set_reveal_child(false);
        revealer.add(strip);
        revealer.set_name("message-bar");
        revealer.show_all();
        layers::LayerOptions options;
        options.dismissible = false;
        options.escapeCloses = false;
        options.barrier = false;
        options.takesKeys = false;
        options.placement = layers::Placement::bottomStrip;
        options.level = layers::level::message;
        layer = stack.push(revealer, options);
    }
    ~Impl() {
        // The callback captures this, so it must not run after the bar is gone. The layer is
        // closed here while the revealer it shows still exists, before the members are destroyed.
        timer.cancel();
        stack.close(layer);
    }

    // One timer at most, however many messages arrive: it runs at the first deadline and, when a
    // newer message moved the deadline, waits again for the rest.
    void arm(Duration delay) {
        armed = true;
        timer = timers.postDelayed(delay, [this] {
            // This timer is spent, so the flag falls first; arm raises it again if time is left.
            armed = false;
            Duration left = deadline - timers.now();
            if (left.count() > 0) return arm(left);
            hide();
        });
    }

    void show(const std::string& text) {
        label.set_text(text);
        deadline = timers.now() + std::chrono::duration_cast<Duration>(shownFor);
        revealer.set_reveal_child(true);
        shown = true;
        // While a timer is pending, moving the deadline is enough. If shownFor were 4 s, messages
        // at 0 s and 3 s would have the timer fire at 4 s, find 3 s left and hide the bar at 7 s.
        if (!armed) arm(deadline - timers.now());
    }

    void hide() {
        timer.cancel();
        // Lets the next show arm a new timer; left set, that message would stay up with nothing to
        // hide it.
        armed = false;
        revealer.set_reveal_child(false);
        shown = false;
    }

    // Borrowed, and used even in the destructor, so the stack must outlive the bar.
    layers::LayerStack& stack;
    pyrane::core::EventLoop& timers;
    Gtk::Revealer revealer;
    Gtk::Box strip{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label label;
    layers::LayerId layer = 0;
    pyrane::core::TimerHandle timer;
    bool armed = false;
    Duration deadline{0};
    bool shown = false;
};

RevealerMessageBar::RevealerMessageBar(layers::LayerStack& layers, pyrane::core::EventLoop& timers)
    : impl_(std::make_unique<Impl>(layers, timers)) {}

RevealerMessageBar::~RevealerMessageBar() = default;

void RevealerMessageBar::show(const std::string& text) { impl_->show(text); }

void RevealerMessageBar::hide() { impl_->hide(); }

std::optional<std::string> RevealerMessageBar::shownText() const {
    // The label keeps its last text after hide, so the flag decides whether there is a message.
    if (!impl_->shown) return std::nullopt;
    return std::string(impl_->label.get_text());
}

Gtk::Widget& RevealerMessageBar::widget() { return impl_->revealer; }

}  // namespace talvo::ui::support
