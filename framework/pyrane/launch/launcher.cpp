#include "pyrane/launch/launcher.hpp"

#include <glib.h>

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/plugins.hpp"
#include "pyrane/platform/preferences.hpp"
#include "pyrane/routing/routes.hpp"
#include "pyrane/service/settings.hpp"
#include "pyrane/ui/app.hpp"
#include "pyrane/ui/style/theme.hpp"

namespace pyrane::launch {

namespace {

// Starts the two window requests and returns at once; their results and failures are ignored.
void configureWindow() {
    [] () -> core::Task<void> {
        core::Task<void> sizing;
        try {
            sizing = platform::windowSizing().setWindowMinSize(400, 800);
        } catch (...) {
            co_return;  // no window-sizing plugin: the window keeps the runner's minimum
        }
        try {
            co_await sizing;
        } catch (...) {
        }
    }();
    // The system-UI mode has no effect on a desktop window; nothing to ask for.
}

core::Task<void> loadSettings(platform::DependencyRegistry* registry) {
    auto settings = co_await registry->get<service::SettingsService>();
    co_await settings->loadSettings();
}

}  // namespace

platform::Localization::Settings localizationSettings(std::shared_ptr<platform::AssetLoader> loader) {
    return platform::Localization::Settings{
        {platform::Locale{"en", "US"}, platform::Locale{"pl", "PL"}, platform::Locale{"de", "DE"}},
        platform::Locale{"en", "US"},
        "assets/translations",
        std::move(loader)};
}

core::Task<ui::App*> launch(LaunchOptions options) {
    platform::DependencyRegistry* reg = options.registry ? options.registry : &registry();
    // 1. The UI binding.
    auto binding = platform::plugins().binding;
    if (!binding) throw platform::MissingPlugin("UI binding");
    // 2. The window manager.
    co_await platform::windowManager().ensureInitialized();
    // 3. Window requests, not awaited.
    configureWindow();
    // 4. The framework's registrations.
    auto registered = init(*reg, options.preferencesFile);
    co_await registered;
    // 5. The framework's own log records are not shown (nothing to subscribe on this platform).
    // 6. The application's registrations.
    if (options.registerAppDependencies) {
        auto registering = options.registerAppDependencies();
        co_await registering;
    }
    // 7. Settings and localisation side by side.
    auto store = co_await reg->get<platform::PreferencesStore>();
    auto l10n = std::make_shared<platform::Localization>(localizationSettings(options.catalogue), store);
    auto settingsLoaded = loadSettings(reg);
    auto localeLoaded = l10n->init(options.systemLocale);
    co_await settingsLoaded;
    co_await localeLoaded;
    platform::setLocalization(l10n);
    // 8. The router.
    auto building = routing::router(std::move(options.routes));
    auto router = co_await building;
    // 9. The root view.
    ui::Theme::darkToolkitAlways = options.darkToolkitAlways;
    ui::applyTheme(ui::Theme::themeMode);
    auto* app = Gtk::manage(new ui::App(router));
    binding->attachRootView(*app);
    app->routerView().rebuild();
    co_return app;
}

}  // namespace pyrane::launch
