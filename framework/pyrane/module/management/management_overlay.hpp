#pragma once
// The management area's shell: a side drawer on narrow windows, an animated rail on wide ones,
// and a pinned top bar above the current page.
#include <gtkmm.h>

#include <memory>

#include "pyrane/bloc/cubits.hpp"
#include "pyrane/core/provider.hpp"
#include "pyrane/routing/router.hpp"
#include "pyrane/ui/shells.hpp"

namespace pyrane::module::management {

class HoverTile;

class ManagementOverlay : public routing::ShellView {
public:
    explicit ManagementOverlay(const core::Context& parent);
    ~ManagementOverlay() override;
    Gtk::Widget& widget() override { return root_; }
    core::Context& context() override { return context_; }
    void setChild(Gtk::Widget* page) override;

    // Lays the shell out for a window `width` wide (the toplevel's width, read on every allocation).
    void layoutFor(int width);
    bool railShown() const { return railShown_; }
    // The rail's width now (it moves towards 56 or 400 while animating).
    int railWidth() const { return railWidth_; }
    bool railOpen() const { return open_->state(); }
    bloc::BooleanCubit& openFlag() { return *open_; }
    Gtk::Button& menuButton() { return menu_; }
    Gtk::Button& searchButton() { return search_; }
    Gtk::MenuButton& moreButton() { return more_; }
    Gtk::Widget& rail() { return rail_; }
    // The top bar and the page, laid out to the width beside the rail.
    Gtk::Widget& content() { return main_; }
    ui::BaseDrawer& drawer() { return drawer_; }
    // The tiles of the rail or of the drawer, whichever is in use.
    std::vector<HoverTile*> tiles();
    Gtk::Label& title() { return title_; }
    // Closes the side drawer when it is open, else nothing.
    void maybePop();

private:
    void fillRail(bool opened);
    void fillDrawer();
    void animateTo(int target);
    void setRailWidth(int width);

    core::Context context_;
    std::shared_ptr<bloc::BooleanCubit> open_;
    core::Subscription openSubscription_;
    Gtk::Overlay root_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box rail_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box railTiles_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Separator railEdge_{Gtk::ORIENTATION_VERTICAL};
    Gtk::ScrolledWindow mainScroll_;
    Gtk::Box main_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box topBar_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::Button menu_;
    Gtk::Label title_;
    Gtk::Button search_;
    Gtk::MenuButton more_;
    Gtk::Popover moreMenu_;
    Gtk::Box moreItems_{Gtk::ORIENTATION_VERTICAL};
    Gtk::ScrolledWindow pageScroll_;
    Gtk::Box pageBox_{Gtk::ORIENTATION_VERTICAL};
    ui::BaseDrawer drawer_;
    Gtk::Box drawerTiles_{Gtk::ORIENTATION_VERTICAL};
    bool railShown_ = false;
    bool laidOut_ = false;
    int railWidth_ = 56;
    int lastWidth_ = -1;
    std::optional<bool> railTilesOpened_;
    guint tick_ = 0;
    gint64 animationStart_ = 0;
    int animationFrom_ = 56;
    int animationTo_ = 56;
    sigc::connection idle_;
};

}  // namespace pyrane::module::management
