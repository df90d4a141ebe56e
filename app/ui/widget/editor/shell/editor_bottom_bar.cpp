/*
 * Builds the bottom navigation bar and keeps it in step with the router. A tap merely asks the
 * router to go to a page; the resulting location comes back through follow, which finds the active
 * row and hands it to PageNav::show for the items and the indicator. Width takes another path:
 * on_size_allocate notices that the compact threshold was crossed and schedules applyMetrics,
 * which resizes the strip. Animations write the current values into the widgets' fields and queue
 * a redraw, so a new one can start from wherever the last one stopped.
 */
#include "ui/widget/editor/shell/editor_bottom_bar.hpp"

#include <gdkmm/cursor.h>
#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>

#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/router.hpp"
#include "ui/support/delayed_tooltip.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/support/tween.hpp"
#include "ui/widget/branding/app_wordmark.hpp"
#include "ui/widget/editor/shell/editor_bottom_bar_paint.hpp"

namespace talvo::ui::widget::editor {

namespace theme = support::theme;
using std::chrono::milliseconds;

namespace {
constexpr double kIconSize = 20;
constexpr double kCompactIconSize = 18;
constexpr double kLabelPx = 11;
constexpr std::uint32_t kHoverBackground = 0x0FFFFFFF;

std::string labelOf(std::size_t row) { return pyrane::platform::tr(navSpecs()[row].labelKey); }
}  // namespace

namespace detail {

NavIndicator::NavIndicator(support::FrameClock& clock) : clock_(clock) {}

// The running animation's callback captures this, so it must be stopped before the fields go.
NavIndicator::~NavIndicator() { animation_.cancel(); }

// Stops the running move first, so two animations never write the same fields, then sets the
// target at once or glides to it.
void NavIndicator::moveTo(std::optional<std::size_t> row, double itemWidth, bool animate) {
    animation_.cancel();
    double toX = navIndicatorOffset(row, itemWidth);
    double toOpacity = navIndicatorOpacity(row);
    // Into "none" the box fades where it stands, its line keeping its colour as it goes.
    std::uint32_t toLine = row ? navIndicatorLine(row) : line_ & 0x00FFFFFFu;
    // The offset for "none" is 0, which would send the fading box sliding to the first page.
    if (!row) toX = x_;
    if (!animate) {
        x_ = toX, opacity_ = toOpacity, line_ = toLine, itemWidth_ = itemWidth;
        queue_draw();
        return;
    }
    // Starting from the current values lets an interrupted move carry on without a jump.
    double fromX = x_, fromOpacity = opacity_;
    std::uint32_t fromLine = line_;
    // An invisible box may still hold the place of an earlier page, so it starts at its target and
    // the line begins as the target colour with zero alpha.
    if (opacity_ == 0) fromX = toX, fromLine = toLine & 0x00FFFFFFu;  // appearing: fade in at its place
    itemWidth_ = itemWidth;
    support::Tween tween{0, 1, milliseconds(kNavIndicatorMs), support::Curve::easeOutQuart};
    // p is the eased progress from 0 to 1. Between rows 1 and 3 at width 74, p = 0.5 puts the box
    // at 74 + (222 - 74) × 0.5 = 148.
    animation_ = support::animate(clock_, tween, [this, fromX, toX, fromOpacity, toOpacity, fromLine, toLine](double p) {
        x_ = fromX + (toX - fromX) * p;
        opacity_ = fromOpacity + (toOpacity - fromOpacity) * p;
        line_ = support::mixArgb(fromLine, toLine, p);
        queue_draw();
    });
}

bool NavIndicator::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->save();
    cr->translate(x_, 0);
    paintNavIndicator(cr, itemWidth_, get_allocated_height(), opacity_, line_);
    cr->restore();
    return true;
}

NavItem::NavItem(EditorBottomBar& bar, std::size_t row, support::FrameClock& clock, pyrane::core::EventLoop& timers)
    : bar_(bar), row_(row), clock_(clock), timers_(timers) {
    add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    // The widget name uses the route's last segment, so "/editor/media" gives "nav-media".
    set_name(std::string("nav-") + std::string(navSpecs()[row].route.substr(navSpecs()[row].route.rfind('/') + 1)));
    tap_ = Gtk::GestureMultiPress::create(*this);
    tap_->set_button(GDK_BUTTON_PRIMARY);
    tap_->signal_released().connect([this](int, double x, double y) {
        // A press that is dragged off the item before release does not navigate. The item is not
        // marked active here; that waits for the route change.
        if (x >= 0 && y >= 0 && x < get_allocated_width() && y < get_allocated_height()) bar_.navigate(row_);
    });
}

// Both callbacks write to this item, so neither may outlive it.
NavItem::~NavItem() {
    grow_.cancel();
    hover_.cancel();
}

std::string NavItem::label() const { return labelOf(row_); }

std::string NavItem::shownTooltip() const { return tooltip_ && tooltip_->shown() ? label() : std::string(); }

// Takes the size from the bar's metrics. An existing tooltip is kept when the mode stays compact,
// and leaving compact mode destroys it.
void NavItem::setCompact(bool compact, double width, double height) {
    compact_ = compact;
    set_size_request(static_cast<int>(width), static_cast<int>(height));
    // Only the compact bar, which has no labels, names its pages in a tooltip.
    if (!compact) tooltip_.reset();
    else if (!tooltip_) tooltip_ = std::make_unique<support::DelayedTooltip>(*this, label(), milliseconds(kNavTooltipMs), timers_);
    queue_draw();
}

void NavItem::setActive(bool active, bool animate) {
    // A repeated state returns before the cancel below, so an icon that is still growing is left
    // to finish.
    if (active == active_) return;
    active_ = active;
    grow_.cancel();
    double from = iconScale_, to = active ? kNavActiveIconScale : 1.0;
    if (!animate) {
        iconScale_ = to;
    } else {
        support::Tween tween{from, to, milliseconds(kNavIconGrowMs), support::Curve::easeOut};
        grow_ = support::animate(clock_, tween, [this](double v) {
            iconScale_ = v;
            queue_draw();
        });
    }
    // The hover line depends on the active state too: it fades out when a hovered page becomes
    // active and returns when that page is left under the pointer. This fade runs even when
    // animate is false.
    animateHover();
    queue_draw();
}

// Retargets the line from its present strength, so a quick enter and leave reverses smoothly. The
// active page has no hover line, as the indicator draws its own there.
void NavItem::animateHover() {
    hover_.cancel();
    double to = hovered_ && !active_ ? kNavHoverLineAlpha : 0.0;
    support::Tween tween{hoverLine_, to, milliseconds(kNavHoverMs), support::Curve::easeOut};
    hover_ = support::animate(clock_, tween, [this](double v) {
        hoverLine_ = v;
        queue_draw();
    });
}

void NavItem::on_realize() {
    Gtk::DrawingArea::on_realize();
    // The window exists only after the base class has realized the widget, so the cursor cannot be
    // set earlier.
    get_window()->set_cursor(Gdk::Cursor::create(get_display(), Gdk::HAND2));
}

bool NavItem::on_enter_notify_event(GdkEventCrossing* event) {
    hovered_ = true;
    animateHover();
    queue_draw();
    return Gtk::DrawingArea::on_enter_notify_event(event);
}

bool NavItem::on_leave_notify_event(GdkEventCrossing* event) {
    hovered_ = false;
    animateHover();
    queue_draw();
    return Gtk::DrawingArea::on_leave_notify_event(event);
}

bool NavItem::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const auto& spec = navSpecs()[row_];
    double w = get_allocated_width(), h = get_allocated_height();
    if (hovered_ && !active_) {
        cr->rectangle(0, 0, w, h);
        support::setSource(cr, kHoverBackground);
        cr->fill();
    }
    paintNavHoverLine(cr, w, spec.accent, hoverLine_);

