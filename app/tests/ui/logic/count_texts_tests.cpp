// Texts with a count in every catalogue language: one reads in the singular, two as before.
#include <gtest/gtest.h>

#include "l10n/codegen_loader.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/platform/localization.hpp"
#include "tests/ui/support/key_passthrough.hpp"
#include "ui/widget/editor/dialogs/dialog_texts_model.hpp"

namespace {

namespace platform = pyrane::platform;

// One localisation layer serves the whole table. Every row sets its own locale before reading a
// text, so rows can be added or reordered without depending on the language the previous row left
// behind.
TEST(CountTexts, OneIsSingularInEveryLanguage) {
    platform::Localization::Settings settings;
    settings.supportedLocales = {{"en", "US"}, {"pl", "PL"}, {"de", "DE"}};
    settings.fallbackLocale = {"en", "US"};
    settings.loader = std::make_shared<talvo::l10n::CodegenLoader>();
    auto layer = std::make_shared<platform::Localization>(settings, nullptr);
    // This loop is made current before the first locale switch, and the same loop is run below
    // until that switch reports done.
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped(loop);
    platform::setLocalization(layer);
    struct Case {
        const char *locale, *key;
        std::size_t count;
        const char* text;
    };
    // The texts are compared whole, so a row pins word order and endings as well as the number.
    // Polish changes the sentence for two: "Utworzono 1 rozdział." becomes "Utworzono rozdziały:
    // 2.", with the count after a colon.
    const Case cases[] = {
        {"en_US", "silence_result", 1, "Found 1 silent stretch (2.5 s total)."},
        {"en_US", "silence_result", 2, "Found 2 silent stretches (2.5 s total)."},
        {"en_US", "silence_done", 1, "Removed 1 silent stretch."},
        {"en_US", "chapters_result", 1, "Created 1 chapter."},
        {"en_US", "chapters_result", 2, "Created 2 chapters."},
        {"en_US", "chapters_done", 1, "Done (1 chapter)."},
        {"en_US", "highlights_result", 1, "Found 1 highlight."},
        {"en_US", "eq_auto_pts", 1, "1 key"},
        {"en_US", "eq_auto_pts", 2, "2 keys"},
        {"de_DE", "silence_result", 1, "1 stiller Abschnitt gefunden (2.5 s insgesamt)."},
        {"de_DE", "silence_result", 2, "2 stille Abschnitte gefunden (2.5 s insgesamt)."},
        {"de_DE", "silence_done", 1, "1 stiller Abschnitt entfernt."},
        {"de_DE", "highlights_result", 1, "1 Höhepunkt gefunden."},
        {"de_DE", "eq_auto_pts", 1, "1 Key"},
        {"pl_PL", "silence_result", 1, "Znaleziono 1 fragment ciszy (łącznie 2.5 s)."},
        {"pl_PL", "silence_done", 1, "Usunięto 1 fragment ciszy."},
        {"pl_PL", "chapters_result", 1, "Utworzono 1 rozdział."},
        {"pl_PL", "chapters_result", 2, "Utworzono rozdziały: 2."},
        {"pl_PL", "eq_auto_pts", 1, "1 klucz"},
        {"pl_PL", "eq_auto_pts", 2, "Klucze: 2"},
    };
    for (const auto& c : cases) {
        // The parsed locale is dereferenced unchecked, so every locale in the table must be one
        // that parse accepts.
        auto switching = layer->setLocale(*platform::Locale::parse(c.locale));
        loop.runUntil([&] { return switching.done(); });
        // Only silence_result takes a second argument, the total seconds. It is passed as finished
        // text, which is why the German and Polish rows also expect "2.5" with a point.
        const std::vector<std::string> more = std::string(c.key) == "silence_result" ? std::vector<std::string>{"2.5"}
                                                                                      : std::vector<std::string>{};
        EXPECT_EQ(talvo::ui::editor::countText(c.key, c.count, more), c.text) << c.locale << " " << c.key << " " << c.count;
    }
    // countText is given no layer and reads the one set globally above, so the test replaces that
    // global state before it ends.
    talvo::ui::testing::installKeyPassthrough();
}

}  // namespace
