/*
 * Forwards both requests to the platform service and returns its tasks unchanged, so views depend
 * on the interface alone; the factory hands ownership of the opener to its caller.
 */
#include "ui/support/system_opener.hpp"

#include "service/platform/system_opener.hpp"

namespace talvo::ui::support {

namespace {

class PlatformOpener final : public SystemOpener {
public:
    pyrane::core::Task<bool> openUrl(std::string url) override { return platform::SystemOpener::openUrl(std::move(url)); }
    pyrane::core::Task<bool> openPath(std::string path) override {
        return platform::SystemOpener::openPath(std::move(path));
    }
};

}  // namespace

std::unique_ptr<SystemOpener> makePlatformSystemOpener() { return std::make_unique<PlatformOpener>(); }

}  // namespace talvo::ui::support
