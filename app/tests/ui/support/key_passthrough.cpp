/*
 * Builds a localization layer whose catalogue turns every key of the English one into the key
 * itself, followed by one bracketed slot per placeholder of the English text. Filling those slots
 * gives the same string that keyText composes directly, so the brackets and the ", " separator
 * must stay alike in both.
 */
#include "tests/ui/support/key_passthrough.hpp"

#include <memory>

#include "l10n/codegen_loader.hpp"
#include "pyrane/platform/localization.hpp"

namespace talvo::ui::testing {

namespace {

namespace platform = pyrane::platform;

std::size_t placeholders(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) ++n;
    return n;
}

class PassthroughLoader final : public platform::AssetLoader {
public:
    pyrane::core::Task<std::optional<platform::Catalogue>> load(std::string, platform::Locale) override {
        platform::Catalogue texts;
        // Without an English catalogue the result is an empty catalogue, not nullopt.
        if (auto english = l10n::CodegenLoader::catalogue("en_US")) {
            for (const auto& [key, text] : *english) {
                std::size_t n = placeholders(text);
                std::string shown = key;
                if (n > 0) {
                    shown += "(";
                    // Two placeholders give "key({}, {})"; a text with none keeps the bare key.
                    for (std::size_t i = 0; i < n; ++i) shown += i ? ", {}" : "{}";
                    shown += ")";
                }
                texts.emplace(key, std::move(shown));
            }
        }
        return pyrane::core::Task<std::optional<platform::Catalogue>>::fromValue(std::move(texts));
    }
};

}  // namespace

void installKeyPassthrough() {
    platform::Locale english{"en", "US"};
    platform::Localization::Settings settings{{english}, english, "", std::make_shared<PassthroughLoader>()};
    auto layer = std::make_shared<platform::Localization>(std::move(settings), nullptr);
    // The loader answers at once, so the layer is ready without running a loop.
    auto starting = layer->init(english);
    starting.result();
    platform::setLocalization(layer);
}

// Brackets here follow the number of `args`, in the catalogue the number of placeholders, so the
// two agree only when those counts match.
std::string keyText(std::string_view key, const std::vector<std::string>& args) {
    std::string shown(key);
    if (args.empty()) return shown;
    shown += "(";
    for (std::size_t i = 0; i < args.size(); ++i) shown += (i ? ", " : "") + args[i];
    return shown + ")";
}

}  // namespace talvo::ui::testing
