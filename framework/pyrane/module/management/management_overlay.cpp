/*
 * Builds the management shell as two layers: a row holding the rail and the top bar with its page,
 * and a drawer above it. Each allocation of the root compares the window's width with the last one
 * laid out, and layoutFor, run from an idle, picks the rail or the drawer. With the rail shown,
 * the menu button toggles the open flag, whose listener runs animateTo, and that moves
 * setRailWidth to the target over several frames or at once. The drawer's tiles are filled once,
 * in the constructor.
 */
#include "pyrane/module/management/management_overlay.hpp"

#include <algorithm>

#include "pyrane/module/management/management_drawer.hpp"
#include "pyrane/module/management/management_model.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::module::management {

namespace {
std::string caps(const std::string& key) { return util::capitalize(platform::tr(key)); }

// Removes and deletes each child, as tiles are rebuilt and not updated. get_children returns a
// separate vector, so removing inside the loop does not disturb it.
void clear(Gtk::Box& box) {
    for (auto* child : box.get_children()) {
        box.remove(*child);
        delete child;
    }
}

// Without a default settings object, as when there is no display, this answers false and the rail
// jumps to its width.
bool animationsEnabled() {
    auto settings = Gtk::Settings::get_default();
    return settings && settings->property_gtk_enable_animations().get_value();
}
}  // namespace

ManagementOverlay::ManagementOverlay(const core::Context& parent)
    : context_(&parent), open_(std::make_shared<bloc::BooleanCubit>(false)), drawer_("management", ui::BaseDrawer::Edge::start) {
    root_.get_style_context()->add_class("pyrane-management");
    // The shell paints the theme's background under its pages, in light and dark alike.
    auto css = Gtk::CssProvider::create();
    css->load_from_data("box.pyrane-management-row { background-color: @pyrane_background; }");
    row_.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    row_.get_style_context()->add_class("pyrane-management-row");
    row_.get_style_context()->add_class("pyrane-page");
    // Top bar: leading menu, title, the search and more actions.
    topBar_.set_size_request(-1, kTopBarHeight);
    topBar_.set_border_width(4);
    menu_.set_image_from_icon_name("open-menu-symbolic");
    menu_.set_relief(Gtk::RELIEF_NONE);
    menu_.set_name("management-menu");
    menu_.signal_clicked().connect([this] {
        // In drawer mode the button leaves the open flag alone, so a rail shown later comes back
        // at the width that flag asks for.
        if (railShown_)
            open_->toggle();
        else
            drawer_.open(root_.get_allocated_width());
    });
    title_.set_text(caps("management"));
    title_.set_halign(Gtk::ALIGN_START);
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    title_.get_style_context()->add_class("title");
    search_.set_image_from_icon_name("system-search-symbolic");
    search_.set_relief(Gtk::RELIEF_NONE);
    search_.set_tooltip_text(caps("search"));
    more_.set_image(*Gtk::manage(new Gtk::Image("view-more-symbolic", Gtk::ICON_SIZE_BUTTON)));
    more_.set_relief(Gtk::RELIEF_NONE);
    for (auto [key, icon] : {std::pair{"filter", "view-sort-descending-symbolic"}, {"save", "document-save-symbolic"}}) {
        auto* item = Gtk::manage(new Gtk::Button());
        auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
        box->pack_start(*Gtk::manage(new Gtk::Image(icon, Gtk::ICON_SIZE_BUTTON)), false, false);
        box->pack_start(*Gtk::manage(new Gtk::Label(caps(key))), false, false);
        item->add(*box);
        item->set_relief(Gtk::RELIEF_NONE);
        item->set_size_request(-1, 48);
        item->set_name(std::string("management-more-") + key);
        item->signal_clicked().connect([this] { moreMenu_.popdown(); });  // the items do nothing else yet
        moreItems_.pack_start(*item, false, false);
    }
    moreItems_.show_all();
    moreMenu_.add(moreItems_);
    more_.set_popover(moreMenu_);
    topBar_.pack_start(menu_, false, false);
    topBar_.pack_start(title_, true, true);
    topBar_.pack_start(search_, false, false);
    topBar_.pack_start(more_, false, false);
    main_.pack_start(topBar_, false, false);
    main_.pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
    // A page wider than the room beside the rail scrolls sideways under the bar, which keeps its
    // actions in the window.
    pageScroll_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_EXTERNAL);
    pageScroll_.set_shadow_type(Gtk::SHADOW_NONE);
    pageScroll_.add(pageBox_);
    main_.pack_start(pageScroll_, true, true);
    main_.set_hexpand(true);

    // The page's room follows the window, never the other way round: any width down to 1 px.
    mainScroll_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_EXTERNAL);
    mainScroll_.set_shadow_type(Gtk::SHADOW_NONE);
    mainScroll_.add(main_);
    mainScroll_.set_hexpand(true);
    rail_.pack_start(railTiles_, true, true);
    rail_.pack_start(railEdge_, false, false);
    // A show_all on an ancestor skips the rail, which leaves its visibility to layoutFor; that is
    // why layoutFor shows the tiles and the edge itself.
    rail_.set_no_show_all(true);
    row_.pack_start(rail_, false, false);
    row_.pack_start(mainScroll_, true, true);
    root_.add(row_);
    drawer_.box().pack_start(drawerTiles_, false, false);
    root_.add_overlay(drawer_);
    fillDrawer();

    openSubscription_ = open_->listen([this](const bool& open) { animateTo(railTargetWidth(open)); });
    root_.signal_size_allocate().connect([this](Gtk::Allocation&) {
        auto* top = root_.get_toplevel();
        // Outside a window get_toplevel returns the topmost widget instead, hence the check and
        // the fallback to the root's own width.
        int width = top && top->get_is_toplevel() ? top->get_allocated_width() : root_.get_allocated_width();
        // One pending idle serves several allocations because it reads the width again when it
        // runs.
        if (width == lastWidth_ || idle_.connected()) return;
        // Changing what is shown inside an allocation would ask for another one: apply from an idle.
        idle_ = Glib::signal_idle().connect([this] {
            auto* t = root_.get_toplevel();
            layoutFor(t && t->get_is_toplevel() ? t->get_allocated_width() : root_.get_allocated_width());
            return false;
        });
    });
}

