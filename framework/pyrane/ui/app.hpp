#pragma once
// The root view: the router's pages inside the app's overlay, and the F12 full-screen key.
#include <gtkmm.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pyrane/core/provider.hpp"
#include "pyrane/routing/router.hpp"
#include "pyrane/ui/feedback.hpp"
#include "pyrane/ui/layers/layer_stack.hpp"

namespace pyrane::ui {

// Shows the router's current location: its shells (kept while they stay the same) and its page.
class RouterView : public Gtk::Box {
public:
    RouterView(const core::Context& parent, std::shared_ptr<routing::Router> router, routing::PageBuilder errorPage);
    ~RouterView() override;
    // Rebuilds for the current location; with `all`, every shell is built anew.
    void rebuild(bool all = false);
    // The page widget shown now, and the shell views around it (outermost first).
    Gtk::Widget* page() const { return page_; }
    std::vector<routing::ShellView*> shells() const;

private:
    struct LiveShell {
        const routing::ShellRoute* route;
        std::unique_ptr<routing::ShellView> view;
    };
    void dropShellsFrom(std::size_t index);
    void place(Gtk::Widget* page);

    const core::Context* parent_;
    std::shared_ptr<routing::Router> router_;
    routing::PageBuilder errorPage_;
    std::vector<LiveShell> shells_;
    Gtk::Widget* page_ = nullptr;
    core::Subscription subscription_;
};

// Decides on the F12 full-screen key. GTK 3 key events carry no repeat flag, so held keys are tracked.
class FullScreenKey {
public:
    // Answers whether the event is handled; a handled press is a request to toggle full screen.
    bool onKey(bool press, unsigned keyval, unsigned modifiers);

private:
    std::set<unsigned> held_;
};

class App : public Gtk::Overlay {
public:
    App(std::shared_ptr<routing::Router> router, const core::Context* parent = nullptr);
    ~App() override;

    static App& of(const core::Context& context);
    static App* maybeOf(const core::Context& context);

    // Rebuilds the whole app (the theme mode may have changed).
    void refresh();
    routing::Router& router() { return *router_; }
    core::Context& context() { return context_; }
    RouterView& routerView() { return view_; }
    // The feedback panel above everything the app shows.
    FeedbackPanel& feedback() { return feedback_; }
    // The window's layer stack: the pages' messages, questions, sheets and full-window views.
    layers::LayerStack& layers() { return *layers_; }
    // Hands a key event to the app's keyboard handler (what the toplevel's key signals call).
    bool handleKey(GdkEventKey* event);

private:
    void onHierarchy(Gtk::Widget* previous);
    core::Context context_;
    std::shared_ptr<routing::Router> router_;
    RouterView view_;
    FeedbackPanel feedback_;
    FullScreenKey fullScreenKey_;
    sigc::connection keyPress_, keyRelease_;
    std::unique_ptr<layers::LayerStack> layers_;  // last: its layers go before the rest
};

}  // namespace pyrane::ui
