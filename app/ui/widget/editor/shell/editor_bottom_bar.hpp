#pragma once
// The page navigation bar at the bottom of the editor: the word mark, the five pages with their
// sliding indicator, and the project-settings gear.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/overlay.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/cubit.hpp"
#include "ui/support/frame_clock.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/shell/editor_bottom_bar_model.hpp"

namespace pyrane::routing {
class Router;
}
namespace talvo::ui::support {
struct EditorContext;
class DelayedTooltip;
}
namespace talvo::ui::widget::branding {
class AppWordmark;
}

namespace talvo::ui::widget::editor {

class EditorBottomBar;

namespace detail {

// The sliding box behind the items: position, opacity and top line animate towards the active page.
class NavIndicator : public Gtk::DrawingArea {
public:
    explicit NavIndicator(support::FrameClock& clock);
    ~NavIndicator() override;
    // Moves to the row (none hides it); animated unless this is the first placement.
    void moveTo(std::optional<std::size_t> row, double itemWidth, bool animate);
    double x() const { return x_; }
    double opacity() const { return opacity_; }
    std::uint32_t line() const { return line_; }
    double itemWidth() const { return itemWidth_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    support::FrameClock& clock_;
    pyrane::core::TimerHandle animation_;
    double x_ = 0, opacity_ = 0, itemWidth_ = kNavItemRegularWidth;
    std::uint32_t line_ = 0;
};

// One page of the bar.
class NavItem : public Gtk::DrawingArea {
public:
    NavItem(EditorBottomBar& bar, std::size_t row, support::FrameClock& clock, pyrane::core::EventLoop& timers);
    ~NavItem() override;
    void setActive(bool active, bool animate);
    void setCompact(bool compact, double width, double height);
    bool active() const { return active_; }
    bool hovered() const { return hovered_; }
    double iconScale() const { return iconScale_; }
    double hoverLine() const { return hoverLine_; }
    std::string label() const;
    // The tooltip the compact item shows after hovering (empty while none shows).
    std::string shownTooltip() const;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_realize() override;
    bool on_enter_notify_event(GdkEventCrossing* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;

private:
    void animateHover();

    EditorBottomBar& bar_;
    std::size_t row_;
    support::FrameClock& clock_;
    pyrane::core::EventLoop& timers_;
    Glib::RefPtr<Gtk::GestureMultiPress> tap_;
    std::unique_ptr<support::DelayedTooltip> tooltip_;
    pyrane::core::TimerHandle grow_, hover_;
    bool active_ = false, hovered_ = false, compact_ = false;
    double iconScale_ = 1, hoverLine_ = 0;
};

// The strip of items over their indicator.
class PageNav : public Gtk::Overlay {
public:
    PageNav(EditorBottomBar& bar, support::FrameClock& clock, pyrane::core::EventLoop& timers);
    void show(std::optional<std::size_t> row, bool animate);
    void setCompact(bool compact, double itemWidth, double height);
    NavIndicator& indicator() { return indicator_; }
    NavItem& item(std::size_t row) { return *items_[row]; }

private:
    NavIndicator indicator_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
    std::array<std::unique_ptr<NavItem>, kNavPages> items_;
    std::optional<std::size_t> active_;
    double itemWidth_ = kNavItemRegularWidth;
};

// The right-hand half: the project-settings gear at its end.
class Info : public Gtk::Box {
public:
    explicit Info(EditorBottomBar& bar);
    Gtk::Button& gear() { return gear_; }

private:
    Gtk::Button gear_;
    Gtk::DrawingArea icon_;
};

}  // namespace detail

class EditorBottomBar : public Gtk::Box {
public:
    // `clock` drives the animations; the bar follows the router's location. The gear opens the
    // project settings through the context's dialog hook.
    EditorBottomBar(support::EditorContext& context, support::FrameClock& clock);
    EditorBottomBar(pyrane::routing::Router* router, pyrane::core::EventLoop& timers, support::FrameClock& clock,
                    std::function<void()> openProjectSettings);
    ~EditorBottomBar() override;

    // A tap on a page.
    void navigate(std::size_t row);
    // The gear.
    void openProjectSettings();

    std::optional<std::size_t> activeRow() const { return active_; }
    const BottomBarMetrics& metrics() const { return metrics_; }
    detail::PageNav& pageNav() { return nav_; }
    detail::Info& info() { return info_; }

protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    void follow(const std::string& location, bool animate);
    void applyMetrics(double width);

    pyrane::routing::Router* router_;
    std::function<void()> openProjectSettings_;
    branding::AppWordmark* wordmark_;
    detail::PageNav nav_;
    detail::Info info_;
    BottomBarMetrics metrics_;
    std::optional<std::size_t> active_;
    pyrane::core::Subscription routeChanges_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::widget::editor
