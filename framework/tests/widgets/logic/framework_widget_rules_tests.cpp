// The framework widgets' rules without a display: widths, the growing text area, the chip entry,
// the search bar's blank test, the price picker and tags, the date lists and the small marks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "l10n/codegen_loader.hpp"
#include "pyrane/model/registration.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/style/theme.hpp"
#include "pyrane/ui/widget/chips_model.hpp"
#include "pyrane/ui/widget/decorations_model.hpp"
#include "pyrane/ui/widget/info_model.hpp"
#include "pyrane/ui/widget/inputs_model.hpp"
#include "pyrane/ui/widget/price_model.hpp"
#include "pyrane/ui/widget/range_slider_model.hpp"
#include "pyrane/ui/widget/search_model.hpp"
#include "tests/ui/support/key_passthrough.hpp"

using namespace pyrane;
using namespace pyrane::ui;

TEST(FrameworkWidths, FormulasAndTheirClamps) {
    struct Case {
        const char* what;
        std::optional<double> got, expected;
    };
    for (const Case& c : std::vector<Case>{
             {"slider, 10-character label", 500 - sliderBoxWidth(500, 10), 112.45},
             {"slider, label longer than the room", sliderBoxWidth(300, 200), 0.0},
             {"select at 400", selectDropDownWidth(400, 10), std::nullopt},
             {"select at 401, 10-character title", selectDropDownWidth(401, 10), 273.0},
             {"select, title longer than the room", selectDropDownWidth(500, 100), 0.0},
             {"select, non-finite room", selectDropDownWidth(std::nan(""), 1), std::nullopt},
             {"submit in 600", submitLabelWidth(600), 200.0},
             {"submit in 1000", submitLabelWidth(1000), 500.0},
             {"submit in 2000", submitLabelWidth(2000), 1200.0},
             {"search in 200", searchBarWidth(200), 266.0},
             {"search in 1000", searchBarWidth(1000), 850.0},
         }) {
        ASSERT_EQ(c.got.has_value(), c.expected.has_value()) << c.what;
        if (c.got) {
            EXPECT_NEAR(*c.got, *c.expected, 1e-9) << c.what;
        }
    }
    // Labels are measured in characters, not bytes.
    EXPECT_EQ(characterCount("żółw"), 4u);
}

TEST(FrameworkAdaptiveTextArea, HeightFollowsTheLineCount) {
    AdaptiveTextAreaModel area;
    EXPECT_EQ(area.height(), 90);  // before the first change, whatever the text holds
    struct Step {
        std::string text;
        double height;
    };
    for (const Step& s : std::vector<Step>{{"a", 104}, {"a\n", 104}, {"a\nb", 128}, {"", 80}, {"a\r\nb\rc", 152}}) {
        area.onText(s.text);
        EXPECT_EQ(area.height(), s.height) << s.text;
    }
    // A pasted text of 100,000 lines stops growing at 400 lines; its text scrolls past that.
    std::string huge;
    for (int i = 0; i < 100000; ++i) huge += "line\n";
    EXPECT_EQ(countLines(huge), 100000u);
    area.onText(huge);
    EXPECT_EQ(area.height(), 80 + 24 * 400);
}

TEST(FrameworkChips, EntryRules) {
    ChipEntryModel entry;
    ChipReporter reporter;
    std::vector<std::vector<std::string>> reports;
    auto report = [&] {
        if (auto set = reporter.onChips(entry.chips())) reports.push_back(*set);
    };
    // A space alone in an empty entry only disappears: no chip, no report.
    auto lone = entry.onTextChanged(" ");
    EXPECT_EQ(lone.entryText, "");
    EXPECT_FALSE(lone.added);
    // Typing without a separator changes nothing; the space ends the chip.
    EXPECT_FALSE(entry.onTextChanged("abc").added);
    auto typed = entry.onTextChanged("abc ");
    ASSERT_TRUE(typed.added);
    EXPECT_EQ(typed.added->text, "abc");
    EXPECT_EQ(typed.entryText, "");
    report();
    // Enter: an empty text does nothing; a pasted text with inner spaces is one chip.
    EXPECT_FALSE(entry.onSubmit("").added);
    EXPECT_EQ(entry.onSubmit("a b").added->text, "a b");
    report();
    // Backspace with text edits the text; in an empty entry it removes the last chip.
    EXPECT_FALSE(entry.onBackspace("x"));
    auto removed = entry.onBackspace("");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->chip, "a b");
    EXPECT_EQ(removed->index, 1u);
    report();
    // Duplicates stay as chips but report once.
    entry.onSubmit("abc");
    report();
    EXPECT_EQ(entry.chips(), (std::vector<std::string>{"abc", "abc"}));
    entry.removeAt(0);
    report();
    entry.removeAt(0);
    report();  // the empty set is reported once something was
    EXPECT_FALSE(entry.onBackspace(""));
    EXPECT_FALSE(entry.removeAt(5));
    EXPECT_EQ(reports, (std::vector<std::vector<std::string>>{
                           {"abc"}, {"abc", "a b"}, {"abc"}, {"abc"}, {"abc"}, {}}));
    // Nothing is reported for an empty list before the first report.
    ChipReporter fresh;
    EXPECT_FALSE(fresh.onChips({}));
    EXPECT_TRUE(fresh.pristine());
    // A huge paste with line breaks becomes one chip as it is.
    std::string paste(200000, 'x');
    paste += "\n\ny ";
    EXPECT_EQ(entry.onTextChanged(paste).added->text.size(), paste.size() - 1);
}

