#pragma once
// The export view in its two forms: a modal dialog from the editor, and the Deliver page's panel.
#include "pyrane/core/task.hpp"
#include "ui/widget/editor/dialogs/export/export_model.hpp"

namespace Gtk {
class Widget;
}
namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

// The platform calls over the context's opener and the process's engine, stores and folders.
ExportPorts exportPorts(support::EditorContext& context);

// Completes when the dialog closes; the render it started goes on in the queue.
pyrane::core::Task<> showExportDialog(support::EditorContext& context);
// A new panel over the holders as they are now (Gtk::manage'd).
Gtk::Widget* ExportPanel(support::EditorContext& context);

// Fills the export hooks of the editor.
void installExportHooks(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
