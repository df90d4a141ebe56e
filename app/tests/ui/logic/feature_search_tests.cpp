// Feature search without a display: folding, the catalogue's trails and keywords in every locale,
// the ranking, the bar's keys and geometry, and the walk from a hit to its control on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "../support/key_passthrough.hpp"
#include "l10n/codegen_loader.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/widget/editor/feature_search/feature_search_model.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = talvo::ui::widget::editor::feature_search;
namespace pc = pyrane::core;
using pyrane::platform::tr;

// The locale's texts for the life of the object; the binary's other tests see the catalogue keys.
class Texts {
public:
    // The loader works asynchronously, so its task is pumped to the end on a private virtual loop
    // that is current just for this constructor. The finished layer is then installed for the
    // whole process, so callers of tr() see it once the constructor returns.
    explicit Texts(pyrane::platform::Locale locale) {
        pyrane::platform::Localization::Settings settings;
        settings.supportedLocales = {{"en", "US"}, {"pl", "PL"}, {"de", "DE"}};
        settings.fallbackLocale = {"en", "US"};
        settings.loader = std::make_shared<talvo::l10n::CodegenLoader>();
        auto layer = std::make_shared<pyrane::platform::Localization>(settings, nullptr);
        pc::VirtualEventLoop loop;
        pc::ScopedLoop scoped(loop);
        auto init = layer->init(locale);
        loop.runUntil([&] { return init.done(); });
        pyrane::platform::setLocalization(layer);
    }
    // Puts the key passthrough back rather than whatever was installed before, so two Texts
    // objects must not overlap if the outer one is still needed after the inner one ends.
    ~Texts() { talvo::ui::testing::installKeyPassthrough(); }
};

// Hands back the catalogue's own row by reference, not a copy. EXPECT is used because ASSERT needs
// a function returning void.
const fs::UiFeature& feature(std::string_view id) {
    auto* f = fs::findUiFeature(id);
    EXPECT_TRUE(f) << id;
    return *f;
}

// Keeps the order of the hits, so a comparison of two results also compares their ranking. The ids
// are copied into strings, so the list may outlive the hits it came from.
std::vector<std::string> idsOf(const std::vector<fs::FeatureHit>& hits) {
    std::vector<std::string> ids;
    for (auto& h : hits) ids.emplace_back(h.feature->id);
    return ids;
}

