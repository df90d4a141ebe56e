#pragma once
// The dashboard page with its framed pie chart, and the statistics page.
#include <gtkmm.h>

#include "pyrane/core/provider.hpp"
#include "pyrane/module/management/management_model.hpp"

namespace pyrane::module::management {

// A card-coloured box with rounded corners, a primary-coloured border and a soft highlight
// shadow around its content.
class DashboardItemFrame : public Gtk::EventBox {
public:
    explicit DashboardItemFrame(Gtk::Widget& content);
};

// The four fixed sections; the one under the pointer grows.
class BasicPieChart : public Gtk::DrawingArea {
public:
    BasicPieChart();
    ~BasicPieChart() override;
    const PieChartModel& chart() const { return chart_; }
    int touched() const { return chart_.touched(); }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;

private:
    void touchAt(double x, double y);
    // Moves the rings from the previous touched section to the new one.
    void animateFrom(int previous);
    PieChartModel chart_{dashboardSections()};
    int previous_ = -1;
    double progress_ = 1;
    gint64 animationStart_ = -1;
    guint tick_ = 0;
};

class DashboardView : public Gtk::Box {
public:
    explicit DashboardView(const core::Context& parent);
    BasicPieChart& pie() { return pie_; }
    Gtk::Label& title() { return title_; }

private:
    core::Context context_;
    Gtk::Label title_;
    BasicPieChart pie_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 16};
};

// A titled page of its own inside the shell; it has no figures to show yet.
class StatisticsView : public Gtk::Box {
public:
    explicit StatisticsView(const core::Context& parent);
    Gtk::Label& title() { return title_; }

private:
    core::Context context_;
    Gtk::Label title_;
};

}  // namespace pyrane::module::management