ManagementOverlay::~ManagementOverlay() {
    // Both callbacks capture this, so neither may outlive the object.
    idle_.disconnect();
    if (tick_) root_.remove_tick_callback(tick_);
}

// Swaps the page below the top bar. Null only empties the box, and a page already in it stays in
// place without being packed twice.
void ManagementOverlay::setChild(Gtk::Widget* page) {
    // The router deletes the page it takes out.
    for (auto* child : pageBox_.get_children())
        if (child != page) pageBox_.remove(*child);
    if (!page || page->get_parent() == &pageBox_) return;
    page->set_hexpand(true);
    page->set_vexpand(true);
    pageBox_.pack_start(*page, true, true);
    page->show_all();
}

// The width is recorded before the early return, as the allocation handler compares with it and
// setRailWidth caps by it. Further work happens only on the first call or when usesRail changes
// its answer; laidOut_ lets the first narrow layout run although railShown_ is already false.
void ManagementOverlay::layoutFor(int width) {
    lastWidth_ = width;
    bool rail = usesRail(width);
    if (laidOut_ && rail == railShown_) return;
    laidOut_ = true;
    railShown_ = rail;
    if (rail) {
        drawer_.close();
        setRailWidth(railTargetWidth(open_->state()));
        rail_.show();
        railTiles_.show_all();
        railEdge_.show();
    } else {
        rail_.hide();
    }
}

void ManagementOverlay::fillRail(bool opened) {
    railTilesOpened_ = opened;
    clear(railTiles_);
    for (auto* w : ManagementDrawer::children(context_, opened, [this] { maybePop(); }))
        railTiles_.pack_start(*w, false, false);
    railTiles_.show_all();
}

void ManagementOverlay::fillDrawer() {
    clear(drawerTiles_);
    for (auto* w : ManagementDrawer::children(context_, true, [this] { maybePop(); }))
        drawerTiles_.pack_start(*w, false, false);
    drawerTiles_.show_all();
}

// railWidth_ keeps the full value while the size request is capped at the window: width 400 in a
// 300 px window stores 400 and requests 300. The tick callback compares railWidth_ with its
// target, so storing the capped value could keep the animation from ending. Tiles are rebuilt only
// when tilesOpened changes its answer, not on each frame.
void ManagementOverlay::setRailWidth(int width) {
    railWidth_ = width;
    int window = lastWidth_ > 0 ? lastWidth_ : width;
    rail_.set_size_request(std::min(width, std::max(0, window)), -1);
    bool opened = tilesOpened(width);
    if (!railTilesOpened_ || *railTilesOpened_ != opened) fillRail(opened);
}

// Replaces a running animation and starts from the current width, so a toggle halfway reverses
// without a jump.
void ManagementOverlay::animateTo(int target) {
    if (tick_) {
        root_.remove_tick_callback(tick_);
        tick_ = 0;
    }
    if (!railShown_ || !animationsEnabled() || !root_.get_realized()) {
        setRailWidth(target);
        return;
    }
    animationFrom_ = railWidth_;
    animationTo_ = target;
    // A negative start means no frame has come yet; the first frame's time replaces it.
    animationStart_ = -1;
    tick_ = root_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        gint64 now = clock->get_frame_time();
        if (animationStart_ < 0) animationStart_ = now;
        // Frame times are in microseconds: 5,000,000 at the start and 5,100,000 now give 100 ms.
        double elapsed = (now - animationStart_) / 1000.0;
        setRailWidth(railWidthAt(animationFrom_, animationTo_, elapsed));
        if (railWidth_ != animationTo_) return true;
        // Returning false removes the callback, so the id is cleared to keep animateTo and the
        // destructor from removing it again.
        tick_ = 0;
        return false;
    });
}

std::vector<HoverTile*> ManagementOverlay::tiles() {
    std::vector<HoverTile*> out;
    for (auto* w : (railShown_ ? railTiles_ : drawerTiles_).get_children())
        if (auto* t = dynamic_cast<HoverTile*>(w)) out.push_back(t);
    return out;
}

void ManagementOverlay::maybePop() {
    if (drawer_.isOpen()) drawer_.close();
}

}  // namespace pyrane::module::management
