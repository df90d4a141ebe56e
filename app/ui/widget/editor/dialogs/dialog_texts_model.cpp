/*
 * Formats the dialogs' level and count texts, the latter through a translation key chosen by the
 * count.
 */
#include "ui/widget/editor/dialogs/dialog_texts_model.hpp"

#include <fmt/format.h>

#include <cmath>

#include "pyrane/platform/localization.hpp"

namespace talvo::ui::editor {

// Halves round away from zero: -20.5 gives "-21 dB".
std::string wholeDbText(double db) { return fmt::format("{} dB", static_cast<long long>(std::llround(db))); }

std::string countText(std::string_view key, std::size_t count, const std::vector<std::string>& more) {
    std::vector<std::string> args{std::to_string(count)};
    args.insert(args.end(), more.begin(), more.end());
    // Zero takes the plain key, as do counts above one.
    return pyrane::platform::tr(count == 1 ? std::string(key) + "_one" : std::string(key), args);
}

}  // namespace talvo::ui::editor
