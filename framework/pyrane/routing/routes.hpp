#pragma once
// The app's one router: the application's routes, the framework pages and the modules' routes,
// all inside the LoadingOverlay and Informant shells.
#include <memory>

#include "pyrane/core/task.hpp"
#include "pyrane/routing/router.hpp"

namespace pyrane::routing {

inline constexpr const char* kInitialLocation = "/editor/edit";

// The framework's pages, in registration order (the AppOverlay shell's routes).
Routes frameworkPages();
core::Task<std::shared_ptr<Router>> router(Routes appRoutes);

}  // namespace pyrane::routing
