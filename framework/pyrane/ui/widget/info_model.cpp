/*
 * Builds the error and no-results wording from translations looked up on each call, and derives
 * the badge's border from the theme's optional label-text colour, without touching a widget.
 */
#include "pyrane/ui/widget/info_model.hpp"

#include "pyrane/platform/localization.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

std::string errorInfoText(const std::optional<std::string>& message) {
    std::string text = platform::tr("error");
    if (message) text += ": " + *message;
    return text;
}

std::string noResultsText() { return util::capitalize(platform::tr("no-results-found")) + "!"; }

std::optional<Stroke> newTagBorder(const ThemeData& theme) {
    if (!theme.labelText) return std::nullopt;
    return Stroke{2, *theme.labelText};
}

}  // namespace pyrane::ui
