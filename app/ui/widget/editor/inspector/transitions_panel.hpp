#pragma once
// The transitions panel of the bin's transitions tab: the family cards, applied by a click or
// dragged onto a clip of the timeline, and the composition properties of the target clip. Free of
// toolkit headers.
namespace Gtk {
class Widget;
}
namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// A new transitions panel (managed).
Gtk::Widget* makeTransitionsPanel(support::EditorContext& context);

}  // namespace talvo::ui::editor
