/*
 * Both functions share one blank check, so a text that gets an error message is never also handed
 * out for searching.
 */
#include "pyrane/ui/widget/search_model.hpp"

#include "pyrane/util/text.hpp"

namespace pyrane::ui {

std::optional<std::string> searchTextError(std::string_view text) {
    if (util::isBlank(text)) return std::string(kSearchBlankKey);
    return std::nullopt;
}

std::optional<std::string> searchedText(std::string_view text) {
    if (searchTextError(text)) return std::nullopt;
    return std::string(text);
}

}  // namespace pyrane::ui
