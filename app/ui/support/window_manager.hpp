#pragma once
// What the editor asks of its window, behind an interface the close and title logic is tested
// through. Closing always goes through the editor's close handling: `requestClose` runs the
// handler, never a close of its own.
#include <functional>
#include <memory>
#include <string>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/task.hpp"

namespace Gtk {
class Window;
}

namespace talvo::ui::support {

class WindowManager {
public:
    virtual ~WindowManager() = default;
    // Failures are ignored: a window without a title keeps its old one.
    virtual void setTitle(const std::string& title) = 0;
    virtual void minimise() = 0;
    virtual void maximise() = 0;
    virtual void unmaximise() = 0;
    virtual bool isMaximised() const = 0;
    // Called with the new maximised flag whenever it changes.
    virtual pyrane::core::Subscription onMaximisedChanged(std::function<void(bool)> listener) = 0;
    // Hands a press (button, position on the screen, event time) to the window manager's move.
    virtual void beginMoveDrag(int button, int rootX, int rootY, unsigned time) = 0;
    // Finishes once the window is hidden.
    virtual pyrane::core::Task<> hide() = 0;
    // The desktop's close command and the title bar's close button both end up in the handler.
    virtual void setCloseHandler(std::function<void()> handler) = 0;
    virtual void requestClose() = 0;
};

// Over the program's window; the framework's prevent-close routes the desktop's close requests here.
std::unique_ptr<WindowManager> makeGtkWindowManager(Gtk::Window& window);

}  // namespace talvo::ui::support
