#pragma once
// Handing an address or a file to the desktop, as an interface the views are tested through.
#include <memory>
#include <string>

#include "pyrane/core/task.hpp"

namespace talvo::ui::support {

class SystemOpener {
public:
    virtual ~SystemOpener() = default;
    virtual pyrane::core::Task<bool> openUrl(std::string url) = 0;
    virtual pyrane::core::Task<bool> openPath(std::string path) = 0;
};

// The platform's opener, which hands on only web addresses and absolute paths.
std::unique_ptr<SystemOpener> makePlatformSystemOpener();

}  // namespace talvo::ui::support