TEST(FeatureSearch, FoldQueryLowersAndFoldsPolishAndGermanLetters) {
    // Łączenie and its plain spelling share one folded form, which is what lets either find the
    // other. ß grows to two letters, so a folded text can have more letters than its source. \U
    // takes exactly eight hex digits, so the Cd after the emoji stays two letters.
    struct Case {
        const char* text;
        const char* folded;
    } cases[] = {
        {"Łączenie", "laczenie"},
        {"laczenie", "laczenie"},
        {"Straße", "strasse"},
        {"ZAŻÓŁĆ GĘŚLĄ JAŹŃ", "zazolc gesla jazn"},
        {"ÄÖÜ äöü", "aou aou"},
        {"Ab\U0001F600Cd", "ab\U0001F600cd"},  // one code point beyond the basic plane, kept whole
        {"Éclair", "éclair"},                   // lowered, not folded
        {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(fs::foldQuery(c.text), c.folded) << c.text;
    // Invalid bytes are read as replacement characters rather than cut or passed on.
    EXPECT_EQ(fs::foldQuery("A\xff" "B"), "a\uFFFDb");
}

TEST(FeatureSearch, CatalogueRowsTrailsAndKeywordsInEveryLocale) {
    const auto all = fs::uiFeatures();
    // A change in the number of rows has to be matched here, and likewise the keyword count below.
    ASSERT_EQ(all.size(), 66u);
    std::set<std::string_view> ids;
    int keywords = 0;
    for (auto& f : all) {
        // insert() reports false in its second member for an id already present, so a duplicate id
        // fails here under its own name.
        EXPECT_TRUE(ids.insert(f.id).second) << f.id;
        if (!f.anchorId.empty()) {
            EXPECT_EQ(f.anchorId, f.id);
        }
        // Compares two truth values, so it binds both ways: a page row must have no anchor, and a
        // row with another host must have one. Page rows have nothing to point at once the page is
        // open.
        EXPECT_EQ(f.anchorId.empty(), f.host == fs::FeatureHost::page) << f.id;
        keywords += f.hasKeywords;
    }
    EXPECT_EQ(keywords, 29);

    for (pyrane::platform::Locale locale : {pyrane::platform::Locale{"en", "US"}, {"pl", "PL"}, {"de", "DE"}}) {
        // The rows hold keys and look their text up when asked, so the list fetched once above
        // gives each locale's text in turn. A text that equals its key counts as untranslated.
        Texts texts(locale);
        SCOPED_TRACE(locale.toString());
        for (auto& f : all) {
            EXPECT_NE(f.label(), f.labelKey) << f.id;
            if (f.hasKeywords) {
                EXPECT_NE(f.keywords(), f.keywordsKey()) << f.id;
            }
            if (!f.whereKey.empty()) {
                EXPECT_NE(tr(f.whereKey), f.whereKey) << f.id;
            }
        }
    }

    // Built after the loop, because the destructor of the loop's last Texts puts the passthrough
    // back and would otherwise wipe out the English texts.
    Texts english({"en", "US"});
    struct Trail {
        const char* id;
        const char* trail;
    } trails[] = {
        {"fx.add", "Edit \u25B8 Effects"},
        {"file.save", "Top menu \u25B8 File"},
        {"edit.scopes", "Edit \u25B8 Toolbar"},
        {"page.audio", "Page"},
        {"media.storage", "Media \u25B8 Toolbar"},
        {"title.font", "Edit \u25B8 Title editor"},
        {"tools.transcript", "Top menu \u25B8 Tools"},
    };
    for (auto& t : trails) EXPECT_EQ(feature(t.id).trail(), t.trail) << t.id;
    EXPECT_EQ(fs::routeLabel("/editor/elsewhere"), "");
    // Entries that share a label differ by their trail.
    for (auto [a, b] : {std::pair{"page.media", "edit.bin.media"}, {"page.audio", "edit.bin.audio"},
                        {"edit.addMedia", "media.addMedia"}}) {
        EXPECT_EQ(feature(a).label(), feature(b).label());
        EXPECT_NE(feature(a).trail(), feature(b).trail());
    }
    // The trail of this row names the Tools menu, yet its route is the Transcript page, so trail
    // and route can't be derived from each other.
    EXPECT_EQ(feature("tools.transcript").route, "/editor/transcript");
}

TEST(FeatureSearch, WordStartsAndTheScoreRules) {
    // A token starts a word when it sits at position 0 or when the character before it is neither
    // letter nor digit. In "baaa" the token "aa" occurs at 1 and at 2, each time after a letter,
    // so the answer is no.
    struct Start {
        const char* text;
        const char* token;
        bool starts;
    } starts[] = {
        {"add audio track", "au", true},
        {"daudio", "au", false},      // after a letter
        {"2audio", "au", false},      // after a digit
        {"żaudio", "au", false},      // after a letter beyond ASCII
        {"x-audio", "au", true},      // after punctuation
        {"laudio audio", "au", true}, // the second occurrence counts
        {"baaa", "aa", false},        // overlapping occurrences are all tried, each after a letter
        {"aaa", "aa", true},          // position 0
        {"", "au", false},
    };
    for (auto& s : starts) EXPECT_EQ(fs::detail::startsAtWord(s.text, s.token), s.starts) << s.text << " / " << s.token;

    // One row for each tier, from best to none: whole label, start of the label, start of a later
    // word in it, anywhere in it, start of a keyword, inside a keyword, trail, no match. "in"
    // doesn't begin "zoom in" but begins its second word, so it gets 600, while "oom" lies inside
    // a word and gets 400. The texts are passed in lower case already.
    struct Score {
        const char* token;
        const char* label;
        const char* keywords;
        const char* trail;
        int score;
    } scores[] = {
        {"zoom in", "zoom in", "", "", 1000},
        {"zoom", "zoom in", "", "", 800},
        {"in", "zoom in", "", "", 600},
        {"oom", "zoom in", "", "", 400},
        {"whole", "fit to window", "whole view scale", "", 300},
        {"cale", "fit to window", "whole view scale", "", 200},
        {"menu", "fit to window", "", "top menu ▸ view", 100},
        {"nothing", "fit to window", "whole", "top menu", 0},
    };
    for (auto& s : scores) EXPECT_EQ(fs::detail::scoreToken(s.token, s.label, s.keywords, s.trail), s.score) << s.token;
}

TEST(FeatureSearch, RankingInEnglishAndPolish) {
    {
        Texts english({"en", "US"});
        auto zoom = fs::searchFeatures("Zoom");
        // Stops the test before the indexing below could run past the end of a short list.
        ASSERT_GE(zoom.size(), 3u);
        EXPECT_EQ(idsOf(zoom)[0], "view.zoomIn");
        EXPECT_EQ(idsOf(zoom)[1], "view.zoomOut");
        EXPECT_EQ(zoom[0].score, 800);
        EXPECT_EQ(zoom[1].score, 800);
        // Comes after the two zoom entries because 300 is the tier of a keyword match, below the
        // 800 of a label that begins with the query.
        EXPECT_EQ(idsOf(zoom)[2], "view.fit");
        EXPECT_EQ(zoom[2].score, 300);

        // Looked up by id, since the place of this hit in the list isn't under test. Its 600 is
        // the tier for a word start that isn't the start of the label.
        auto au = fs::searchFeatures("au");
        auto track = std::ranges::find(au, std::string_view("audio.addTrack"), [](auto& h) { return h.feature->id; });
        ASSERT_NE(track, au.end());
        EXPECT_EQ(track->score, 600);

        EXPECT_TRUE(fs::searchFeatures("   ").empty());
        EXPECT_TRUE(fs::searchFeatures("").empty());
        EXPECT_TRUE(fs::searchFeatures("qqqqzz").empty());
        // At most 12 hits, whatever matches.
        EXPECT_EQ(fs::searchFeatures("e").size(), fs::kMaxHits);
        // Hostile queries: long, and many tokens.
        EXPECT_TRUE(fs::searchFeatures(std::string(10000, 'x')).empty());
        // Two thousand copies of one matching token must still give hits: repetition may not turn
        // a match into a miss.
        std::string many;
        for (int i = 0; i < 2000; ++i) many += "e ";
        EXPECT_FALSE(fs::searchFeatures(many).empty());
        // Upper case and surrounding space change nothing.
        EXPECT_EQ(idsOf(fs::searchFeatures("  ZOOM  ")), idsOf(zoom));
    }
    {
        Texts polish({"pl", "PL"});
        auto hits = idsOf(fs::searchFeatures("napisy srt"));
        // Sorted by id because the test is about which two entries match, not which ranks first.
        std::ranges::sort(hits);
        EXPECT_EQ(hits, (std::vector<std::string>{"file.subsExport", "file.subsImport"}));
        // Folded either way round.
        EXPECT_EQ(idsOf(fs::searchFeatures("ŚCIEŻKĘ")), idsOf(fs::searchFeatures("sciezke")));
    }
}

TEST(FeatureSearch, EveryEntryIsAmongTheTopHitsForItsOwnLabelInEveryLocale) {
    for (pyrane::platform::Locale locale : {pyrane::platform::Locale{"en", "US"}, {"pl", "PL"}, {"de", "DE"}}) {
        Texts texts(locale);
        for (auto& f : fs::uiFeatures()) {
            auto hits = fs::searchFeatures(f.label());
            ASSERT_FALSE(hits.empty()) << locale.toString() << " " << f.id;
            // Compares addresses, so a hit must point at the catalogue's own row. A copy of the
            // row with equal contents would not be found.
            auto own = std::ranges::find(hits, &f, &fs::FeatureHit::feature);
            ASSERT_NE(own, hits.end()) << locale.toString() << " " << f.id << " \"" << f.label() << "\"";
            // Asks for a tie with the first hit, not for first place: page.audio and
            // edit.bin.audio share a label, so a search for it can put just one of them in front.
            EXPECT_EQ(own->score, hits.front().score) << locale.toString() << " " << f.id;
        }
    }
}

TEST(FeatureSearch, BarStateKeysAndTheOpenSignal) {
    Texts english({"en", "US"});
    fs::FeatureSearchBarModel bar;
    // The result tells whether the call changed anything: true for the call that opens the bar,
    // false when it is open already. close() further down answers in the same way.
    EXPECT_TRUE(bar.open());
    EXPECT_FALSE(bar.open());
    bar.setQuery("Zoom");
    // The steps below need exactly three hits: up goes from 0 to 2, down returns to 0, and another
    // down reaches 1, which is Zoom out.
    ASSERT_EQ(bar.hits().size(), 3u);
    EXPECT_TRUE(bar.panelShown());
    // Up from the first wraps to the third, Down from the third to the first.
    EXPECT_TRUE(bar.key(fs::SearchKey::up));
    EXPECT_EQ(bar.highlighted(), 2u);
    EXPECT_TRUE(bar.key(fs::SearchKey::down));
    EXPECT_EQ(bar.highlighted(), 0u);
    EXPECT_TRUE(bar.key(fs::SearchKey::down));
    const fs::UiFeature* chosen = nullptr;
    EXPECT_TRUE(bar.key(fs::SearchKey::enter, &chosen));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id, "view.zoomOut");
    // False means the bar did not use the key, which leaves it to the text field.
    EXPECT_FALSE(bar.key(fs::SearchKey::other));
    // A new query highlights its first hit.
    bar.setQuery("Zoom I");
    // The highlight stood at 1 before this query, so 0 shows that it was reset and not merely left
    // alone.
    EXPECT_EQ(bar.highlighted(), 0u);

    // No hits: the panel stays with its note, and the arrows and Enter go to the field.
    bar.setQuery("qqqq");
    EXPECT_TRUE(bar.hits().empty());
    EXPECT_TRUE(bar.panelShown());
    for (auto k : {fs::SearchKey::up, fs::SearchKey::down, fs::SearchKey::enter}) EXPECT_FALSE(bar.key(k));
    // Only spaces hide the panel.
    bar.setQuery("   ");
    EXPECT_FALSE(bar.panelShown());

    bar.setQuery("Zoom");
    // A single Escape both clears the query and closes the bar, even with text in the field.
    EXPECT_TRUE(bar.key(fs::SearchKey::escape));
    EXPECT_FALSE(bar.isOpen());
    EXPECT_EQ(bar.text(), "");
    EXPECT_TRUE(bar.hits().empty());
    EXPECT_FALSE(bar.panelShown());
    EXPECT_FALSE(bar.close());

    int heard = 0;
    // The signal is shared by the whole process and its value grows with each request, so the test
    // compares against the value found here and not against zero.
    auto before = fs::featureSearchOpenSignal().value();
    {
        auto sub = fs::featureSearchOpenSignal().listen([&] { ++heard; });
        fs::openFeatureSearch();
    }
    // The listener's subscription ended with the block, so this request isn't heard, yet it still
    // raises the value. That gives one call heard but two counted.
    fs::openFeatureSearch();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(fs::featureSearchOpenSignal().value(), before + 2);
}

TEST(FeatureSearch, BarAndPanelGeometry) {
    EXPECT_DOUBLE_EQ(fs::barWidth(0, 1280), 24);
    EXPECT_DOUBLE_EQ(fs::barWidth(1, 1280), 300);
    EXPECT_DOUBLE_EQ(fs::barWidth(1, 300), 140);
    // At a window width of 460 the open bar is 200 wide, so half way from 24 it measures 24 + 176
    // * 0.5 = 112.
    EXPECT_DOUBLE_EQ(fs::barWidth(0.5, 460), 24 + (200 - 24) * 0.5);

    // The panel's right edge lines up with the bar's: 900 + 300 - 340 = 860, and its top is 6
    // below the bar, 4 + 24 + 6 = 34. Without a bar it keeps 8 from the window's right edge, 1280
    // - 8 - 340 = 932. In a window 300 wide it shrinks to 300 - 16 = 284.
    struct Case {
        double w, h;
        std::optional<fs::Rect> bar;
        double content;
        fs::Rect panel;
    } cases[] = {
        {1280, 800, fs::Rect{900, 4, 300, 24}, 200, {860, 34, 340, 200}},
        // Unmeasured bar: at the right, under the top bar.
        {1280, 800, std::nullopt, 200, {932, 38, 340, 200}},
        // A bar near the left edge keeps the panel 8 px in; a narrow window narrows it.
        {1280, 800, fs::Rect{10, 4, 24, 24}, 200, {8, 34, 340, 200}},
        {300, 800, fs::Rect{200, 4, 24, 24}, 200, {8, 34, 284, 200}},
        // A short window still gives 120 px.
        {1280, 100, fs::Rect{900, 4, 300, 24}, 500, {860, 34, 340, 120}},
    };
    for (auto& c : cases) {
        auto r = fs::resultsPanelRect(c.w, c.h, c.bar, c.content);
        EXPECT_EQ(r, c.panel) << c.w << "x" << c.h << " " << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
    // A point in the padding above the first row, or below the last of the three rows, belongs to
    // no row.
    EXPECT_EQ(fs::resultRowAt(2, 3), std::nullopt);
    EXPECT_EQ(fs::resultRowAt(fs::kPanelPadding + 1, 3), 0u);
    EXPECT_EQ(fs::resultRowAt(fs::kPanelPadding + 2 * fs::kPanelRowHeight + 1, 3), 2u);
    EXPECT_EQ(fs::resultRowAt(fs::kPanelPadding + 3 * fs::kPanelRowHeight + 1, 3), std::nullopt);
}

// The walk over recording ports on virtual time.
class FeatureGo : public ::testing::Test {
protected:
    // The loop comes first because the members after it are built on it. Members are destroyed in
    // reverse order, so the completers are gone before the loop they were made with.
    pc::VirtualEventLoop loop;
    pc::ScopedLoop scoped{loop};
    Texts english{{"en", "US"}};
    std::string path = "/editor/media";
    std::vector<std::string> calls;
    // What the walk sees as bound controls. A test adds an entry part way through to act as a
    // control that has just appeared.
    std::map<std::string, fs::Rect> rects;
    // Empty until the walk asks for a frame or a spotlight. The walk then waits until the test
    // completes the one it was given, so neither may be dereferenced before that.
    std::optional<pc::Completer<>> frame, spot;
    bool shown = true;

    // The ports capture the fixture and read its fields at each call, so a test can change path,
    // rects or shown in the middle of a walk. The fixture must outlive the walk.
    fs::FeatureGoPorts ports() {
        fs::FeatureGoPorts p;
        p.timers = &loop;
        p.shown = [this] { return shown; };
        p.currentPath = [this] { return path; };
        p.navigate = [this](const std::string& to) {
            calls.push_back("go " + to);
            path = to;
        };
        p.nextFrame = [this] {
            frame.emplace(loop);
            calls.push_back("frame");
            return frame->task();
        };
        p.reveal = [this](std::string_view id) { calls.push_back("reveal " + std::string(id)); };
        p.rectOf = [this](std::string_view id) -> std::optional<fs::Rect> {
            auto it = rects.find(std::string(id));
            if (it == rects.end()) return std::nullopt;
            return it->second;
        };
        p.spotlight = [this](fs::Rect r, std::string label, std::string trail, std::string hint) {
            // The whole-number x at the end tells which rectangle was spotlighted, so tests give
            // their rectangles different x values.
            calls.push_back("spot " + label + " | " + trail + " | " + hint + " @" + std::to_string(int(r.x)));
            spot.emplace(loop);
            return spot->task();
        };
        return p;
    }
};

TEST_F(FeatureGo, SwitchesPageRevealsTheMenuAndSpotlightsTheItem) {
    auto go = fs::goToFeature(feature("file.save"), ports());
    loop.runUntilIdle();
    // The reveal is held back until the new page has had a frame.
    EXPECT_EQ(calls, (std::vector<std::string>{"go /editor/edit", "frame"}));
    frame->complete();
    loop.runUntilIdle();
    EXPECT_EQ(calls.back(), "reveal menu.file");
    // The item shows up while the menu opens; the first lookup comes 260 ms after the reveal.
    rects["file.save"] = {40, 60, 100, 36};
    loop.advance(259ms);
    EXPECT_EQ(calls.size(), 3u);
    loop.advance(1ms);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls.back(), "spot Save project | Top menu \u25B8 File | Here it is \u2014 click to use it @40");
    // The walk lasts as long as the spotlight does, and its result is the rectangle that was
    // shown.
    EXPECT_FALSE(go.done());
    spot->complete();
    loop.runUntilIdle();
    ASSERT_TRUE(go.done());
    EXPECT_EQ(go.result(), (fs::Rect{40, 60, 100, 36}));
}

TEST_F(FeatureGo, AnAnchorThatNeverBindsFallsBackToTheRevealAnchorAfterTwentyLookups) {
    // Already on the entry's page, so the walk neither navigates nor waits for a frame and starts
    // with the reveal.
    path = "/editor/edit";
    rects["menu.file"] = {7, 0, 40, 32};
    auto start = loop.now();
    auto go = fs::goToFeature(feature("file.save"), ports());
    // Lookups run at 260, 300 and so on to 260 + 19 * 40 = 1020 ms, which makes twenty. One more
    // wait of 40 ms ends at 1060 ms, and there the walk falls back to the menu's rectangle while
    // keeping the item's own label.
    loop.advance(260ms + 19 * 40ms);
    EXPECT_EQ(calls, (std::vector<std::string>{"reveal menu.file"}));
    loop.advance(40ms);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.back().substr(0, 17), "spot Save project");
    EXPECT_TRUE(calls.back().ends_with(" @7")) << calls.back();
    EXPECT_EQ(loop.now() - start, 260ms + 20 * 40ms);
    spot->complete();
    loop.runUntilIdle();
    EXPECT_TRUE(go.done());
}

