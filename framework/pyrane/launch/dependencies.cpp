#include "pyrane/launch/dependencies.hpp"

#include "pyrane/client/http.hpp"
#include "pyrane/platform/preferences.hpp"
#include "pyrane/service/default_authentication.hpp"
#include "pyrane/service/settings.hpp"
#include "pyrane/service/storage.hpp"

namespace pyrane::launch {

platform::DependencyRegistry& registry() {
    static platform::DependencyRegistry global;
    return global;
}

core::Task<std::shared_ptr<platform::PreferencesStore>> PreferencesFactory::prefs(std::optional<std::filesystem::path> file) {
    auto store = file ? platform::PreferencesStore::open(*file) : platform::PreferencesStore::openDefault();
    if (!store) throw std::runtime_error("preferences store unavailable: " + store.error());
    co_return *store;
}

core::Task<std::shared_ptr<PackageInfo>> PackageInfoFactory::packageInfo() {
    co_return std::make_shared<PackageInfo>(PackageInfo{"talvo", platform::kApplicationId, "1.0.0", "1", ""});
}

core::Task<void> init(platform::DependencyRegistry& into, std::optional<std::filesystem::path> preferencesFile) {
    // Temporaries are kept out of co_await expressions (g++ 12 destroys some of them twice).
    auto preResolved = into.registerPreResolved<platform::PreferencesStore>(
        [preferencesFile] { return PreferencesFactory::prefs(preferencesFile); });
    co_await preResolved;
    into.registerLazyAsync<PackageInfo>(&PackageInfoFactory::packageInfo);
    platform::DependencyRegistry* reg = &into;
    into.registerEagerAsync<service::StorageService>([reg]() -> core::Task<std::shared_ptr<service::StorageService>> {
        auto prefs = co_await reg->get<platform::PreferencesStore>();
        auto created = service::PreferencesStorageService::create(prefs);
        co_return co_await created;
    });
    into.registerLazyAsync<client::HttpClient>([reg] { return client::DefaultHttpClient::create({reg, nullptr}); });
    into.registerLazyAsync<service::AuthenticationService>(
        [reg]() -> core::Task<std::shared_ptr<service::AuthenticationService>> {
            auto http = co_await reg->get<client::HttpClient>();
            auto storage = co_await reg->get<service::StorageService>();
            auto created = service::DefaultAuthenticationService::create(http, storage);
            co_return co_await created;
        });
    into.registerEagerAsync<service::SettingsService>([reg]() -> core::Task<std::shared_ptr<service::SettingsService>> {
        co_await reg->get<service::StorageService>();
        auto created = service::SettingsService::create(reg);
        co_return co_await created;
    });
}

core::Task<void> configureDependencies() { return init(registry()); }

}  // namespace pyrane::launch
