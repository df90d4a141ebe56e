#pragma once
// The localisation layer: the chosen locale (saved under "locale"), a compiled-in catalogue loaded
// through a loader, lookup of a key with "{}" placeholders filled in order.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/core/task.hpp"

namespace pyrane::platform {

class PreferencesStore;

struct Locale {
    std::string language;  // "en"
    std::string country;   // "US", empty when the locale has none

    // "en_US" (the catalogue's form), or "en" without a country.
    std::string toString(char separator = '_') const;
    // Reads "de_AT", "de-AT", "de_AT.UTF-8@euro", "pl"; "C", "POSIX" and empty texts give nothing.
    static std::optional<Locale> parse(std::string_view text);
    bool operator==(const Locale&) const = default;
};

using Catalogue = std::map<std::string, std::string>;

// Supplies a locale's texts; answers nothing for a locale it does not hold.
class AssetLoader {
public:
    virtual ~AssetLoader() = default;
    virtual core::Task<std::optional<Catalogue>> load(std::string path, Locale locale) = 0;
};

// The first supported locale equal to `wanted`, else the first with its language, else `fallback`.
Locale chooseLocale(const std::optional<Locale>& wanted, const std::vector<Locale>& supported, const Locale& fallback);

// Fills each "{}" in order with the next argument; placeholders without an argument stay as they are.
std::string fillPlaceholders(std::string_view text, const std::vector<std::string>& args);

// The system's locale from the environment (LC_ALL, LC_MESSAGES, LANG), or nothing.
std::optional<Locale> systemLocale();

class Localization {
public:
    struct Settings {
        std::vector<Locale> supportedLocales;
        Locale fallbackLocale;
        std::string path;  // the translations folder named to the loader
        std::shared_ptr<AssetLoader> loader;
    };
    static constexpr const char* kLocaleKey = "locale";

    Localization(Settings settings, std::shared_ptr<PreferencesStore> store);

    // Reads the saved locale (else the system's), chooses the locale and loads its catalogue.
    core::Task<void> init(std::optional<Locale> system = systemLocale());
    // Loads the catalogue of `locale` and saves the choice.
    core::Task<void> setLocale(Locale locale);

    const Locale& locale() const { return locale_; }
    const Settings& settings() const { return settings_; }
    // The text of `key` in the current locale, or the key itself.
    std::string tr(std::string_view key, const std::vector<std::string>& args = {}) const;

    // Called with the failure when a catalogue cannot be loaded.
    std::function<void(std::exception_ptr)> onLoadError;

private:
    core::Task<void> load(Locale locale);

    Settings settings_;
    std::shared_ptr<PreferencesStore> store_;
    Locale locale_;
    Catalogue texts_;
};

// The process-wide localisation layer set up by the launch; null before it.
Localization* localization();
void setLocalization(std::shared_ptr<Localization> layer);

// tr(key) through the process-wide layer (the key itself when there is none).
std::string tr(std::string_view key, const std::vector<std::string>& args = {});

}  // namespace pyrane::platform
