#pragma once
// The licence notices the licences page lists: the application adds sources, each asked for its
// notices whenever the page is built, so a notice read from a file is read then. GTK-free.
#include <functional>
#include <string>
#include <vector>

namespace pyrane::platform {

struct PackageLicense {
    std::vector<std::string> packages;  // the packages one text covers
    std::string text;
    bool operator==(const PackageLicense&) const = default;
};

using LicenseSource = std::function<std::vector<PackageLicense>()>;

// Sources are asked in the order they were added.
void addLicenseSource(LicenseSource source);
// Every source's notices; a source that fails is left out, the others still show.
std::vector<PackageLicense> registeredLicenses();

}  // namespace pyrane::platform
