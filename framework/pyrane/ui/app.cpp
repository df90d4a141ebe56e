/*
 * Turns the router's current location into nested widgets and hosts them in the app's overlay. A
 * router notification or App::refresh leads to RouterView::rebuild, which matches the location,
 * keeps the shells that still apply, builds the missing ones and puts the page into the innermost.
 * App publishes itself, the router and the layer stack through its context, where pages look them
 * up. It also follows its toplevel's key signals to toggle full screen on F12.
 */
#include "pyrane/ui/app.hpp"

#include <gdk/gdkkeysyms.h>

#include "pyrane/core/errors.hpp"
#include "pyrane/platform/plugins.hpp"
#include "pyrane/ui/style/theme.hpp"

namespace pyrane::ui {

using routing::RouteState;

RouterView::RouterView(const core::Context& parent, std::shared_ptr<routing::Router> router,
                       routing::PageBuilder errorPage)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), parent_(&parent), router_(std::move(router)), errorPage_(std::move(errorPage)) {
    subscription_ = router_->listen([this](const std::string&) { rebuild(); });
}

RouterView::~RouterView() {
    // The listener captures `this`, so it is cancelled before anything is torn down.
    subscription_.cancel();
    dropShellsFrom(0);
}

std::vector<routing::ShellView*> RouterView::shells() const {
    std::vector<routing::ShellView*> out;
    for (auto& s : shells_) out.push_back(s.view.get());
    return out;
}

// Removes the shells from `index` inward. Only the outermost of them needs detaching, from this
// box or from the shell around it, as the deeper ones sit inside it. With three shells and index
// 1, shell 0 loses its child, then shells 2 and 1 are destroyed in that order.
void RouterView::dropShellsFrom(std::size_t index) {
    if (index < shells_.size()) {
        // The page lives inside the innermost shell and goes with it.
        page_ = nullptr;
        Gtk::Widget& outer = shells_[index].view->widget();
        if (index == 0)
            remove(outer);
        else
            shells_[index - 1].view->setChild(nullptr);
    }
    while (shells_.size() > index) shells_.pop_back();
}

void RouterView::place(Gtk::Widget* page) {
    if (!shells_.empty()) {
        shells_.back().view->setChild(page);
    } else if (page) {
        pack_start(*page, true, true);
    }
    page_ = page;
    if (page) page->show_all();
}

void RouterView::rebuild(bool all) {
    const auto& entry = router_->current();
    auto found = routing::match(router_->routes(), entry.location);
    RouteState state;
    if (found) {
        state = found->state;
        state.extra = entry.extra;
    } else {
        state.location = entry.location;
        routing::parseLocation(entry.location, state.path, state.queryParameters);
        state.error = "no route for location: " + state.path;
    }
    std::vector<const routing::ShellRoute*> wanted = found ? found->shells : std::vector<const routing::ShellRoute*>{};
    // Counts the leading shells that can stay. With A, B live and A, C wanted it ends at 1: B is
    // dropped and C is built inside A. With `all` it stays 0, so every shell goes.
    std::size_t keep = 0;
    if (!all)
        while (keep < shells_.size() && keep < wanted.size() && shells_[keep].route == wanted[keep]) ++keep;
    // Take the old page out before its shell may go, and delete it: a managed widget taken out of its
    // container stays alive, and so would everything its pending answers reach.
    if (page_) {
        if (!shells_.empty())
            shells_.back().view->setChild(nullptr);
        else
            remove(*page_);
        delete page_;
        page_ = nullptr;
    }
    dropShellsFrom(keep);
    for (std::size_t i = keep; i < wanted.size(); ++i) {
        // Looked up on each pass, because the push_back below makes the new shell the innermost
        // one, whose context the next builder must get.
        const core::Context& ctx = shells_.empty() ? *parent_ : shells_.back().view->context();
        auto view = wanted[i]->builder(ctx, state);
        Gtk::Widget& w = view->widget();
        if (shells_.empty())
            pack_start(w, true, true);
        else
            shells_.back().view->setChild(&w);
        w.show_all();
        shells_.push_back(LiveShell{wanted[i], std::move(view)});
    }
    const core::Context& pageContext = shells_.empty() ? *parent_ : shells_.back().view->context();
    Gtk::Widget* page = nullptr;
    if (found) {
        // A failure leaves `page` null, which leads to the error page below. A RouteError only
        // supplies its text; anything else is reported as well.
        try {
            page = found->page()->builder(pageContext, state);
        } catch (const routing::RouteError& e) {
            state.error = e.what();
        } catch (...) {
            core::reportFrameworkError(std::current_exception(), "router");
            state.error = core::describe(std::current_exception());
        }
    }
    if (!page) {
        // The error page stands alone, outside every shell.
        dropShellsFrom(0);
        // The view's own error page comes first, then the router's builder, then a plain label
        // with the error text.
        const auto& build = errorPage_ ? errorPage_ : router_->errorBuilder();
        page = build ? build(*parent_, state) : Gtk::manage(new Gtk::Label(state.error));
    }
    place(page);
    // Kept shells were not rebuilt, so this is where they receive the new state. After an error
    // page the list is empty.
    for (auto& shell : shells_) shell.view->update(state);
}

