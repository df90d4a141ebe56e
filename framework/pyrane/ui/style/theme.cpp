/*
 * Chooses between a light and a dark set of colours, turns the chosen set into a style sheet and
 * installs it for the whole screen. The choice comes from the mode; in system mode the desktop is
 * asked, and no answer counts as light. applyTheme works from its argument and doesn't store it,
 * while currentTheme reads Theme::themeMode, so a caller must keep the two equal for drawn colours
 * and style sheet to match. The desktop is read at the time of each call and not watched for
 * changes.
 */
#include "pyrane/ui/style/theme.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace pyrane::ui {

ThemeMode Theme::themeMode = ThemeMode::system;
bool Theme::darkToolkitAlways = false;
// Colours are written as 0xAARRGGBB. The light set gives fewer values than the dark one and takes
// ThemeData's defaults for the rest, so changing those defaults changes the light theme.
const ThemeData Theme::lightTheme{false, 0xFF1E88E5, 0xFFF7F2FA, 0xFFFEF7FF, 0xFF1D1B20, {}};
const ThemeData Theme::darkTheme{true,       0xFF1E88E5, 0xFF1D1B20, 0xFF141218, 0xFFE6E0E9, {},
                                 0xFFF2B8B5, 0xFFE6E0E9, 0xFF938F99, 0x1FFFFFFF, 0x99FFFFFF, 0xFF000000,
                                 0xFF8C1D18, 0xFF601410, 0x40CCCCCC, std::nullopt};

// The desktop is queried only in system mode, where the answer matters. The result refers to one
// of the two static themes, so it stays valid after the call.
const ThemeData& currentTheme() {
    return resolveTheme(Theme::themeMode, Theme::themeMode == ThemeMode::system ? desktopPrefersDark() : std::nullopt);
}

const char* themeModeName(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::light: return "light";
        case ThemeMode::dark: return "dark";
        case ThemeMode::system: break;
    }
    return "system";
}

// An explicit preference in the settings wins. Any other value there, or no such key, falls
// through to the theme's name, which can only say dark; without that the result is none and the
// caller decides.
std::optional<bool> desktopPrefersDark() {
    // The colour-scheme key of the desktop settings, read only when its schema is installed
    // (g_settings_new aborts on a missing schema).
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source) {
        if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)) {
            // The schema can be installed without this key, and reading a key that a schema lacks
            // aborts the program just as a missing schema does.
            bool has = g_settings_schema_has_key(schema, "color-scheme");
            g_settings_schema_unref(schema);
            if (has) {
                GSettings* settings = g_settings_new("org.gnome.desktop.interface");
                gchar* scheme = g_settings_get_string(settings, "color-scheme");
                std::string value = scheme ? scheme : "";
                g_free(scheme);
                g_object_unref(settings);
                if (value == "prefer-dark") return true;
                if (value == "prefer-light") return false;
            }
        }
    }
    // Otherwise a theme named "...-dark" says so.
    if (GtkSettings* gtk = gtk_settings_get_default()) {
        gchar* name = nullptr;
        g_object_get(gtk, "gtk-theme-name", &name, nullptr);
        std::string theme = name ? name : "";
        g_free(name);
        // Lower-cased so that "Adwaita-Dark" matches too. The unsigned char parameter matters:
        // tolower is undefined for negative values, which bytes above 127 can be as plain char.
        std::transform(theme.begin(), theme.end(), theme.begin(), [](unsigned char c) { return std::tolower(c); });
        if (theme.ends_with("-dark") || theme.ends_with(":dark")) return true;
    }
    return std::nullopt;
}

const ThemeData& resolveTheme(ThemeMode mode, std::optional<bool> desktopDark) {
    if (mode == ThemeMode::dark) return Theme::darkTheme;
    if (mode == ThemeMode::light) return Theme::lightTheme;
    return desktopDark.value_or(false) ? Theme::darkTheme : Theme::lightTheme;
}

// Drops the alpha byte: 0xFF1E88E5 becomes #1E88E5. Use rgba() where transparency has to survive,
// as 0x99FFFFFF becomes rgba(255, 255, 255, 0.600), from 153 / 255.
static std::string rgb(std::uint32_t argb) { return fmt::format("#{:06X}", argb & 0xFFFFFFu); }
static std::string rgba(std::uint32_t argb) {
    return fmt::format("rgba({}, {}, {}, {:.3f})", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF,
                       ((argb >> 24) & 0xFF) / 255.0);
}

// The numbers in braces are positions in the argument list at the end, counted from zero, so a new
// colour belongs at the end of that list; one put in the middle shifts those after it. Doubled
// braces come out as single CSS braces.
std::string themeCss(const ThemeData& t) {
    return fmt::format(
        "@define-color pyrane_primary {0};\n"
        "@define-color pyrane_card {1};\n"
        "@define-color pyrane_background {2};\n"
        "@define-color pyrane_on_background {3};\n"
        ".pyrane-page {{ color: {3}; }}\n"
        "button.suggested-action, .pyrane-primary {{ background-image: none; background-color: {0}; color: {9};"
        " text-shadow: none; }}\n"
        // A disabled emphasised button must not look like one that acts.
        "button.suggested-action:disabled, .pyrane-primary:disabled {{ background-image: none; background-color: #3A3A3A; "
        "border-color: #3A3A3A; box-shadow: none; text-shadow: none; color: #8C8C8C; }}\n"
        "button.suggested-action:disabled label, .pyrane-primary:disabled label {{ color: #8C8C8C; }}\n"
        "scale highlight {{ background-color: {0}; }}\n"
        "scale slider {{ background-color: {0}; }}\n"
        "scale value {{ background-color: {1}; color: {4}; }}\n"
        ".pyrane-drawer {{ background-color: {1}; }}\n"
        ".pyrane-error {{ color: {5}; }}\n"
        ".pyrane-hint {{ color: {6}; }}\n"
        ".pyrane-message-error {{ background-color: {7}; color: {8}; }}\n"
        // The toolkit draws an empty field's hint in this named colour (mid grey when unset, 3.7:1
        // on a dark field); these read at 6:1 or better on the fields of either variant.
        "@define-color placeholder_text_color {10};\n",
        rgb(t.primary), rgb(t.card), rgb(t.background), rgb(t.onBackground), rgb(t.slider.valueIndicatorTextColor),
        rgb(t.error), rgba(t.hint), rgb(0xFFD32F2F), rgb(0xFFFFFFFF), rgb(t.onPrimary),
        rgb(t.dark ? 0xFFBDBDBD : 0xFF5F5F5F));
}

void applyTheme(ThemeMode mode) {
    const ThemeData& theme = resolveTheme(mode, mode == ThemeMode::system ? desktopPrefersDark() : std::nullopt);
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return;
    // One provider serves the whole process. Loading replaces its earlier content, so switching
    // themes doesn't pile up style sheets on the screen.
    static GtkCssProvider* provider = nullptr;
    if (!provider) {
        provider = gtk_css_provider_new();
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_css_provider_load_from_data(provider, themeCss(theme).c_str(), -1, nullptr);
    // The toolkit's own widgets (dialog texts, flat buttons, entries, menus, tooltips) take the variant
    // of the theme's surfaces, so their texts read on them.
    if (GtkSettings* settings = gtk_settings_get_for_screen(screen))
        g_object_set(settings, "gtk-application-prefer-dark-theme",
                     static_cast<gboolean>(Theme::darkToolkitAlways || theme.dark), nullptr);
}

}  // namespace pyrane::ui
