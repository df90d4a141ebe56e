#pragma once
// The favourite-folder browser of the Media page: the folders the user keeps, the media lying in
// the chosen one, and a tap that adds a file to the bin.
namespace Gtk {
class Widget;
}
namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// A new panel (managed).
Gtk::Widget* makeMediaStoragePanel(support::EditorContext& context);

}  // namespace talvo::ui::editor
