/*
 * Drives the program's window through GTK and, where the framework's window plugin is present,
 * sends titles and takes close commands through that. Close requests from either source meet in
 * requestClose(), which runs the one stored handler. Maximised changes are reported from the
 * window's state events, not from the calls that ask for them, so changes made by the desktop
 * reach the listeners too.
 */
#include "ui/support/window_manager.hpp"

#include <gtkmm.h>

#include <map>

#include "pyrane/platform/plugins.hpp"

namespace talvo::ui::support {

namespace {

class GtkWindowManager final : public WindowManager {
public:
    explicit GtkWindowManager(Gtk::Window& window) : window_(window) {
        state_ = window_.signal_window_state_event().connect([this](GdkEventWindowState* e) {
            if (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
                const bool on = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
                // Iterates over a copy, so a listener may subscribe or end its subscription during
                // the call without invalidating the loop.
                auto listeners = listeners_->byId;
                for (auto& [id, l] : listeners) l(on);
            }
            // False lets other handlers of the event run as well.
            return false;
        });
        // The framework's prevent-close routes the desktop's close command to its handler; without
        // that plugin the window's own close request is taken here.
        if (auto plugin = pyrane::platform::plugins().windowManager) {
            plugin_ = plugin;
            // A shell rebuilt by a refresh sets its own before or after this one goes.
            plugin->onCloseRequested = [this, alive = std::weak_ptr<bool>(alive_)] {
                if (!alive.expired()) requestClose();
            };
        } else {
            deleting_ = window_.signal_delete_event().connect([this](GdkEventAny*) {
                requestClose();
                // True stops GTK's default handling, which would destroy the window; whether it
                // closes is left to the handler.
                return true;
            });
        }
    }
    ~GtkWindowManager() override {
        state_.disconnect();
        deleting_.disconnect();
    }

    void setTitle(const std::string& title) override {
        // The plugin is held weakly, so once it has gone the title is set on the window directly.
        if (auto plugin = plugin_.lock()) {
            auto setting = plugin->setTitle(title);
            return;
        }
        window_.set_title(title);
    }
    void minimise() override { window_.iconify(); }
    void maximise() override { window_.maximize(); }
    void unmaximise() override { window_.unmaximize(); }
    bool isMaximised() const override { return const_cast<Gtk::Window&>(window_).is_maximized(); }
    pyrane::core::Subscription onMaximisedChanged(std::function<void(bool)> listener) override {
        // Ids are not reused, so ending an old subscription cannot remove a later listener.
        const int id = listeners_->next++;
        listeners_->byId.emplace(id, std::move(listener));
        // A subscription may outlive this object; its end then finds the list gone and does
        // nothing.
        std::weak_ptr<Listeners> weak = listeners_;
        return pyrane::core::Subscription([weak, id] {
            if (auto l = weak.lock()) l->byId.erase(id);
        });
    }
    void beginMoveDrag(int button, int rootX, int rootY, unsigned time) override {
        window_.begin_move_drag(button, rootX, rootY, time);
    }
    pyrane::core::Task<> hide() override {
        window_.hide();
        // Sends the buffered requests to the display now, so the hiding does not wait for the
        // event loop to run again.
        if (auto display = window_.get_display()) display->flush();
        return pyrane::core::Task<>::completed();
    }
    void setCloseHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
    void requestClose() override {
        // Until a handler is set, a close request has no effect.
        if (handler_) handler_();
    }

private:
    struct Listeners {
        int next = 0;
        std::map<int, std::function<void(bool)>> byId;
    };
    Gtk::Window& window_;
    std::weak_ptr<pyrane::platform::WindowManager> plugin_;
    std::function<void()> handler_;
    std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
    sigc::connection state_, deleting_;
    // Its expiry tells the plugin's close callback, which is not cleared on destruction, that
    // `this` is no longer valid.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<WindowManager> makeGtkWindowManager(Gtk::Window& window) {
    return std::make_unique<GtkWindowManager>(window);
}

}  // namespace talvo::ui::support
