#pragma once
// The translation catalogue compiled into the application: the texts of pl_PL, en_US and de_DE,
// generated at build time from the tables beside this header. Nothing is read from disk.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/platform/localization.hpp"

namespace talvo::l10n {

class CodegenLoader final : public pyrane::platform::AssetLoader {
public:
    // The texts of `locale` ("pl_PL", "en_US", "de_DE"); none for any other locale, so the
    // localisation layer falls back to English. The translations folder is not used.
    pyrane::core::Task<std::optional<pyrane::platform::Catalogue>> load(std::string path,
                                                                        pyrane::platform::Locale locale) override;

    // The same lookup without the asynchronous step, by the locale's text form.
    static std::optional<pyrane::platform::Catalogue> catalogue(std::string_view locale);
    // The locales the catalogue holds, in its own order.
    static std::vector<std::string_view> locales();
};

}  // namespace talvo::l10n
