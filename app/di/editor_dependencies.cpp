#include "di/editor_dependencies.hpp"

#include <mutex>
#include <vector>

#include "bloc/editor/engine_effects.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/licenses.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/platform/plugins.hpp"
#include "pyrane/platform/preferences.hpp"
#include "service/diagnostics/crash_reports.hpp"
#include "service/diagnostics/error_log.hpp"
#include "service/platform/app_preferences.hpp"
#include "ui/widget/branding/licenses.hpp"

namespace talvo::di {

void registerNativeLicenses() {
    namespace branding = ui::widget::branding;
    static std::once_flag once;
    std::call_once(once, [] {
        // Asked when the licence text is composed, so the typeface's file is read then.
        branding::LicenseRegistry::addSource(
            [] { return branding::nativeLicenseNotices(branding::linkedFfmpegBuild(), branding::shippedFiles()); });
        // The framework's licences page lists the same notices as the about box.
        pyrane::platform::addLicenseSource([] {
            std::vector<pyrane::platform::PackageLicense> out;
            for (auto& notice : branding::LicenseRegistry::notices()) out.push_back({notice.packages, notice.text});
            return out;
        });
    });
}

namespace {

pyrane::core::Task<void> configureWindow() {
    try {
        auto& window = pyrane::platform::windowManager();
        auto initialising = window.ensureInitialized();
        co_await initialising;
        auto preventing = window.setPreventClose(true);
        co_await preventing;
        auto hiding = window.setTitleBarStyle(pyrane::platform::TitleBarStyle::hidden, false);
        co_await hiding;
    } catch (const std::exception&) {
        // Without the window manager the window keeps its system title bar and ordinary closing.
    }
}

}  // namespace

pyrane::core::Task<void> registerEditorDependencies(EditorDependencyOptions options) {
    service::diagnostics::installErrorFileDump(options.errorLogPath.empty() ? service::diagnostics::errorLogPath()
                                                                            : options.errorLogPath);
    service::diagnostics::CrashReportService::instance().install();
    registerNativeLicenses();
    // The engine catalogue names its effects, parameters and choices by translation keys.
    bloc::editor::setEffectLabelTranslator([](std::string_view key) { return pyrane::platform::tr(std::string(key)); });
    auto* reg = options.registry ? options.registry : &pyrane::launch::registry();
    std::shared_ptr<pyrane::platform::PreferencesStore> store;
    try {
        auto getting = reg->get<pyrane::platform::PreferencesStore>();
        store = co_await getting;
    } catch (const std::exception&) {
        // Preferences without a store give their defaults.
    }
    talvo::platform::AppPreferences::init(store);
    auto configuring = configureWindow();
    co_await configuring;
}

}  // namespace talvo::di