bool FullScreenKey::onKey(bool press, unsigned keyval, unsigned modifiers) {
    if (!press) {
        held_.erase(keyval);
        return false;
    }
    // insert yields false for a key already held, so holding F12 gives one request until its
    // release erases it. The key is recorded before the modifiers are checked: F12 pressed with
    // Control does not fire when Control is let go first.
    bool repeat = !held_.insert(keyval).second;
    if (repeat || keyval != GDK_KEY_F12) return false;
    if (modifiers & (GDK_CONTROL_MASK | GDK_SUPER_MASK | GDK_META_MASK)) return false;
    return true;
}

App::App(std::shared_ptr<routing::Router> router, const core::Context* parent)
    : context_(parent), router_(router), view_(context_, router, nullptr) {
    // The empty deleters, here and for the layer stack, keep the context from destroying objects
    // it does not own.
    context_.provide<App>(std::shared_ptr<App>(this, [](App*) {}));
    context_.provide<routing::Router>(router_);
    get_style_context()->add_class("pyrane-app");
    add(view_);
    add_overlay(feedback_);
    layers_ = std::make_unique<layers::LayerStack>(*this);
    context_.provide<layers::LayerStack>(std::shared_ptr<layers::LayerStack>(layers_.get(), [](layers::LayerStack*) {}));
    signal_hierarchy_changed().connect(sigc::mem_fun(*this, &App::onHierarchy));
}

// The key handlers capture `this` but hang on the toplevel, which can outlast the app, so they are
// disconnected by hand.
App::~App() {
    keyPress_.disconnect();
    keyRelease_.disconnect();
    layers_.reset();
}

App& App::of(const core::Context& context) { return context.read<App>(); }
App* App::maybeOf(const core::Context& context) { return context.find<App>(); }

void App::refresh() {
    applyTheme(Theme::themeMode);
    view_.rebuild(true);
}

bool App::handleKey(GdkEventKey* event) {
    bool press = event->type == GDK_KEY_PRESS;
    if (!fullScreenKey_.onKey(press, event->keyval, event->state)) return false;
    // The toggle runs after the handler has returned.
    core::loop().post([] {
        // Captures nothing, so neither the app nor the closure has to live on while the window
        // manager is awaited.
        [] () -> core::Task<void> {
            auto& wm = platform::windowManager();
            bool full = co_await wm.isFullScreen();
            co_await wm.setFullScreen(!full);
        }();
    });
    return true;
}

void App::onHierarchy(Gtk::Widget*) {
    // Drops the handlers on the former toplevel first, so a move between windows never leaves two
    // sets connected.
    keyPress_.disconnect();
    keyRelease_.disconnect();
    auto* top = get_toplevel();
    // GTK answers with the topmost ancestor even when that is no window, hence the second test.
    if (!top || !top->get_is_toplevel()) return;
    // `false` connects ahead of the window's default handler, which would otherwise offer the key
    // to the focused widget first.
    keyPress_ = top->signal_key_press_event().connect([this](GdkEventKey* e) { return handleKey(e); }, false);
    keyRelease_ = top->signal_key_release_event().connect([this](GdkEventKey* e) { return handleKey(e); }, false);
}

}  // namespace pyrane::ui
