#pragma once
// The project notes in the media bin's notes tab: a text field saved into the project 400 ms after
// the last change (at once when the panel goes away), and the times written in it as chips that
// seek. Free of toolkit headers; the classes are in notes_panel_parts.hpp.
namespace Gtk {
class Widget;
}
namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// A new panel (managed).
Gtk::Widget* makeNotesPanel(support::EditorContext& context);

}  // namespace talvo::ui::editor
