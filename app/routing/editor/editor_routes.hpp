#pragma once
// The editor's routes: one shell holding its five pages.
#include "pyrane/routing/router.hpp"

namespace talvo::routing::editor {

// A fresh list on each call.
pyrane::routing::Routes editorRoutes();

}  // namespace talvo::routing::editor
