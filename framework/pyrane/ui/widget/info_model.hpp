#pragma once
// The texts and the border rule of the framework's small marks, without the toolkit.
#include <cstdint>
#include <optional>
#include <string>

#include "pyrane/ui/style/theme.hpp"

namespace pyrane::ui {

// "error" translated (not capitalised), then ": " and the message when there is one.
std::string errorInfoText(const std::optional<std::string>& message);
// "no-results-found" translated and capitalised, then "!".
std::string noResultsText();

struct Stroke {
    double width = 0;
    std::uint32_t colour = 0;
};
// The "new" badge's border: 2 wide in the theme's label-text colour, none when it sets no colour.
std::optional<Stroke> newTagBorder(const ThemeData& theme);

}  // namespace pyrane::ui
