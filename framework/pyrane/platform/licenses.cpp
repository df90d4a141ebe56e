/*
 * Keeps a process-wide list of licence sources behind a mutex and gathers their notices afresh on
 * each call.
 */
#include "pyrane/platform/licenses.hpp"

#include <glib.h>

#include <exception>
#include <mutex>

namespace pyrane::platform {

namespace {

struct Sources {
    std::mutex lock;
    std::vector<LicenseSource> all;
};

Sources& sources() {
    static Sources s;
    return s;
}

}  // namespace

void addLicenseSource(LicenseSource source) {
    // An empty function is dropped here, so it never reaches the call in registeredLicenses().
    if (!source) return;
    auto& s = sources();
    std::lock_guard guard(s.lock);
    s.all.push_back(std::move(source));
}

std::vector<PackageLicense> registeredLicenses() {
    // The sources run on a copy with the lock released, so a source may itself call
    // addLicenseSource() without deadlocking.
    std::vector<LicenseSource> copy;
    {
        auto& s = sources();
        std::lock_guard guard(s.lock);
        copy = s.all;
    }
    std::vector<PackageLicense> out;
    for (const auto& source : copy) {
        try {
            auto notices = source();
            out.insert(out.end(), notices.begin(), notices.end());
        } catch (const std::exception& e) {
            g_warning("A licence source failed: %s", e.what());
        }
    }
    return out;
}

}  // namespace pyrane::platform
