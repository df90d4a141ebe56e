#pragma once
// The theme mode setting, kept in step between the store ("ThemeMode") and Theme::themeMode.
#include <memory>

#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/ui/style/theme.hpp"

namespace pyrane::platform {
class DependencyRegistry;
}

namespace pyrane::service {

class SettingsService {
public:
    static constexpr const char* kThemeModeKey = "ThemeMode";

    // Resolves its storage from `registry` (the global one when null).
    static core::Task<std::shared_ptr<SettingsService>> create(platform::DependencyRegistry* registry = nullptr);

    core::Task<ui::ThemeMode> getThemeMode();
    core::Task<void> loadSettings();
    core::Task<void> setThemeMode(ui::ThemeMode mode);
    // Sets dark or light and, when the context's view is still shown, rebuilds the app.
    core::Task<void> toggleThemeMode(const core::Context& context, bool dark);

private:
    explicit SettingsService(platform::DependencyRegistry* registry) : registry_(registry) {}
    platform::DependencyRegistry* registry_;
};

}  // namespace pyrane::service
