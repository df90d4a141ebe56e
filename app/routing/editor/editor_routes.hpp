#pragma once
// The editor's routes: one shell holding its five pages.
#include "pyrane/routing/router.hpp"
#include "ui/support/editor_hooks.hpp"

namespace talvo::routing::editor {

// A fresh list on each call.
pyrane::routing::Routes editorRoutes();
// The program's views behind the editor's named entry points (dialogs, panels, menus).
ui::support::EditorHooks programHooks();

}  // namespace talvo::routing::editor