    std::uint32_t text = hovered_ || active_ ? theme::lightGrey : theme::grey;
    double icon = (compact_ ? kCompactIconSize : kIconSize) * iconScale_;
    double labelH = compact_ ? 0 : kLabelPx + 4;
    // Icon and label are centred as one block. A regular active icon is 20 × 1.1 = 22 high with 15
    // for the label, so in 56 px it starts at (56 - 22 - 15) / 2 = 9.5.
    double iconY = (h - icon - labelH) / 2;
    if (active_ && spec.gradientIcon) {
        cr->save();
        cr->translate((w - icon) / 2, iconY);
        paintGradientGlyph(cr, support::iconFontFamily, support::iconText(spec.icon), icon, icon, icon);
        cr->restore();
    } else {
        // The accent marks the active page; hovering merely brightens the grey.
        support::paintIcon(cr, spec.icon, icon, active_ ? spec.accent : text, (w - icon) / 2, iconY);
    }
    if (!compact_) {
        auto layout = create_pango_layout(label());
        Pango::FontDescription font;
        font.set_family("Sans");
        font.set_absolute_size(kLabelPx * PANGO_SCALE);
        font.set_weight(active_ ? Pango::WEIGHT_BOLD : Pango::WEIGHT_NORMAL);
        layout->set_font_description(font);
        // Leaves 2 px free on each side, so a 74 px item gives the label 70 px before it is cut
        // with an ellipsis.
        layout->set_width(static_cast<int>((w - 4) * PANGO_SCALE));
        layout->set_ellipsize(Pango::ELLIPSIZE_END);
        layout->set_alignment(Pango::ALIGN_CENTER);
        int lw = 0, lh = 0;
        layout->get_pixel_size(lw, lh);
        // The last term centres the text in its 15 px line: a layout 13 px high moves down by 1.
        cr->move_to(2, iconY + kIconSize + 4 + (kLabelPx + 4 - lh) / 2);
        support::setSource(cr, text);
        layout->show_in_cairo_context(cr);
    }
    return true;
}

