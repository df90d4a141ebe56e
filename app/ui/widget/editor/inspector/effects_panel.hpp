#pragma once
// The clip inspector of the bin's effects tab and the transitions panel of its transitions tab,
// made by name through the editor's panel hook. Free of toolkit headers.
namespace Gtk {
class Widget;
}
namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

// A new inspector (managed).
Gtk::Widget* makeEffectsPanel(support::EditorContext& context);
// Serves "bin.effects" and "bin.transitions", passing every other name on to the panels before.
void installInspectorHooks(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
