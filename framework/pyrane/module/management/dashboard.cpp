/*
 * Builds the dashboard and statistics pages and drives the pie chart's hover animation. Pointer
 * events are handed to the chart model, and when it reports a change, the section touched before
 * is remembered and progress runs from 0 to 1 on the widget's frame clock. Each draw paints the
 * state between the old and the new section from those two values.
 */
#include "pyrane/module/management/dashboard.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pyrane/module/management/dashboard_paint.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/style/theme.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::module::management {

namespace {
void pageTitle(Gtk::Label& label, const std::string& key) {
    // Pango counts size in 1024ths of a point, so 18432 is 18 pt. The translated text is escaped
    // because a "&" or "<" in it would break the markup.
    label.set_markup("<span size='18432' weight='bold'>" +
                     Glib::Markup::escape_text(util::capitalize(platform::tr(key))) + "</span>");
    label.set_halign(Gtk::ALIGN_START);
    label.set_ellipsize(Pango::ELLIPSIZE_END);
    label.set_margin_start(16);
    label.set_margin_top(12);
    label.set_margin_bottom(12);
}
}  // namespace

DashboardItemFrame::DashboardItemFrame(Gtk::Widget& content) {
    const auto& theme = ui::currentTheme();
    auto css = Gtk::CssProvider::create();
    // Doubled braces are fmt's escape for literal CSS braces; the single pairs take the three
    // colours.
    css->load_from_data(fmt::format(
        ".pyrane-dashboard-item {{ background-color: {}; border: 1px solid {}; border-radius: 24px; padding: 16px;"
        " box-shadow: 0 0 8px 4px {}; margin: 12px; }}",
        cssColour(theme.card), cssColour(theme.primary), cssColour(theme.highlight)));
    get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    get_style_context()->add_class("pyrane-dashboard-item");
    set_halign(Gtk::ALIGN_START);
    set_valign(Gtk::ALIGN_START);
    add(content);
}

BasicPieChart::BasicPieChart() {
    set_size_request(kPieSide, kPieSide);
    set_name("management-pie");
    // A drawing area does not receive these pointer events by default; without the mask the
    // handlers below would not run.
    add_events(Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::LEAVE_NOTIFY_MASK);
}

BasicPieChart::~BasicPieChart() {
    // The callback captures this, so it must not outlive the chart; tick_ is nonzero only while
    // one is registered.
    if (tick_) remove_tick_callback(tick_);
}

bool BasicPieChart::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintPieChart(cr, chart_, get_allocated_width() / 2.0, get_allocated_height() / 2.0, previous_, progress_);
    return true;
}

// Expects chart_ to hold the new section already. Without animations, or before the widget is
// realized, progress goes straight to 1 and a single redraw shows the end state.
void BasicPieChart::animateFrom(int previous) {
    previous_ = previous;
    auto settings = Gtk::Settings::get_default();
    bool animate = settings && settings->property_gtk_enable_animations().get_value() && get_realized();
    progress_ = animate ? 0 : 1;
    // A negative start makes the next tick take its own frame time as the beginning, which also
    // restarts an animation that is still running.
    animationStart_ = -1;
    queue_draw();
    // A running callback is reused, since a second one would overwrite the id needed to remove the
    // first.
    if (!animate || tick_) return;
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        gint64 now = clock->get_frame_time();
        if (animationStart_ < 0) animationStart_ = now;
        // Frame time is in microseconds, so 50000 after the start is 50 ms, which is then divided
        // by the duration; min stops a late frame from overshooting.
        progress_ = std::min(1.0, (now - animationStart_) / 1000.0 / kPieAnimationMs);
        queue_draw();
        if (progress_ < 1) return true;
        // Returning false removes the callback, so the id is cleared with it; otherwise the next
        // animation would not register one.
        tick_ = 0;
        return false;
    });
}

void BasicPieChart::touchAt(double x, double y) {
    int before = chart_.touched();
    // The model measures from the chart's centre: in a 200 px wide area, x = 150 becomes 50. The
    // old section is read first because touch replaces it.
    if (chart_.touch(x - get_allocated_width() / 2.0, y - get_allocated_height() / 2.0)) animateFrom(before);
}

bool BasicPieChart::on_motion_notify_event(GdkEventMotion* event) {
    touchAt(event->x, event->y);
    return true;
}

bool BasicPieChart::on_button_press_event(GdkEventButton* event) {
    touchAt(event->x, event->y);
    return true;
}

bool BasicPieChart::on_button_release_event(GdkEventButton* event) {
    // A click keeps the section under the pointer touched, as hovering does.
    touchAt(event->x, event->y);
    return true;
}

bool BasicPieChart::on_leave_notify_event(GdkEventCrossing*) {
    int before = chart_.touched();
    if (chart_.release()) animateFrom(before);
    return false;
}

DashboardView::DashboardView(const core::Context& parent) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(&parent) {
    set_name("management-dashboard");
    pageTitle(title_, "dashboard");
    pack_start(title_, false, false);
    column_.set_border_width(16);
    // The managed frame belongs to column_, but pie_ is a member; column_ is declared later and so
    // is destroyed first.
    column_.pack_start(*Gtk::manage(new DashboardItemFrame(pie_)), false, false);
    pack_start(column_, true, true);
}

StatisticsView::StatisticsView(const core::Context& parent) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(&parent) {
    set_name("management-statistics");
    pageTitle(title_, "statistics");
    pack_start(title_, false, false);
}

}  // namespace pyrane::module::management
