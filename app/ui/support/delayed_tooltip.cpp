/*
 * Runs a popover from the anchor's pointer events and one timer. Entering the anchor, or calling
 * showFor, arms the timer; when it fires, the popover is attached to the anchor and popped up.
 * Leaving, pressing, unmapping and destruction go through Impl::hide, which stops the timer and
 * detaches the popover. The label text doubles as a switch, since an empty one keeps the popover
 * closed.
 */
#include "ui/support/delayed_tooltip.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <optional>

#include "ui/support/theme.hpp"

namespace talvo::ui::support {

struct DelayedTooltip::Impl {
    Impl(Gtk::Widget& a, std::string text, std::chrono::milliseconds d, pyrane::core::EventLoop& t)
        : anchor(a), delay(d), timers(t) {
        // The popover is tied to its anchor only while it shows: an anchor keeps a plain list of
        // its popovers and reaches each again when it goes, so none may be freed while listed.
        popover.set_modal(false);
        // With transitions off, popdown has no closing animation still running when hide detaches
        // the popover.
        popover.set_transitions_enabled(false);
        popover.set_position(Gtk::POS_BOTTOM);
        popover.set_can_focus(false);
        popover.set_name("delayed-tooltip");
        label.set_text(text);
        label.set_name("delayed-tooltip-text");
        label.set_margin_start(8);
        label.set_margin_end(8);
        label.set_margin_top(4);
        label.set_margin_bottom(4);
        auto css = Gtk::CssProvider::create();
        css->load_from_data("label { font-size: 12px; color: " + theme::css(theme::lightGrey) + "; }");
        label.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        label.show();
        popover.add(label);
        anchor.add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK);
        connections.push_back(anchor.signal_enter_notify_event().connect([this](GdkEventCrossing*) {
            arm();
            return false;
        }));
        connections.push_back(anchor.signal_leave_notify_event().connect([this](GdkEventCrossing*) {
            hide();
            return false;
        }));
        // Connected before the default handler, because a button's own press handler stops the
        // event and a later one would not be reached. Returning false lets the press go on to the
        // control.
        connections.push_back(anchor.signal_button_press_event().connect(
            [this](GdkEventButton*) {
                hide();
                return false;
            },
            false));
        connections.push_back(anchor.signal_unmap().connect([this] { hide(); }));
    }
    // The handlers and the timer capture this, so both are cut off before the members go; hide
    // then takes the popover off the anchor's list.
    ~Impl() {
        timer.cancel();
        for (auto& c : connections) c.disconnect();
        hide();
    }
    void arm() {
        // Arming again restarts the delay: with 400 ms, arming at 0 and at 300 opens at 700.
        timer.cancel();
        timer = timers.postDelayed(delay, [this] {
            // The anchor or the text may have changed during the delay, so both are checked when
            // it ends.
            if (!anchor.get_mapped() || std::string(label.get_text()).empty()) return;
            popover.set_relative_to(anchor);
            if (region) popover.set_pointing_to(*region);
            popover.popup();
        });
    }
    void hide() {
        timer.cancel();
        // No anchor means already detached, so a repeated call stops here.
        if (!popover.get_relative_to()) return;
        popover.popdown();
        popover.hide();
        gtk_popover_set_relative_to(popover.gobj(), nullptr);
    }

    Gtk::Widget& anchor;
    std::chrono::milliseconds delay;
    pyrane::core::EventLoop& timers;
    Gtk::Popover popover;
    Gtk::Label label;
    pyrane::core::TimerHandle timer;
    std::vector<sigc::connection> connections;
    std::optional<Gdk::Rectangle> region;
};

DelayedTooltip::DelayedTooltip(Gtk::Widget& anchor, std::string text, std::chrono::milliseconds delay,
                               pyrane::core::EventLoop& timers)
    : impl_(std::make_unique<Impl>(anchor, std::move(text), delay, timers)) {}

DelayedTooltip::~DelayedTooltip() = default;

void DelayedTooltip::setText(const std::string& text) { impl_->label.set_text(text); }

void DelayedTooltip::showFor(const std::string& text, int x, int y, int width, int height) {
    impl_->hide();
    impl_->label.set_text(text);
    // The box is kept at least one pixel each way: 0 by 20 becomes 1 by 20.
    impl_->region = Gdk::Rectangle(x, y, std::max(width, 1), std::max(height, 1));
    impl_->arm();
}

void DelayedTooltip::hide() {
    impl_->hide();
    // Once a region is set, the cleared text keeps a later enter event from reopening it; without
    // a region the fixed text must survive for the next hover.
    if (impl_->region) impl_->label.set_text("");
}

bool DelayedTooltip::shown() const { return impl_->popover.get_visible(); }

Gtk::Widget& DelayedTooltip::popup() { return impl_->popover; }

}  // namespace talvo::ui::support