TEST(FrameworkSearch, BlankTextsAreNotSearched) {
    struct Case {
        std::string typed;
        std::optional<std::string> searched;
    };
    for (const Case& c : std::vector<Case>{{"   ", std::nullopt},
                                           {"", std::nullopt},
                                           {" \t\n", std::nullopt},
                                           {"  cars ", "  cars "},
                                           {"\r\r", "\r\r"},
                                           {std::string(1 << 20, 'q'), std::string(1 << 20, 'q')}}) {
        EXPECT_EQ(searchedText(c.typed), c.searched) << c.typed.size();
        EXPECT_EQ(searchTextError(c.typed).has_value(), !c.searched) << c.typed.size();
    }
    EXPECT_EQ(searchTextError("   "), "enter-some-text-please");
}

TEST(FrameworkPrice, TagTexts) {
    auto range = [](std::int64_t min, std::int64_t max) {
        model::PriceRange r;
        r.min = min;
        r.max = max;
        r.currency = "eur";
        return r;
    };
    struct Case {
        std::optional<model::PriceRange> range;
        bool plain;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{range(100, 100), true, "100 eur"},
                                           {range(100, 200), false, "100  -  200 EUR"},
                                           {std::nullopt, false, "Undisclosed"}}) {
        auto shown = priceRangeTagContent(c.range, "Undisclosed");
        EXPECT_EQ(shown.plain, c.plain) << c.text;
        EXPECT_EQ(shown.text, c.text);
    }
}

TEST(FrameworkPrice, PickerHandlesAndReports) {
    PriceRangePickerModel picker;
    auto moved = picker.move(RangeHandle::upper, 30000);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->min, 10000);
    EXPECT_EQ(moved->max, 30000);
    EXPECT_EQ(moved->currency, "eur");
    // A handle stops at the gap; it never pushes the other one.
    struct Step {
        RangeHandle handle;
        double to;
        double lower, upper;
    };
    for (const Step& s : std::vector<Step>{{RangeHandle::upper, 10100, 10000, 10500},
                                           {RangeHandle::lower, 99999, 10000, 10500},
                                           {RangeHandle::lower, 10049, 10000, 10500},
                                           {RangeHandle::lower, -5, 100, 10500},
                                           {RangeHandle::upper, 1e9, 100, 100000},
                                           {RangeHandle::lower, std::nan(""), 100, 100000},
                                           {RangeHandle::lower, 99950, 99500, 100000}}) {
        picker.move(s.handle, s.to);
        EXPECT_EQ(picker.handles().lower(), s.lower) << s.to;
        EXPECT_EQ(picker.handles().upper(), s.upper) << s.to;
        EXPECT_GE(picker.handles().upper() - picker.handles().lower(), 500);
    }
    // A currency is only stored; the next move reports it. None reports nothing.
    picker.chooseCurrency("usd");
    EXPECT_EQ(picker.move(RangeHandle::lower, 500)->currency, "usd");
    picker.chooseCurrency(std::nullopt);
    EXPECT_FALSE(picker.move(RangeHandle::lower, 700));
    EXPECT_EQ(picker.handles().lower(), 700);  // the move itself still counts
    EXPECT_EQ(currencies(), (std::vector<std::string>{"usd", "eur", "pln"}));
}

