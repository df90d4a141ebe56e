#pragma once
// The app's light and dark themes and the theme mode in force.
#include <cstdint>
#include <optional>
#include <string>

namespace pyrane::ui {

enum class ThemeMode { light, dark, system };

const char* themeModeName(ThemeMode mode);  // "light", "dark", "system"

struct SliderTheme {
    bool showValueIndicatorAlways = true;
    std::uint32_t valueIndicatorTextColor = 0xFF1E88E5;  // ARGB
    bool valueIndicatorOnCardColor = true;
};

struct ThemeData {
    bool dark = false;
    std::uint32_t primary = 0xFF1E88E5;  // ARGB
    std::uint32_t card = 0xFFFFFFFF;
    std::uint32_t background = 0xFFFEF7FF;
    std::uint32_t onBackground = 0xFF1D1B20;
    SliderTheme slider;
    // Roles of the framework's controls and marks (ARGB).
    std::uint32_t error = 0xFFB3261E;
    std::uint32_t onSurface = 0xFF1D1B20;
    std::uint32_t outline = 0xFF79747E;
    std::uint32_t divider = 0x1F000000;
    std::uint32_t hint = 0x99000000;
    // Texts on the primary colour (filled buttons): black reads at 5.7:1 on it, white at 3.7:1 only.
    std::uint32_t onPrimary = 0xFF000000;
    std::uint32_t errorContainer = 0xFFF9DEDC;
    std::uint32_t onError = 0xFFFFFFFF;
    std::uint32_t highlight = 0x66BCBCBC;
    // The colour of label texts, when the theme sets one (the "new" badge draws its border in it).
    std::optional<std::uint32_t> labelText;
};

// The theme in force for the current mode.
const ThemeData& currentTheme();

struct Theme {
    static ThemeMode themeMode;
    // The toolkit's own widgets take its dark variant in every mode when set (an app whose surfaces
    // are dark by design asks so); otherwise the variant follows the theme in force.
    static bool darkToolkitAlways;
    static const ThemeData lightTheme;
    static const ThemeData darkTheme;
};

// Whether the desktop asks for a dark appearance, when it says so at all.
std::optional<bool> desktopPrefersDark();

// The theme `mode` stands for, with the desktop's preference deciding "system" (light when unknown).
const ThemeData& resolveTheme(ThemeMode mode, std::optional<bool> desktopDark);

// The style sheet that applies a theme to the toolkit's widgets.
std::string themeCss(const ThemeData& theme);

// Applies the theme of `mode` to every window of the default screen.
void applyTheme(ThemeMode mode);

}  // namespace pyrane::ui
