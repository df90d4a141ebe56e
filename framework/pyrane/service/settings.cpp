/*
 * Reads and writes the theme mode through a StorageService fetched from the registry on each
 * access, and mirrors it in the static Theme::themeMode. Loading goes from the store to the
 * static; setting goes to the static first and then to the store, and toggling adds a refresh of
 * the app. Loading and setting log a storage failure and carry on, while getThemeMode lets it
 * reach its caller.
 */
#include "pyrane/service/settings.hpp"

#include <glib.h>

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/service/storage.hpp"
#include "pyrane/ui/app.hpp"

namespace pyrane::service {

core::Task<std::shared_ptr<SettingsService>> SettingsService::create(platform::DependencyRegistry* registry) {
    co_return std::shared_ptr<SettingsService>(new SettingsService(registry ? registry : &launch::registry()));
}

core::Task<ui::ThemeMode> SettingsService::getThemeMode() {
    auto storage = co_await registry_->get<StorageService>();
    auto reading = storage->readString(kThemeModeKey);
    auto stored = co_await reading;
    if (stored == "light") co_return ui::ThemeMode::light;
    if (stored == "dark") co_return ui::ThemeMode::dark;
    if (stored == "system") co_return ui::ThemeMode::system;
    // A missing or foreign value is replaced the first time it is read.
    auto writing = storage->writeString(kThemeModeKey, "system");
    co_await writing;
    co_return ui::ThemeMode::system;
}

core::Task<void> SettingsService::loadSettings() {
    // Stays in force if the read throws, so the assignment after the try gives the theme a
    // definite mode either way.
    ui::ThemeMode mode = ui::ThemeMode::system;
    try {
        mode = co_await getThemeMode();
    } catch (...) {
        g_message("Could not read the theme mode: %s", core::describe(std::current_exception()).c_str());
    }
    ui::Theme::themeMode = mode;
}

core::Task<void> SettingsService::setThemeMode(ui::ThemeMode mode) {
    ui::Theme::themeMode = mode;  // before any wait, so a rebuild in the same moment sees it
    try {
        auto storage = co_await registry_->get<StorageService>();
        auto writing = storage->writeString(kThemeModeKey, ui::themeModeName(mode));
        co_await writing;
    } catch (...) {
        g_message("Could not store the theme mode: %s", core::describe(std::current_exception()).c_str());
    }
    g_message("ThemeMode was changed to %s", ui::themeModeName(mode));
}

core::Task<void> SettingsService::toggleThemeMode(const core::Context& context, bool dark) {
    // Taken before the wait, since the view behind `context` may be gone when the task resumes.
    auto alive = context.liveness();
    auto setting = setThemeMode(dark ? ui::ThemeMode::dark : ui::ThemeMode::light);
    co_await setting;
    // An expired handle and one holding false both end the task here, before `context` is touched
    // again.
    auto still = alive.lock();
    if (!still || !*still) co_return;
    if (auto* app = ui::App::maybeOf(context)) app->refresh();
}

}  // namespace pyrane::service
