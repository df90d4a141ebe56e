#pragma once
// The shells around the pages: the progress layer, the informant, and the framework pages' frame
// with its navigation bar and side drawer.
#include <gtkmm.h>

#include <memory>
#include <optional>

#include "pyrane/bloc/cubits.hpp"
#include "pyrane/core/provider.hpp"
#include "pyrane/routing/router.hpp"

namespace pyrane::ui {

// A progress layer any page can raise over the page of its shell.
class LoadingOverlay : public routing::ShellView {
public:
    explicit LoadingOverlay(const core::Context& parent);
    Gtk::Widget& widget() override { return overlay_; }
    core::Context& context() override { return context_; }
    void setChild(Gtk::Widget* page) override;
    // Shows (true) or hides (false) the layer of the nearest LoadingOverlay above `context`.
    static void change(const core::Context& context, bool shown);
    // The dimmed layer (shown while the state is true).
    Gtk::Widget& layer() { return layer_; }

private:
    core::Context context_;
    std::shared_ptr<bloc::LoadingCubit> cubit_ = std::make_shared<bloc::LoadingCubit>();
    Gtk::Overlay overlay_;
    Gtk::Box holder_;
    Gtk::EventBox layer_;
    Gtk::Spinner spinner_;
    core::Subscription subscription_;
};

// Shows its page unchanged.
class Informant : public routing::ShellView {
public:
    explicit Informant(const core::Context& parent) : context_(&parent) {}
    Gtk::Widget& widget() override { return box_; }
    core::Context& context() override { return context_; }
    void setChild(Gtk::Widget* page) override;

private:
    core::Context context_;
    Gtk::Box box_;
};

// A shell with no frame of its own (module shells until their frames exist).
class PlainShell : public routing::ShellView {
public:
    explicit PlainShell(const core::Context& parent, const char* styleClass = nullptr);
    Gtk::Widget& widget() override { return box_; }
    core::Context& context() override { return context_; }
    void setChild(Gtk::Widget* page) override;

private:
    core::Context context_;
    Gtk::Box box_;
};

// Width of a side drawer: the given width, else 85 % of the screen width but at most 450.
double baseDrawerWidth(double screenWidth, std::optional<double> given = std::nullopt);

// The navigation bar's two groups sit at both ends above 800 logical pixels, centred otherwise.
bool navBarSpread(double windowWidth);

// The framework's side-drawer frame: a header (the title and a close button) above the child
// list, sliding in from one edge of the overlay it is put in.
class BaseDrawer : public Gtk::Revealer {
public:
    enum class Edge { start, end };
    BaseDrawer(const std::string& titleKey, Edge edge);
    // The frame's column: the header first, then whatever the owner adds.
    Gtk::Box& box() { return box_; }
    // Opens it as wide as baseDrawerWidth allows for an overlay `hostWidth` wide.
    void open(int hostWidth);
    void close() { set_reveal_child(false); }
    bool isOpen() const { return get_reveal_child(); }
    Gtk::Button& closeButton() { return close_; }

private:
    Gtk::Box box_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button close_;
};

class DrawerControl {
public:
    virtual ~DrawerControl() = default;
    virtual void openDrawer() = 0;
    virtual void closeDrawer() = 0;
    virtual bool drawerOpen() const = 0;
};

// The frame of the framework pages: navigation bar above the page, drawer from the trailing edge.
class AppOverlay : public routing::ShellView, public DrawerControl {
public:
    explicit AppOverlay(const core::Context& parent, std::string location);
    Gtk::Widget& widget() override { return overlay_; }
    core::Context& context() override { return context_; }
    void setChild(Gtk::Widget* page) override;
    void update(const routing::RouteState& state) override;

    void openDrawer() override;
    void closeDrawer() override;
    bool drawerOpen() const override;
    Gtk::Widget& drawer() { return drawer_.box(); }
    Gtk::Widget& navBar() { return navBar_; }
    // The back button (shown on every page except "/").
    Gtk::Button& backButton() { return back_; }

private:
    void buildNavBar();
    void buildDrawer();
    void layoutNavBar(int width);

    core::Context context_;
    std::string location_;
    Gtk::Overlay overlay_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    // One row that wraps: the second group goes under the first when both do not fit.
    Gtk::FlowBox navBar_;
    Gtk::Box group1_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Box group2_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Button back_;
    Gtk::Separator divider_;
    Gtk::ScrolledWindow body_;
    Gtk::Box bodyBox_{Gtk::ORIENTATION_VERTICAL};
    BaseDrawer drawer_{"menu", BaseDrawer::Edge::end};
    std::shared_ptr<bloc::BooleanCubit> submitting_ = std::make_shared<bloc::BooleanCubit>(false);
};

}  // namespace pyrane::ui
