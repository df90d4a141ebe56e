#pragma once
// The effect-chain presets tile of the effect stack: saves the clip's stack under a name, appends
// a saved chain to the clip, deletes saved chains. Free of toolkit headers.
#include <string>

namespace Gtk {
class Widget;
}
namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// A new tile for the clip (managed).
Gtk::Widget* makeChainPresetTile(support::EditorContext& context, std::string clipId);

}  // namespace talvo::ui::editor