// An update form's stored price: the picker starts at its ends, so moving one handle keeps the
// other end and the currency instead of the picker's defaults.
TEST(FrameworkPrice, PickerStartsFromAStoredRange) {
    struct Case {
        pyrane::model::PriceRange stored;
        double lower, upper;
    };
    for (const Case& c : std::vector<Case>{{{2000, 5000, "pln"}, 2000, 5000},
                                           {{50, 1000000000, "usd"}, 100, 100000},
                                           {{9000, 1000, "eur"}, 9000, 9500},
                                           {{100000, 100000, "eur"}, 99500, 100000},
                                           {{-7, 250, "eur"}, 100, 600}}) {
        PriceRangePickerModel picker(c.stored);
        SCOPED_TRACE(std::to_string(c.stored.min) + ".." + std::to_string(c.stored.max));
        EXPECT_EQ(picker.handles().lower(), c.lower);
        EXPECT_EQ(picker.handles().upper(), c.upper);
        EXPECT_EQ(picker.currency(), c.stored.currency);
    }
    PriceRangePickerModel picker(pyrane::model::PriceRange{2000, 5000, "pln"});
    auto moved = picker.move(RangeHandle::upper, 8000);
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, (pyrane::model::PriceRange{2000, 8000, "pln"}));
    PriceRangePickerModel fresh(std::nullopt);
    EXPECT_EQ(fresh.handles().lower(), 10000);
    EXPECT_EQ(fresh.handles().upper(), 20000);
    EXPECT_EQ(fresh.currency(), "eur");
}

TEST(FrameworkSlider, SnapsWithinItsRange) {
    struct Case {
        double in, out;
    };
    for (const Case& c : std::vector<Case>{{0, 1}, {1.4, 1}, {1.6, 2}, {5000.5, 5001}, {20000, 10000},
                                           {std::nan(""), 1}, {-INFINITY, 1}, {INFINITY, 1}})
        EXPECT_EQ(snapToStep(c.in, 1, 10000, 1), c.out) << c.in;
    EXPECT_EQ(singleSliderStart(1, 10000), 5000);
    EXPECT_EQ(singleSliderStart(1, 100), 100);
}

// The value boxes over a range slider's handles: centred on their handle, inside the widget, and
// parted at the middle between the handles when they would touch.
TEST(FrameworkSlider, ValueBoxesStayInsideAndApart) {
    struct Case {
        double lowerX, upperX, lowerW, upperW, width;
        double lower, upper;
    };
    for (const Case& c : std::vector<Case>{
             {100, 300, 60, 60, 400, 70, 270},    // apart: each centred on its handle
             {10, 390, 60, 60, 400, 0, 340},      // at the ends: kept inside
             {195, 205, 60, 60, 400, 138, 202},   // touching: parted round the middle, 4 apart
             {2, 12, 60, 60, 400, 0, 64},         // touching at an end: the pair inside
             {100, 120, 60, 60, 100, 0, 64}})     // wider than the widget: from its start
    {
        auto p = rangeIndicatorPlaces(c.lowerX, c.upperX, c.lowerW, c.upperW, c.width);
        EXPECT_DOUBLE_EQ(p.lower, c.lower) << c.lowerX << " " << c.upperX;
        EXPECT_DOUBLE_EQ(p.upper, c.upper) << c.lowerX << " " << c.upperX;
    }
}

