#pragma once
// The effect stack of the selected clip, shown at the head of the clip inspector: the add tile, the
// chain presets tile and one card per effect. Widgets are built again only when the clip list or
// the selection changes; the playhead only switches the cards' enabled states. Free of toolkit
// headers; the classes are in effect_stack_panel_parts.hpp.
namespace Gtk {
class Widget;
}
namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

// A new panel (managed).
Gtk::Widget* makeEffectStackPanel(support::EditorContext& context);

// Serves the panels "effect_stack" and "bin.notes", and keeps the earlier hook for other names.
void installEffectStackHooks(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
