// The chooser's filter as names and patterns, without the toolkit, so the bin's tests read it directly.
#include "pyrane/platform/localization.hpp"
#include "ui/support/file_picker.hpp"

namespace talvo::ui::support {

ChooserFilter chooserFilter(const FileFilter& filter) {
    ChooserFilter out;
    if (filter.extensions.empty() && !filter.media) return out;
    std::vector<std::string> extensions = filter.extensions;
    if (filter.media) {
        out.name = pyrane::platform::tr("media_files_filter");
        extensions.insert(extensions.end(), mediaExtensions().begin(), mediaExtensions().end());
        out.mimeTypes = mediaMimeTypes();
    } else {
        for (const auto& e : filter.extensions) out.name += (out.name.empty() ? "*." : ", *.") + e;
    }
    out.patterns = filterPatterns(extensions);
    return out;
}

}  // namespace talvo::ui::support