TEST_F(FeatureGo, PagesOnlySwitchAndAGoneBarStopsTheWalk) {
    {
        auto go = fs::goToFeature(feature("page.audio"), ports());
        // Completed without running the loop first, which works because the call above already
        // runs the walk as far as its wait for the frame.
        frame->complete();
        loop.runUntilIdle();
        ASSERT_TRUE(go.done());
        // A page entry has no control to point at, so the walk ends after the switch without a
        // rectangle.
        EXPECT_FALSE(go.result());
        EXPECT_EQ(calls, (std::vector<std::string>{"go /editor/audio", "frame"}));
    }
    calls.clear();
    {
        // "tools.transcript" lives on the Transcript page: switch first, then open Tools there.
        auto go = fs::goToFeature(feature("tools.transcript"), ports());
        frame->complete();
        loop.runUntilIdle();
        EXPECT_EQ(calls, (std::vector<std::string>{"go /editor/transcript", "frame", "reveal menu.tools"}));
        // The bar goes away while waiting for the anchor: nothing more happens.
        shown = false;
        loop.advance(2s);
        ASSERT_TRUE(go.done());
        EXPECT_FALSE(go.result());
        EXPECT_EQ(calls.size(), 3u);
    }
    calls.clear();
    {
        // The block before left shown false, so it has to be set again. With the path already on
        // the entry's page, the walk reaches its reveal within the call itself, before shown turns
        // false.
        shown = true;
        path = "/editor/edit";
        auto go = fs::goToFeature(feature("fx.add"), ports());
        // Gone before the reveal wait is over.
        shown = false;
        loop.advance(1s);
        ASSERT_TRUE(go.done());
        EXPECT_EQ(calls, (std::vector<std::string>{"reveal edit.bin.effects"}));
    }
}

}  // namespace
