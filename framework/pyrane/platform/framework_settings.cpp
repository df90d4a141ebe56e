/*
 * Looks up the settings record in a dependency registry without waiting for it; a record that is
 * not ready, not yet delivered or failed gives default-constructed settings instead.
 */
#include "pyrane/platform/framework_settings.hpp"

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/registry.hpp"

namespace pyrane::platform {

FrameworkSettings frameworkSettings(DependencyRegistry& registry) {
    if (!registry.isReady<FrameworkSettings>()) return {};
    auto getting = registry.get<FrameworkSettings>();
    // A built entry answers at once.
    if (!getting.done() || getting.failed()) return {};
    return *getting.result();
}

FrameworkSettings frameworkSettings() { return frameworkSettings(launch::registry()); }

}  // namespace pyrane::platform
