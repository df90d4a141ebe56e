/*
 * Collects font files from one folder, registers them with fontconfig in sorted order, then has
 * Pango refresh if at least one was accepted.
 */
#include "ui/support/brand_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace talvo::ui::support {

int loadAppFonts(const std::string& folder) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // The error_code overloads make a missing or unreadable folder end the loop instead of
    // throwing.
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error)) {
        auto ext = it->path().extension().string();
        // Lower-casing lets a name such as Brand.TTF match.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (it->is_regular_file(error) && (ext == ".ttf" || ext == ".otf")) files.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the registration order repeatable.
    std::sort(files.begin(), files.end());
    int added = 0;
    // A null config means fontconfig's current one; a rejected file is left out of the count.
    for (const auto& f : files)
        if (FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(f.c_str()))) ++added;
    if (added > 0) {
        // Pango caches what fontconfig knew; it must look again.
        PangoFontMap* map = pango_cairo_font_map_get_default();
        if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
    }
    return added;
}

}  // namespace talvo::ui::support
