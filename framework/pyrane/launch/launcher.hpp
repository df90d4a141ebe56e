#pragma once
// The one entry through which an application built on the framework starts.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "pyrane/core/task.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/router.hpp"

namespace pyrane::platform {
class DependencyRegistry;
}
namespace pyrane::ui {
class App;
}

namespace pyrane::launch {

struct LaunchOptions {
    routing::Routes routes;
    // The application's own registrations, awaited right after the framework's.
    std::function<core::Task<void>()> registerAppDependencies;
    // The compiled-in catalogue handed to the localisation layer.
    std::shared_ptr<platform::AssetLoader> catalogue;
    // The registry to fill (the global one when null) and the preferences file (the support
    // folder's when empty); tests give their own.
    platform::DependencyRegistry* registry = nullptr;
    std::optional<std::filesystem::path> preferencesFile;
    std::optional<platform::Locale> systemLocale = platform::systemLocale();
    // The toolkit's dark variant in every theme mode, for an app whose surfaces are dark by design.
    bool darkToolkitAlways = false;
};

// The localisation settings of the app.
platform::Localization::Settings localizationSettings(std::shared_ptr<platform::AssetLoader> loader);

// Runs the launch sequence; finishes once the root view is attached, and hands it back.
core::Task<ui::App*> launch(LaunchOptions options);

}  // namespace pyrane::launch
