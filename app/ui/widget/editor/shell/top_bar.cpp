/*
 * Builds the editor's title strip and turns its clicks into menu commands, window operations and
 * window moves. TopBar fills a left group and a right group, and TopBarSlots places them with the
 * title between, asking TopBarLayout for positions at each allocation. Menu titles and window
 * buttons are HoverAction widgets; a title click reaches openMenu, which builds a fresh pop-up
 * from TopBarCommands and sends the chosen item back to it. Project and maximise notifications
 * update the title and the maximise button while the bar lives.
 */
#include "ui/widget/editor/shell/top_bar.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>

#include "bloc/editor/active_project_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/delayed_tooltip.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/theme.hpp"
#include "ui/support/window_manager.hpp"
#include "ui/widget/branding/app_wordmark.hpp"
#include "ui/widget/editor/shell/account_button.hpp"
#include "ui/widget/editor/feature_search/feature_anchors.hpp"

namespace talvo::ui::widget::editor {

using pyrane::platform::tr;
namespace theme = support::theme;

namespace {

constexpr int kWindowButtonWidth = 40;
constexpr std::uint32_t kButtonHover = 0xFF3A3A42;

// The menus' look, once per screen: item heights, label size, the dim grey of disabled items.
void styleMenusOnce() {
    // A function-local static runs its initialiser once, so later bars add no second provider. The
    // screen keeps its own reference to the provider, which lets the local one go. The rules match
    // only menus carrying the class that openMenu adds.
    static const bool styled = [] {
        auto css = Gtk::CssProvider::create();
        css->load_from_data(
            "menu.talvo-top-menu { background-color: " + theme::css(theme::dialogSurface) +
            "; padding: 4px 0; border: 1px solid " + theme::css(theme::border) + "; }\n"
            "menu.talvo-top-menu menuitem { min-height: 36px; padding: 0 16px 0 12px; }\n"
            "menu.talvo-top-menu menuitem:hover { background-color: rgba(255, 255, 255, 0.08); }\n"
            "menu.talvo-top-menu menuitem label { color: " + theme::css(theme::lightGrey) + "; font-size: 12px; }\n"
            "menu.talvo-top-menu menuitem:disabled label { color: " + theme::css(theme::darkGrey) + "; }\n"
            "menu.talvo-top-menu separator { margin: 4px 0; min-height: 1px; background-color: " +
            theme::css(theme::border) + "; }");
        Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return true;
    }();
    (void)styled;
}

// The icon font's family must go along on each restyle, since setTextLook replaces the whole
// attribute list; without it the glyph would fall back to the label's ordinary font.
void setIconLook(Gtk::Label& label, char32_t glyph, int size, std::uint32_t argb) {
    label.set_text(support::iconText(glyph));
    detail::setTextLook(label, size, argb, support::iconFontFamily);
}

void sizeText(Gtk::Label& label, int px, std::uint32_t argb) { detail::setTextLook(label, px, argb); }

}  // namespace

namespace detail {

void CappedLabel::get_preferred_width_vfunc(int& minimum, int& natural) const {
    Gtk::Label::get_preferred_width_vfunc(minimum, natural);
    // The cap applies to the natural width first; the minimum is then lowered to it if needed,
    // because GTK expects a minimum no larger than the natural width. With a cap of 200, a 350 px
    // text reports 200.
    natural = std::min(natural, cap_);
    minimum = std::min(minimum, natural);
}

void setTextLook(Gtk::Label& label, int px, std::uint32_t argb, const char* family) {
    // The list is built from nothing and replaces the label's previous one, so size and colour are
    // set on each call and a family left out is dropped. Pango colours have 16 bits per channel,
    // hence the factor 65535; the alpha of argb is not carried over.
    Pango::AttrList attributes;
    if (family) {
        auto face = Pango::Attribute::create_attr_family(family);
        attributes.insert(face);
    }
    auto size = Pango::Attribute::create_attr_size_absolute(px * PANGO_SCALE);
    attributes.insert(size);
    const auto c = theme::rgba(argb);
    auto colour = Pango::Attribute::create_attr_foreground(guint16(c.red * 65535), guint16(c.green * 65535),
                                                          guint16(c.blue * 65535));
    attributes.insert(colour);
    label.set_attributes(attributes);
}

HoverAction::HoverAction(std::function<void()> onTap) : HoverAction(std::move(onTap), Look{}) {}

HoverAction::HoverAction(std::function<void()> onTap, Look look) : onTap_(std::move(onTap)), look_(look) {
    set_relief(Gtk::RELIEF_NONE);
    set_can_focus(false);
    get_style_context()->add_class("talvo-hover-action");
    css_ = Gtk::CssProvider::create();
    // The provider is attached to this button's own style context, so reloading it in restyle
    // changes neither other buttons nor the children inside this one.
    get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    restyle();
}

void HoverAction::restyle() {
    // The whole sheet is loaded again for each change, as loading replaces the provider's earlier
    // contents. A paddingX of 8 gives "padding: 0 8px", and the background is either the hover
    // colour or transparent.
    css_->load_from_data("button.talvo-hover-action { min-height: 0; min-width: 0; padding: 0 " +
                         std::to_string(look_.paddingX) + "px; border: none; box-shadow: none; border-radius: " +
                         std::to_string(look_.radius) + "px; background-image: none; background-color: " +
                         (hovered_ ? theme::css(look_.hoverBackground) : std::string("transparent")) + "; }");
}

void HoverAction::on_clicked() {
    Gtk::Button::on_clicked();
    if (onTap_) onTap_();
}

void HoverAction::on_realize() {
    Gtk::Button::on_realize();
    // The cursor belongs to a GDK window, which exists only once the button is realized, so it
    // cannot be set in the constructor.
    if (auto window = get_event_window()) window->set_cursor(Gdk::Cursor::create(get_display(), "pointer"));
}

bool HoverAction::on_enter_notify_event(GdkEventCrossing* event) {
    // The flag changes before restyle, which reads it, and before onHover, so a callback that asks
    // hovered() gets the new value.
    hovered_ = true;
    restyle();
    if (onHover) onHover(true);
    return Gtk::Button::on_enter_notify_event(event);
}

bool HoverAction::on_leave_notify_event(GdkEventCrossing* event) {
    hovered_ = false;
    restyle();
    if (onHover) onHover(false);
    return Gtk::Button::on_leave_notify_event(event);
}

TopBarSlots::TopBarSlots(Gtk::Widget& left, Gtk::Widget& title, Gtk::Widget& right)
    : left_(left), title_(title), right_(right) {
    set_has_window(false);
    put(left_, 0, 0);
    put(title_, 0, 0);
    put(right_, 0, 0);
}

void TopBarSlots::get_preferred_width_vfunc(int& minimum, int& natural) const {
    int min = 0, l = 0, t = 0, r = 0;
    left_.get_preferred_width(min, l);
    title_.get_preferred_width(min, t);
    right_.get_preferred_width(min, r);
    // A zero minimum lets the window shrink below the content's width; TopBarLayout then decides
    // what gives way. The natural width still counts all three slots and the gap on both sides of
    // the title.
    minimum = 0;
    natural = l + t + r + 2 * int(TopBarLayout::kTitleGap);
}

void TopBarSlots::get_preferred_height_vfunc(int& minimum, int& natural) const {
    // One pixel less than the bar, which matches the border line that TopBar::on_draw paints along
    // the bottom.
    minimum = natural = kTopBarHeight - 1;
}

void TopBarSlots::on_size_allocate(Gtk::Allocation& allocation) {
    set_allocation(allocation);
    int min = 0, l = 0, t = 0, r = 0;
    // Only the natural widths matter here, and the minimums are discarded. They are measured again
    // on each allocation, so a changed title or account button is placed by its present size.
    left_.get_preferred_width(min, l);
    title_.get_preferred_width(min, t);
    right_.get_preferred_width(min, r);
    places_ = TopBarLayout::place(allocation.get_width(), l, t, r);
    const int h = allocation.get_height();
    auto put = [&](Gtk::Widget& child, const SlotPlace& p) {
        int minH = 0, natH = 0;
        // The width passed on is at least 1 even for a collapsed slot. The child gets its wanted
        // height, cut to the strip's, and is centred: in a strip 31 px high, a child wanting 26
        // gets 26 and starts 2 px down, since (31 - 26) / 2 is integer division.
        child.get_preferred_height_for_width(std::max(1, int(p.width)), minH, natH);
        const int height = std::min(h, std::max(minH, natH));
        Gtk::Allocation a(allocation.get_x() + int(std::lround(p.x)), allocation.get_y() + (h - height) / 2,
                          int(std::lround(p.width)), height);
        child.size_allocate(a);
        // A slot squeezed below one pixel is hidden from drawing and input instead of spilling
        // over its neighbour. It is only child-visibility, so the slot returns by itself at the
        // next allocation that gives it room.
        child.set_child_visible(p.width >= 1);
    };
    put(left_, places_.left);
    put(title_, places_.title);
    put(right_, places_.right);
}

}  // namespace detail

TopBar::TopBar(support::EditorContext& context, TopBarActions actions)
    : context_(context), commands_(context.holders, std::move(actions)) {
    set_name("top-bar");
    // Without a visible window the event box has no background of its own, so on_draw paints the
    // strip on the parent's window. Presses still arrive through an input-only window, which is
    // why the press mask is added.
    set_visible_window(false);
    add_events(Gdk::BUTTON_PRESS_MASK);
    set_size_request(-1, kTopBarHeight);
    styleMenusOnce();
    buildLeft();

    title_.set_name("top-bar-title");
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    title_.set_single_line_mode(true);
    title_.set_xalign(0.5);
    sizeText(title_, 13, theme::lightGrey);
    auto& active = context_.holders.activeProject();
    title_.set_text(projectTitle(active.state()));
    // The subscription is kept in a member because its lifetime bounds that of the callback, which
    // uses this bar. The title's text is also set once before it, from the current state.
    project_ = active.listen([this](const bloc::editor::ActiveProject& p) {
        title_.set_text(projectTitle(p));
        // A new title usually has another width, so the slots have to be measured and placed
        // again.
        queue_resize();
    });

    buildRight();
    // The slots keep references to these three widgets, which are members declared before slots_
    // and therefore outlive it on destruction.
    slots_ = std::make_unique<detail::TopBarSlots>(leftClip_, title_, right_);
    add(*slots_);
    show_all();
}

TopBar::~TopBar() {
    *alive_ = false;
    if (menu_) menu_->popdown();
    // The pop-ups go while the titles they are attached to still exist.
    menu_.reset();
    retired_.reset();
    // Each binding was made on a title button and its callback uses this bar, so the bindings go
    // while both are still there.
    anchors_.clear();
}

void TopBar::buildLeft() {
    // The left group scrolls when the bar is too narrow for it.
    leftClip_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
    leftClip_.set_shadow_type(Gtk::SHADOW_NONE);
    // Passes the content's full width on as the natural width, which TopBarSlots reads as the
    // width the left group wants. Without it the scrolled window would ask for little and the
    // menus would be cut even in a wide bar.
    leftClip_.set_propagate_natural_width(true);
    leftClip_.set_propagate_natural_height(true);
    leftClip_.set_name("top-bar-left");
    // Any wheel scrolls the strip sideways: it has no other direction.
    leftClip_.add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
    leftClip_.signal_scroll_event().connect([this](GdkEventScroll* e) {
        double delta = 0;
        switch (e->direction) {
            case GDK_SCROLL_UP:
            case GDK_SCROLL_LEFT: delta = -1; break;
            case GDK_SCROLL_DOWN:
            case GDK_SCROLL_RIGHT: delta = 1; break;
            // Smooth events carry fractional amounts on both axes; adding them lets a vertical
            // wheel and a sideways touchpad gesture both move the strip.
            case GDK_SCROLL_SMOOTH: delta = e->delta_x + e->delta_y; break;
        }
        auto h = leftClip_.get_hadjustment();
        // The furthest position is the content's end less one page, but never below the lower
        // bound, so the clamp's limits stay in order when everything fits. With lower 0, upper 500
        // and page 300 the top is 200: from 180, one step down asks for 220 and stops at 200.
        const double top = std::max(h->get_lower(), h->get_upper() - h->get_page_size());
        h->set_value(std::clamp(h->get_value() + delta * 40, h->get_lower(), top));
        // The handler is connected ahead of the scrolled window's own, and returning true stops
        // the event there, so one wheel step is not applied twice.
        return true;
    }, false);
    left_.set_margin_start(12);
    left_.set_valign(Gtk::ALIGN_CENTER);
    logo_.set_name("top-bar-logo");
    logo_.set_size_request(20, 20);
    logo_.set_valign(Gtk::ALIGN_CENTER);
    left_.pack_start(logo_, false, false);
    auto* mark = Gtk::manage(new branding::AppWordmark(14));
    mark->set_margin_start(8);
    mark->set_valign(Gtk::ALIGN_CENTER);
    left_.pack_start(*mark, false, false);
    auto* gap = Gtk::manage(new Gtk::Box());
    gap->set_size_request(16, -1);
    left_.pack_start(*gap, false, false);
    for (TopMenu menu : kTopMenus) {
        auto* label = Gtk::manage(new Gtk::Label());
        label->set_text(tr(menuLabelKey(menu)));
        sizeText(*label, 13, theme::grey);
        auto* button = Gtk::manage(new detail::HoverAction([this, menu] { openMenu(menu); }, {.paddingX = 8}));
        button->set_name(std::string("top-bar-") + menuAnchorId(menu));
        button->set_size_request(-1, 26);
        button->set_valign(Gtk::ALIGN_CENTER);
        button->add(*label);
        // The label is a child of this button, so the captured pointer is valid whenever the
        // button reports a hover.
        button->onHover = [label](bool hovered) { sizeText(*label, 13, hovered ? theme::white : theme::grey); };
        left_.pack_start(*button, false, false);
        // Titles are stored in the order of kTopMenus and menuTitle looks them up by the enum's
        // value, so the two orders must agree; otherwise a menu would open under another title.
        menuTitles_.push_back(button);
        std::weak_ptr<bool> alive = alive_;
        anchors_.push_back(std::make_unique<feature_search::AnchorBinding>(*button, menuAnchorId(menu), [this, alive, menu, button] {
            // A title that is not on screen cannot anchor a pop-up, so a request from search is
            // ignored until the button is mapped.
            if (!alive.expired() && button->get_mapped()) openMenu(menu);
        }));
    }
    leftClip_.add(left_);
    // The strip's viewport lays windows of its own over the bar's input window, and the brand's
    // drawing areas ask for no presses: a press on them or between the titles would go past the bar
    // to the top-level window. The viewport takes it, so it reaches the bar's move handling.
    if (auto* viewport = leftClip_.get_child()) viewport->add_events(Gdk::BUTTON_PRESS_MASK);
}

void TopBar::buildRight() {
    right_.set_name("top-bar-right");
    search_.set_name("top-bar-search");
    right_.pack_start(search_, false, false);
    // The sign-in and account callbacks are read from commands_, which took over the actions in
    // the constructor's initialiser list.
    account_ = std::make_unique<AccountButton>(context_, commands_.actions().showSignIn, commands_.actions().showAccount);
    account_->set_margin_start(8);
    account_->set_margin_end(8);
    account_->set_valign(Gtk::ALIGN_CENTER);
    right_.pack_start(*account_, false, false);

    auto& wm = context_.windowManager;
    auto button = [&](const char* name, char32_t glyph, int size, const char* tip, std::uint32_t hover,
                      std::function<void()> tap, Gtk::Label** iconOut) {
        auto* b = Gtk::manage(new detail::HoverAction(std::move(tap), {.hoverBackground = hover, .radius = 0}));
        b->set_name(name);
        // The button ends one pixel above the bar's bottom edge, so its hover colour does not
        // cover the border line.
        b->set_size_request(kWindowButtonWidth, kTopBarHeight - 1);
        auto* icon = Gtk::manage(new Gtk::Label());
        setIconLook(*icon, glyph, size, theme::grey);
        b->add(*icon);
        if (iconOut) *iconOut = icon;
        tooltips_.push_back(std::make_unique<support::DelayedTooltip>(*b, tr(tip), support::tooltipDelay::windowButton,
                                                                      context_.timers));
        right_.pack_start(*b, false, false);
        return b;
    };
    minimise_ = button("top-bar-minimise", support::icons::windowMinimize, 16, "window_minimize", kButtonHover,
                       [&wm] { wm.minimise(); }, nullptr);
    maximise_ = button("top-bar-maximise", support::icons::windowMaximize, 14, "window_maximize", kButtonHover,
                       [&wm] {
                           if (wm.isMaximised()) wm.unmaximise();
                           else wm.maximise();
                       },
                       &maximiseIcon_);
    // Has to be read right after the maximise button is made: the helper appends a tooltip per
    // button, and the close button's would be the last one from then on.
    maximiseTip_ = tooltips_.back().get();
    Gtk::Label* closeIcon = nullptr;
    // The editor's close handling asks about unsaved work; the window is never closed directly.
    close_ = button("top-bar-close", support::icons::close, 16, "window_close", kCloseHover, [&wm] { wm.requestClose(); },
                    &closeIcon);
    close_->onHover = [closeIcon](bool hovered) {
        setIconLook(*closeIcon, support::icons::close, 16, hovered ? theme::white : theme::grey);
    };
    maximised_ = wm.isMaximised();
    // showMaximised needs both maximiseIcon_ and maximiseTip_, so the first call comes after the
    // maximise button has been built.
    showMaximised(maximised_);
    std::weak_ptr<bool> alive = alive_;
    maximisedEvents_ = wm.onMaximisedChanged([this, alive](bool on) {
        if (!alive.expired()) showMaximised(on);
    });
    // Asked again once shown: the window may have been maximised before the bar existed.
    signal_map().connect([this] { showMaximised(context_.windowManager.isMaximised()); });
}

void TopBar::showMaximised(bool maximised) {
    maximised_ = maximised;
    // The restore glyph is drawn at 12 px and the maximise glyph at 14, so glyph and size change
    // together.
    setIconLook(*maximiseIcon_, maximised ? support::icons::windowRestore : support::icons::windowMaximize,
                maximised ? 12 : 14, theme::grey);
    maximiseTip_->setText(tr(maximised ? "window_restore" : "window_maximize"));
}

Gtk::Widget& TopBar::menuTitle(TopMenu menu) {
    return *menuTitles_.at(std::size_t(menu));
}

void TopBar::openMenu(TopMenu which) {
    auto& anchor = menuTitle(which);
    if (menu_) menu_->popdown();
    auto menu = std::make_unique<Gtk::Menu>();
    menu->set_name(std::string("top-menu-") + menuLabelKey(which));
    menu->get_style_context()->add_class("talvo-top-menu");
    // The items are read anew at each opening, so their enabled state is that of this moment and
    // does not follow changes while the menu is open.
    for (const MenuItemView& item : commands_.itemsOf(which)) {
        if (item.divider) {
            menu->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
            continue;
        }
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
        auto* icon = Gtk::manage(new Gtk::Label());
        setIconLook(*icon, item.icon, 15, item.enabled ? theme::lightGrey : theme::darkGrey);
        row->pack_start(*icon, false, false);
        // Plain text: a label never reads an underscore as a mnemonic.
        auto* label = Gtk::manage(new Gtk::Label());
        label->set_text(tr(item.labelKey));
        label->set_xalign(0);
        row->pack_start(*label, true, true);
        auto* entry = Gtk::manage(new Gtk::MenuItem());
        entry->set_name("top-menu-" + item.labelKey);
        // Rows without an anchor id, such as adding media or exporting, go in directly; the others
        // are wrapped so that the feature search can find them.
        if (item.anchorId.empty()) entry->add(*row);
        else entry->add(*Gtk::manage(new feature_search::FeatureAnchor(item.anchorId, *row)));
        entry->set_sensitive(item.enabled);
        // The menu has closed by the time an item is activated: the action runs after it.
        entry->signal_activate().connect([this, command = item.command] { commands_.run(command); });
        menu->append(*entry);
    }
    menu->show_all();
    menu->attach_to_widget(anchor);
    // The click that opened it, or (opened by search) a stand-in on the seat's pointer.
    GdkEvent* trigger = gtk_get_current_event();
    if (!trigger && anchor.get_window()) {
        trigger = gdk_event_new(GDK_BUTTON_RELEASE);
        // The extra reference balances gdk_event_free below, which releases the window held by the
        // event.
        trigger->button.window = GDK_WINDOW(g_object_ref(anchor.get_window()->gobj()));
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.button = 1;
        if (auto seat = anchor.get_display()->get_default_seat())
            gdk_event_set_device(trigger, seat->get_pointer()->gobj());
    }
    // The title's bottom-left corner meets the menu's top-left corner, so the menu drops down
    // directly beneath its title.
    gtk_menu_popup_at_widget(menu->gobj(), anchor.gobj(), GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    // Both sources give an event owned here: gtk_get_current_event returns a copy, and
    // gdk_event_new allocates one.
    if (trigger) gdk_event_free(trigger);
    // The previous pop-up is kept one opening longer: its own item may be what is running.
    retired_ = std::move(menu_);
    menu_ = std::move(menu);
}

bool TopBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double w = get_allocated_width(), h = get_allocated_height();
    auto fill = [&](std::uint32_t argb, double y, double height) {
        const auto c = theme::rgba(argb);
        cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
        cr->rectangle(0, y, w, height);
        cr->fill();
    };
    // The panel colour covers all but the last pixel row, which the border takes: at a height of
    // 32, rows 0 to 30 and row 31. Both are painted before the base class draws the children, so
    // the widgets end up on top.
    fill(theme::panel, 0, h - 1);
    fill(theme::border, h - 1, 1);
    return Gtk::EventBox::on_draw(cr);
}

bool TopBar::on_button_press_event(GdkEventButton* event) {
    // A press that no control took moves the window.
    if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
        // Root coordinates and the event's time are what a window manager needs to take over the
        // drag. The second press of a double click also arrives as GDK_2BUTTON_PRESS, which fails
        // the type test and goes to the base class.
        context_.windowManager.beginMoveDrag(1, int(event->x_root), int(event->y_root), event->time);
        return true;
    }
    return Gtk::EventBox::on_button_press_event(event);
}

}  // namespace talvo::ui::widget::editor
