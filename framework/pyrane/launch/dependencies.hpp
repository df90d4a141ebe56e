#pragma once
// The process-wide dependency registry of the framework and its registrations.
#include <filesystem>
#include <memory>
#include <optional>

#include "pyrane/platform/registry.hpp"

typedef struct _SoupSession SoupSession;

namespace pyrane::platform {
class PreferencesStore;
}

namespace pyrane::launch {

platform::DependencyRegistry& registry();

// The platform objects the registrations are built from.
struct PreferencesFactory {
    // The store in the support folder, or at `file` when given.
    static core::Task<std::shared_ptr<platform::PreferencesStore>> prefs(std::optional<std::filesystem::path> file = {});
};

struct PackageInfo {
    std::string appName;
    std::string packageName;
    std::string version;
    std::string buildNumber;
    std::string installerStore;
};
struct PackageInfoFactory {
    static core::Task<std::shared_ptr<PackageInfo>> packageInfo();
};

// An HTTP engine with the library's default options, for code that wants one of its own; the
// framework's REST client builds its own and does not use it.
class HttpEngine {
public:
    HttpEngine();
    ~HttpEngine();
    HttpEngine(const HttpEngine&) = delete;
    HttpEngine& operator=(const HttpEngine&) = delete;
    SoupSession* session() const { return session_; }

private:
    SoupSession* session_;
};
struct HttpEngineFactory {
    static std::shared_ptr<HttpEngine> engine() { return std::make_shared<HttpEngine>(); }
};

// Fills `into` with the framework's registrations; finishes once the preferences client exists.
core::Task<void> init(platform::DependencyRegistry& into, std::optional<std::filesystem::path> preferencesFile = {});
// init() on the global registry.
core::Task<void> configureDependencies();

template <class T>
core::Task<std::shared_ptr<T>> get() {
    return registry().get<T>();
}

}  // namespace pyrane::launch
