#pragma once
// What every view, dialog and action of the editor is handed: the session's holders, the
// preferences, the services and ports it reaches the desktop through, the router and the window,
// and the editor's message bar and modal layers. Dialogs take it too: the overlay layers they open
// in are not descendants of the view that opened them, so it cannot be looked up from there.
#include <functional>
#include <memory>

#include "ui/support/analysis_services.hpp"
#include "ui/support/editor_hooks.hpp"
#include "ui/support/timers.hpp"

namespace Gtk {
class Overlay;
class Window;
}
namespace pyrane::routing {
class Router;
}
namespace talvo::platform {
class AppPreferences;
}
namespace talvo::service::engine {
class Engine;
class LiveProjectSession;
}

namespace talvo::ui::support {

class EditorHolders;
class FilePicker;
class WindowManager;
class SystemOpener;
class MessageBar;
class ModalHost;

struct EditorServices {
    // The process's engine facade; null without the engine library.
    service::engine::Engine* engine = nullptr;
    // The editor's live engine project session while the timeline is attached to it; unset or
    // null without one.
    std::function<std::shared_ptr<service::engine::LiveProjectSession>()> projectSession;
    // The analysis tools' calls (envelopes, scores, frames, scenes, chapters).
    AnalysisServices analysis;
};

struct EditorContext {
    EditorHolders& holders;
    std::shared_ptr<platform::AppPreferences> preferences;
    EditorServices services;
    FilePicker& files;
    WindowManager& windowManager;
    SystemOpener& opener;
    MessageBar& messages;
    ModalHost& modals;
    EditorHooks& hooks;
    pyrane::core::EventLoop& timers;
    pyrane::routing::Router* router = nullptr;
    Gtk::Window* window = nullptr;
    // The window's top-most overlay, where the spotlight shows; null where there is none.
    Gtk::Overlay* topLayer = nullptr;
};

}  // namespace talvo::ui::support
