#pragma once
// The root view of the editor's routes: it owns the session's seventeen holders (made on first
// lookup, closed in the reverse order of their making when the shell goes), provides the
// EditorContext on its context, and stacks in one overlay the scaffold column, the message bar,
// the modal layers and, topmost, the spotlight layer.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "pyrane/core/provider.hpp"
#include "pyrane/routing/router.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/support/system_opener.hpp"
#include "ui/support/window_manager.hpp"
#include "ui/view/editor_scaffold.hpp"

namespace pyrane::ui::layers {
class LayerStack;
}
namespace talvo::ui::support {
class RevealerMessageBar;
class LayerModalHost;
}  // namespace talvo::ui::support

namespace talvo::ui::view {

struct EditorShellOptions {
    Gtk::Window* window = nullptr;               // the program's window when null
    pyrane::core::EventLoop* timers = nullptr;   // the application's loop when null
    std::unique_ptr<support::FilePicker> files;  // the native choosers when null
    std::unique_ptr<support::WindowManager> windowManager;
    std::unique_ptr<support::SystemOpener> opener;
    // Filled with the process's preferences, engine, thumbnails and account store where unset.
    support::HolderDeps holders;
    support::EditorHooks hooks;
    ScaffoldOptions scaffold;
};

class EditorShell final : public pyrane::routing::ShellView {
public:
    EditorShell(const pyrane::core::Context& parent, EditorShellOptions options = {});
    ~EditorShell() override;

    Gtk::Widget& widget() override { return root_; }
    pyrane::core::Context& context() override { return context_; }
    void setChild(Gtk::Widget* page) override;

    support::EditorContext& editorContext() { return *editor_; }
    EditorScaffold& scaffold() { return *scaffold_; }
    support::RevealerMessageBar& messageBar() { return *messages_; }
    support::LayerModalHost& modals() { return *modals_; }
    pyrane::ui::layers::LayerStack& layers() { return *layers_; }

private:
    pyrane::core::Context context_;
    Gtk::Overlay root_;
    std::unique_ptr<pyrane::ui::layers::LayerStack> layers_;
    std::unique_ptr<support::RevealerMessageBar> messages_;
    std::unique_ptr<support::LayerModalHost> modals_;
    std::unique_ptr<support::FilePicker> files_;
    std::unique_ptr<support::WindowManager> windowManager_;
    std::unique_ptr<support::SystemOpener> opener_;
    support::EditorHooks hooks_;
    std::unique_ptr<support::EditorHolders> holders_;
    std::unique_ptr<support::EditorContext> editor_;
    std::unique_ptr<EditorScaffold> scaffold_;
};

}  // namespace talvo::ui::view