// The bar is still being constructed when this runs, so the items just store the reference and
// call it no earlier than a tap.
PageNav::PageNav(EditorBottomBar& bar, support::FrameClock& clock, pyrane::core::EventLoop& timers)
    : indicator_(clock) {
    set_name("page-nav");
    // The overlay's main child lies at the bottom, which puts the indicator behind the row of
    // items added below.
    add(indicator_);
    for (std::size_t i = 0; i < kNavPages; ++i) {
        items_[i] = std::make_unique<NavItem>(bar, i, clock, timers);
        row_.pack_start(*items_[i], false, false);
    }
    add_overlay(row_);
}

void PageNav::setCompact(bool compact, double itemWidth, double height) {
    itemWidth_ = itemWidth;
    set_size_request(static_cast<int>(itemWidth * kNavPages), static_cast<int>(height));
    for (auto& item : items_) item->setCompact(compact, itemWidth, height);
    // The offset depends on the item width: row 3 rests at 144 in the compact bar and at 222 in
    // the regular one. The box jumps there, because the items themselves have just changed size.
    indicator_.moveTo(active_, itemWidth, false);
}

// Remembers the row so that setCompact can place the indicator again later.
void PageNav::show(std::optional<std::size_t> row, bool animate) {
    active_ = row;
    // An empty row equals no index, so "none" deactivates all the items.
    for (std::size_t i = 0; i < kNavPages; ++i) items_[i]->setActive(row == i, animate);
    indicator_.moveTo(row, itemWidth_, animate);
}

Info::Info(EditorBottomBar& bar) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
    set_name("bar-info");
    gear_.set_name("project-settings");
    gear_.set_relief(Gtk::RELIEF_NONE);
    gear_.set_focus_on_click(false);
    gear_.set_tooltip_text(pyrane::platform::tr("project_settings"));
    gear_.set_valign(Gtk::ALIGN_CENTER);
    icon_.set_size_request(20, 20);
    icon_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        // The colour is read from the button's state at each draw, so hovering beside the glyph
        // brightens it too. An 18 px glyph at (1, 1) leaves a 1 px margin in the 20 px square.
        support::paintIcon(cr, nav_icons::settings, 18, gear_.get_state_flags() & Gtk::STATE_FLAG_PRELIGHT
                                                             ? theme::lightGrey
                                                             : theme::grey,
                           1, 1);
        return true;
    });
    gear_.add(icon_);
    gear_.signal_clicked().connect([&bar] { bar.openProjectSettings(); });
    pack_end(gear_, false, false, 8);
}

}  // namespace detail

// The callback keeps a reference to the context, which must therefore outlive the bar. Without a
// dialog hook the gear does nothing.
EditorBottomBar::EditorBottomBar(support::EditorContext& context, support::FrameClock& clock)
    : EditorBottomBar(context.router, context.timers, clock, [&context] {
          if (context.hooks.showProjectSettingsDialog) auto showing = context.hooks.showProjectSettingsDialog(context);
      }) {}

