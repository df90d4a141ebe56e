#pragma once
// The application's own fonts (the brand typeface), made known to fontconfig for this process.
#include <string>

namespace talvo::ui::support {

// Adds every .ttf and .otf of `folder` to the process's font configuration and tells Pango;
// answers how many were added. A missing folder adds none.
int loadAppFonts(const std::string& folder);

}  // namespace talvo::ui::support
