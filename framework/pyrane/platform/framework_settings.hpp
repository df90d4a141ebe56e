#pragma once
// Settings of the framework's screens that a deployment may change: the profile addresses the
// follow-us row opens and the bound of the picture cache. The registry holds one record; code that
// runs without a registration uses the compiled-in defaults.
#include <cstdint>
#include <string>

namespace pyrane::platform {

class DependencyRegistry;

struct FrameworkSettings {
    std::string facebookPrefix = "https://www.facebook.com/";
    std::string instagramPrefix = "https://www.instagram.com/";
    std::string linkedInPrefix = "https://www.linkedin.com/company/";
    std::string youTubePrefix = "https://www.youtube.com/channel/";
    // The disk cache of pictures drops its oldest files beyond this many bytes.
    std::uint64_t pictureCacheBytes = std::uint64_t(256) << 20;
};

// The registered record once it is built, else the defaults.
FrameworkSettings frameworkSettings(DependencyRegistry& registry);
// The same for the process-wide registry.
FrameworkSettings frameworkSettings();

}  // namespace pyrane::platform