// The value's text colour: the theme's when it reads on the box, else a shade of it that does.
TEST(FrameworkSlider, ValueTextReadsOnItsBox) {
    auto ratio = [](std::uint32_t a, std::uint32_t b) {
        auto lin = [](std::uint32_t c, int s) {
            double v = ((c >> s) & 0xFF) / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        auto lum = [&](std::uint32_t c) { return 0.2126 * lin(c, 16) + 0.7152 * lin(c, 8) + 0.0722 * lin(c, 0); };
        double x = lum(a), y = lum(b);
        return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
    };
    EXPECT_EQ(legibleOn(0xFF000000, 0xFFFFFFFF), 0xFF000000u);  // already legible: kept
    EXPECT_EQ(legibleOn(0xFF1E88E5, 0xFF1D1B20), 0xFF1E88E5u);  // the dark card
    for (std::uint32_t background : {0xFFF7F2FAu, 0xFFFFFFFFu, 0xFF1E88E5u, 0xFF777777u}) {
        std::uint32_t shade = legibleOn(0xFF1E88E5, background);
        EXPECT_GE(ratio(shade, background), 4.5) << std::hex << background;
    }
}

TEST(FrameworkDates, ListsOfTheBirthDateInput) {
    auto saved = model::DateTimeUtils::currentYear;
    model::DateTimeUtils::currentYear = [] { return 2026; };
    auto years = model::DateTimeUtils::years();
    model::DateTimeUtils::currentYear = saved;
    ASSERT_EQ(years.size(), 57u);
    EXPECT_EQ(years.front(), 2026);
    EXPECT_EQ(years.back(), 1970);
    struct Case {
        int month, last;
    };
    for (const Case& c : std::vector<Case>{{4, 30}, {1, 31}, {2, 31}, {11, 30}, {12, 31}}) {
        auto days = model::DateTimeUtils::daysForMount(c.month);
        EXPECT_EQ(days.front(), 1);
        EXPECT_EQ(days.back(), c.last) << c.month;
    }
}

TEST(FrameworkMarks, LookAndTexts) {
    EXPECT_EQ(errorInfoText(std::nullopt), "error");
    EXPECT_EQ(errorInfoText(std::string("timeout")), "error: timeout");
    // Neither built-in theme sets a label-text colour, so the "new" badge has no border.
    EXPECT_FALSE(newTagBorder(Theme::lightTheme));
    EXPECT_FALSE(newTagBorder(Theme::darkTheme));
    ThemeData labelled = Theme::lightTheme;
    labelled.labelText = 0xFF112233;
    ASSERT_TRUE(newTagBorder(labelled));
    EXPECT_EQ(newTagBorder(labelled)->width, 2);
    EXPECT_EQ(newTagBorder(labelled)->colour, 0xFF112233u);

    ThemeData white = Theme::lightTheme;
    white.card = 0xFFFFFFFF;
    auto fancy = Gradients::fancyGradient(white);
    ASSERT_EQ(fancy.colours.size(), 2u);
    EXPECT_EQ(fancy.colours[0], 0xFFFFFFFFu);
    EXPECT_EQ(fancy.colours[1], 0xFFE9F3FCu);  // 255 + (30 − 255) / 10 = 232.5, 243.1, 252.4
    EXPECT_EQ(Gradients::download().colours, (std::vector<std::uint32_t>{0xFF81C784, 0xFF43A047}));
    EXPECT_EQ(Gradients::language().kind, GradientKind::radial);

    using std::chrono::milliseconds;
    EXPECT_EQ(kDefaultTurn, std::chrono::seconds(10));
    EXPECT_DOUBLE_EQ(rotationTurns(milliseconds(2500), kDefaultTurn), 0.25);
    EXPECT_DOUBLE_EQ(rotationTurns(milliseconds(10000), kDefaultTurn), 0);
    EXPECT_DOUBLE_EQ(rotationTurns(milliseconds(750), kLoadingTurn), 0.5);
    EXPECT_EQ(defaultTextFieldRadius().radius, 12);
    EXPECT_EQ(defaultBorderRadius().radius, 16);
    EXPECT_EQ(formFieldDecoration(Theme::darkTheme).colour, Theme::darkTheme.onSurface);
}

// With the real catalogue: framework texts in the chosen language, month names following a change.
TEST(FrameworkTexts, RealCatalogueFollowsTheLanguage) {
    platform::Locale english{"en", "US"}, polish{"pl", "PL"};
    platform::Localization::Settings settings{{english, polish}, english, "", std::make_shared<talvo::l10n::CodegenLoader>()};
    auto layer = std::make_shared<platform::Localization>(std::move(settings), nullptr);
    layer->init(english).result();
    platform::setLocalization(layer);
    EXPECT_EQ(model::DateTimeUtils::mounts().front(), "january");
    layer->setLocale(polish).result();
    EXPECT_EQ(model::DateTimeUtils::mounts().front(), "styczeń");
    EXPECT_EQ(model::DateTimeUtils::mounts().size(), 12u);
    EXPECT_EQ(errorInfoText(std::string("x")), "błąd: x");
    // A framework key the catalogue lacks shows as the key.
    EXPECT_EQ(platform::tr("enter-some-text-please"), "wpisz jakiś tekst");
    EXPECT_EQ(platform::tr("a-key-no-catalogue-holds"), "a-key-no-catalogue-holds");
    talvo::ui::testing::installKeyPassthrough();
}