EditorBottomBar::EditorBottomBar(pyrane::routing::Router* router, pyrane::core::EventLoop& timers,
                                 support::FrameClock& clock, std::function<void()> openProjectSettings)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      router_(router),
      openProjectSettings_(std::move(openProjectSettings)),
      wordmark_(Gtk::manage(new branding::AppWordmark(kBottomBarWordmarkSize))),
      nav_(*this, clock, timers),
      info_(*this) {
    set_name("editor-bottom-bar");
    auto css = Gtk::CssProvider::create();
    // The hairline along the top is an inset shadow: drawn under the items, and no part of the height.
    css->load_from_data("box#editor-bottom-bar { background-color: " + theme::css(theme::panel) +
                        "; box-shadow: inset 0 1px 0 0 " + theme::css(theme::border) + "; }");
    get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    wordmark_->set_halign(Gtk::ALIGN_FILL);
    // The word mark is a managed widget, so the box it is packed into owns it and the destructor
    // leaves it alone.
    wordmark_->set_margin_start(12);
    wordmark_->setFitted(true);
    pack_start(*wordmark_, true, true);
    pack_start(nav_, false, false);
    pack_start(info_, true, true);
    // The threshold itself counts as regular, so the bar starts in that mode until its first
    // allocation tells the real width.
    applyMetrics(kBottomBarCompactBelow);
    if (router_) {
        // The first placement is not animated. A null router is allowed and leaves the bar without
        // an active page.
        follow(router_->location(), false);
        routeChanges_ = router_->listen([this, alive = life_.watch()](const std::string& location) {
            if (alive) follow(location, true);
        });
    }
}

EditorBottomBar::~EditorBottomBar() {
    // Ending the token first makes pending idle calls and late route callbacks see that the bar is
    // gone.
    life_.end();
    routeChanges_.cancel();
}

// A missing router or a row past the last page is ignored.
void EditorBottomBar::navigate(std::size_t row) {
    if (router_ && row < kNavPages) router_->go(std::string(navSpecs()[row].route));
}

void EditorBottomBar::openProjectSettings() {
    if (openProjectSettings_) openProjectSettings_();
}

void EditorBottomBar::follow(const std::string& location, bool animate) {
    std::string path;
    std::map<std::string, std::string> query;
    pyrane::routing::parseLocation(location, path, query);
    // Just the path takes part in the match, so a query does not affect the highlight. A path
    // outside the table hides the indicator.
    active_ = activeNavRow(path);
    nav_.show(active_, animate);
}

void EditorBottomBar::applyMetrics(double width) {
    metrics_ = bottomBarMetrics(width);
    // A width of -1 leaves the width unforced; the height alone is fixed by the mode.
    set_size_request(-1, static_cast<int>(metrics_.height));
    nav_.setCompact(metrics_.compact, metrics_.itemWidth, metrics_.height);
}

void EditorBottomBar::on_size_allocate(Gtk::Allocation& allocation) {
    // Placed again by hand after the box's own pass: the word mark and the info part take exactly half
    // of the free width each, whatever their natural widths, so the page strip stays centred.
    Gtk::Box::on_size_allocate(allocation);
    int x = allocation.get_x(), y = allocation.get_y();
    int w = allocation.get_width(), h = allocation.get_height();
    int strip = static_cast<int>(metrics_.stripWidth);
    // Whole pixels: at width 1001 with a 370 px strip, side is 631 / 2 = 315 and the right part
    // takes the remaining 316. If the strip is wider than the bar, side stays at 0.
    int side = std::max(0, (w - strip) / 2);
    metrics_.sideWidth = metrics_.stripLeft = side;
    Gtk::Allocation left(x, y, side, h), middle(x + side, y, strip, h), right(x + side + strip, y,
                                                                           std::max(0, w - side - strip), h);
    wordmark_->size_allocate(left);
    nav_.size_allocate(middle);
    info_.size_allocate(right);
    // Nothing is scheduled unless the mode changes, for example at 959 while still regular, so
    // ordinary resizing does not ask for new sizes.
    if ((w < kBottomBarCompactBelow) == metrics_.compact) return;
    // The new sizes are asked for once this allocation has finished.
    Glib::signal_idle().connect_once([this, alive = life_.watch()] {
        // The width is read again here, so several allocations before the idle call settle on the
        // latest one.
        if (alive) applyMetrics(get_allocated_width());
    });
}

}  // namespace talvo::ui::widget::editor
