/*
 * Picks a locale, loads its catalogue through the loader and answers lookups from it. At start,
 * init() takes the saved locale or the system's, narrows it to a supported one and hands it to
 * load(), which setLocale() also uses. A lookup tries the loaded catalogue, then the framework's
 * own texts, and ends with the key itself, so a missing text still shows something.
 */
#include "pyrane/platform/localization.hpp"

#include "pyrane/platform/framework_texts.hpp"

#include <glib.h>

#include <cstdlib>

#include "pyrane/platform/preferences.hpp"

namespace pyrane::platform {

std::string Locale::toString(char separator) const {
    return country.empty() ? language : language + separator + country;
}

std::optional<Locale> Locale::parse(std::string_view text) {
    // The encoding and modifier go first, so "C.UTF-8" is recognised as "C" below. "de-AT.UTF-8"
    // becomes "de-AT", then language "de" and country "AT".
    auto cut = text.find_first_of(".@");
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    if (text.empty() || text == "C" || text == "POSIX") return std::nullopt;
    auto sep = text.find_first_of("_-");
    std::string_view lang = text.substr(0, sep);
    std::string_view country = sep == std::string_view::npos ? std::string_view{} : text.substr(sep + 1);
    auto letters = [](std::string_view s) {
        for (char c : s)
            if (!g_ascii_isalpha(c)) return false;
        return true;
    };
    if (lang.size() < 2 || lang.size() > 3 || !letters(lang)) return std::nullopt;
    // A country that is not all letters passes only with three characters, so "es_419" is accepted
    // and "de_1" is not.
    if (!country.empty() && !letters(country) && country.size() != 3) return std::nullopt;
    Locale l;
    for (char c : lang) l.language += g_ascii_tolower(c);
    for (char c : country) l.country += g_ascii_toupper(c);
    return l;
}

Locale chooseLocale(const std::optional<Locale>& wanted, const std::vector<Locale>& supported, const Locale& fallback) {
    if (!wanted) return fallback;
    // The exact match gets a full pass of its own: with en_US listed before en_GB, a wanted en_GB
    // must not stop at en_US.
    for (auto& l : supported)
        if (l == *wanted) return l;
    for (auto& l : supported)
        if (l.language == wanted->language) return l;
    return fallback;
}

std::string fillPlaceholders(std::string_view text, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(text.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}' && next < args.size()) {
            // An inserted argument is not scanned again, so a "{}" inside it stays as text. "{} of
            // {}" with "3" and "10" gives "3 of 10"; with "3" alone it gives "3 of {}".
            out += args[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<Locale> systemLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // The first variable that is set and not empty decides, even when it parses to nothing:
        // LC_ALL=C hides LANG=de_DE.
        if (v && *v) return Locale::parse(v);
    }
    return std::nullopt;
}

Localization::Localization(Settings settings, std::shared_ptr<PreferencesStore> store)
    : settings_(std::move(settings)), store_(std::move(store)), locale_(settings_.fallbackLocale) {}

core::Task<void> Localization::init(std::optional<Locale> system) {
    std::optional<Locale> wanted;
    // A saved text that does not parse leaves `wanted` empty, so the system's locale still gets
    // its turn.
    if (store_)
        if (auto saved = store_->getString(kLocaleKey)) wanted = Locale::parse(*saved);
    if (!wanted) wanted = system;
    auto loading = load(chooseLocale(wanted, settings_.supportedLocales, settings_.fallbackLocale));
    co_await loading;
}

core::Task<void> Localization::setLocale(Locale locale) {
    auto loading = load(locale);
    co_await loading;
    // load() handles a loader's failure itself, so the choice is saved even when the catalogue
    // could not be loaded.
    if (store_) store_->setString(kLocaleKey, locale.toString('_'));
}

core::Task<void> Localization::load(Locale locale) {
    // Both members change before the first suspension, so a lookup made while the loader works
    // finds no text of the previous locale. locale_ keeps the requested locale even when the
    // fallback's catalogue is used, and tr() passes its language to frameworkText().
    locale_ = locale;
    texts_.clear();
    if (!settings_.loader) co_return;
    try {
        auto first = settings_.loader->load(settings_.path, locale);
        auto texts = co_await first;
        // A locale the catalogue lacks is shown in the fallback locale's texts.
        if (!texts && !(locale == settings_.fallbackLocale)) {
            auto second = settings_.loader->load(settings_.path, settings_.fallbackLocale);
            texts = co_await second;
        }
        if (texts) texts_ = std::move(*texts);
    } catch (...) {
        if (onLoadError)
            onLoadError(std::current_exception());
        else
            g_warning("Could not load the texts of %s: %s", locale.toString('_').c_str(),
                      core::describe(std::current_exception()).c_str());
    }
}

std::string Localization::tr(std::string_view key, const std::vector<std::string>& args) const {
    auto it = texts_.find(std::string(key));
    if (it != texts_.end()) return fillPlaceholders(it->second, args);
    if (auto own = frameworkText(locale_.language, key)) return fillPlaceholders(*own, args);
    return std::string(key);
}

namespace {
std::shared_ptr<Localization>& current() {
    static std::shared_ptr<Localization> layer;
    return layer;
}
}  // namespace

Localization* localization() { return current().get(); }
void setLocalization(std::shared_ptr<Localization> layer) { current() = std::move(layer); }

std::string tr(std::string_view key, const std::vector<std::string>& args) {
    if (auto* l = localization()) return l->tr(key, args);
    return std::string(key);
}

}  // namespace pyrane::platform
