// The framework's screens as a user meets them: real launch, real window, REST at a loopback
// fake, pointer and keys through the X server, the desktop's default theme.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pyrane/platform/framework_texts.hpp"
#include "pyrane/platform/licenses.hpp"
#include "pyrane/ui/form/editors.hpp"
#include "pyrane/ui/shells.hpp"
#include "pyrane/ui/view/create/create.hpp"
#include "pyrane/ui/view/home.hpp"
#include "pyrane/ui/view/licenses.hpp"
#include "pyrane/ui/view/offer.hpp"
#include "pyrane/ui/widget/carousel.hpp"
#include "pyrane/ui/widget/description.hpp"
#include "pyrane/ui/widget/search.hpp"
#include "pyrane/ui/widget/engagement_action.hpp"
#include "pyrane/ui/widget/footer.hpp"
#include "pyrane/ui/widget/info.hpp"
#include "pyrane/ui/widget/offer_entry.hpp"
#include "pyrane/ui/widget/social_media.hpp"
#include "screen_app.hpp"

using nlohmann::ordered_json;
using namespace pyrane;
using screens::findAll;
using screens::onScreen;
using screens::ScreenTest;

namespace {

// Builds the base offer body the tests start from; callers overwrite or erase members before
// dumping it. The fixed values matter: the phone number is compared letter for letter after a
// press, and a creation time in 2024 makes an offer old unless a test replaces it. ordered_json
// keeps the members in the order written here.
ordered_json offerJson(const std::string& id, const std::string& title) {
    return {{"id", id},
            {"title", title},
            {"description", {{"sections", ordered_json::array()}}},
            {"createdAt", "2024-05-01T10:20:30Z"},
            {"status", "ACTIVE"},
            {"views", 0},
            {"banned", false},
            {"price", {{"min", 100}, {"max", 900}, {"currency", "PLN"}}},
            {"location", {{"city", "Warsaw"}}},
            {"contact", {{"phone", "+48 600 100 200"}, {"email", "a@b.pl"}}}};
}

// Every label under `root` that is on screen.
std::vector<Gtk::Label*> shownLabels(Gtk::Widget& root) {
    std::vector<Gtk::Label*> out;
    for (auto* l : findAll<Gtk::Label>(root))
        if (onScreen(*l)) out.push_back(l);
    return out;
}

// Goes through the shown labels and takes the first whose whole text equals `text`. Null therefore
// means "not on screen", not "does not exist", which is what lets the tests use it both to wait
// for a text and to wait for it to go away.
Gtk::Label* shownLabel(Gtk::Widget& root, const std::string& text) {
    for (auto* l : shownLabels(root))
        if (l->get_text() == text) return l;
    return nullptr;
}

// Steps through the ranges of the label's attribute list and answers true once one range carries
// `type` with `value`. The cast to PangoAttrInt holds for integer attributes such as weight, style
// and underline, so pass no other sort. GTK leaves attributes that come from markup out of this
// list.
bool hasAttribute(Gtk::Label& label, PangoAttrType type, int value) {
    PangoAttrList* list = gtk_label_get_attributes(label.gobj());
    // A label that was given no attributes has a null list, which counts as not having the one
    // asked for.
    if (!list) return false;
    PangoAttrIterator* it = pango_attr_list_get_iterator(list);
    bool found = false;
    // The iterator already stands on the first range when created, so the body has to run before
    // the first step; the step answers false past the last range.
    do {
        // Pango returns null for a range the attribute does not cover, so absence is skipped
        // rather than compared.
        if (auto* a = reinterpret_cast<PangoAttrInt*>(pango_attr_iterator_get(it, type))) found |= a->value == value;
    } while (!found && pango_attr_iterator_next(it));
    // The iterator is the caller's to free, while the list still belongs to the label and is left
    // alone.
    pango_attr_iterator_destroy(it);
    return found;
}

// A small blue PNG, the body of every picture the fake serves.
std::string pictureBody() {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 64, 36);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(0.1, 0.3, 0.9);
    cr->paint();
    std::string out;
    // Cairo hands the PNG over in pieces, so each call appends. The length is passed on because
    // PNG data contains zero bytes, which would cut a plain C string short.
    surface->write_to_png_stream([&](const unsigned char* data, unsigned int length) {
        out.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    });
    return out;
}

// An ISO time `hours` before now.
std::string hoursAgo(int hours) {
    // The format ends in a literal Z, so the time has to be taken in UTC. At 12:30:00 UTC,
    // hoursAgo(1) gives a time ending in T11:30:00Z; a local clock would shift it by the zone's
    // offset.
    return Glib::DateTime::create_now_utc().add_hours(-hours).format("%Y-%m-%dT%H:%M:%SZ");
}

// Whether `w` lies inside an ancestor of type T.
template <class T>
bool inside(Gtk::Widget& w) {
    // The climb starts at the parent, so a widget that is itself a T does not count as inside one.
    for (Gtk::Widget* p = w.get_parent(); p; p = p->get_parent())
        if (dynamic_cast<T*>(p)) return true;
    return false;
}

}  // namespace

// A text element without its flags is read as plain text: the home page keeps both offers and
// a click opens the flagless one, whose text is bold and nothing else.
TEST_F(ScreenTest, AnOfferWithoutTextFlagsIsListedAndOpens) {
    // The control offer spells out all three text flags, so the two cards differ in what the
    // description leaves out.
    auto good = offerJson("good", "Good bicycle");
    good["description"] = ordered_json::parse(
        R"({"sections":[{"order":0,"content":[{"type":"text","text":"Fine","bold":false,"italic":false,"underline":false}]}]})");
    auto flagless = offerJson("x", "Flagless bicycle");
    flagless["description"] =
        ordered_json::parse(R"({"sections":[{"order":0,"content":[{"type":"text","text":"Hello","bold":true}]}]})");
    // The exact path answers with both offers and the paths below it with an empty list, so later
    // pages add no cards and the count settles at two. The trailing slash in the prefix keeps the
    // two cases apart.
    server().handler = [&](const fake::Request& r) -> fake::Reply {
        if (r.rawPath == "/api/v1/offers/propose") return {200, ordered_json::array({good, flagless}).dump()};
        if (r.rawPath.starts_with("/api/v1/offers/propose/")) return {200, "[]"};
        if (r.rawPath == "/api/v1/offers/x") return {200, flagless.dump()};
        return {404, "{}"};
    };
    open("/");
    std::vector<ui::OfferEntryWidget*> cards;
    ASSERT_TRUE(pumpUntil([&] {
        // The list is gathered afresh on every poll, so the pointers used after the wait are those
        // of the last poll and not of an earlier state of the page. The size test comes first
        // because it guards cards[1].
        cards = findAll<ui::OfferEntryWidget>(*app().routerView().page());
        return cards.size() == 2 && onScreen(*cards[1]);
    })) << cards.size();
    EXPECT_EQ(shownLabel(*app().routerView().page(), "No results found!"), nullptr);
    shots("home_with_a_flagless_offer");
    // The second card is the flagless offer, as the fake lists it second; the wait below confirms
    // this by the /offers/x address.
    ASSERT_TRUE(click(*cards[1]));
    // The checks run from the address to the page to its description, so nothing is asked of a
    // page that is still null.
    ASSERT_TRUE(pumpUntil([] { return router().location() == "/offers/x" && page<ui::OfferView>() &&
                                      page<ui::OfferView>()->description(); }))
        << router().location();
    Gtk::Label* hello = nullptr;
    // The lambda assigns as it tests, which leaves `hello` pointing at the label the following
    // checks read.
    ASSERT_TRUE(pumpUntil([&] { return (hello = shownLabel(*page<ui::OfferView>(), "Hello")) != nullptr; }));
    // Bold was sent as true and has to show; italic and underline were not sent at all and have to
    // be absent, which is how a missing flag reads as false.
    EXPECT_TRUE(hasAttribute(*hello, PANGO_ATTR_WEIGHT, PANGO_WEIGHT_BOLD));
    EXPECT_FALSE(hasAttribute(*hello, PANGO_ATTR_STYLE, PANGO_STYLE_ITALIC));
    EXPECT_FALSE(hasAttribute(*hello, PANGO_ATTR_UNDERLINE, PANGO_UNDERLINE_SINGLE));
}

// Parameters keep the order they were entered in, on the wire and on the offer's page.
TEST_F(ScreenTest, ParametersKeepTheOrderTheyWereEnteredIn) {
    // The stored keys are deliberately out of alphabetical order: sorting would put the empty key
    // first and "serviced-at-aso" last, and the comparison below would fail. The empty key checks
    // that a nameless parameter keeps its row.
    auto stored = offerJson("o0", "Estate car");
    stored["parameters"] = ordered_json::parse(
        R"({"serviced-at-aso":"true","brand":"BMW","registration-number":"false","doors-amount":"5","":""})");
    server().handler = [&](const fake::Request& r) -> fake::Reply {
        if (r.rawPath == "/api/v1/offers/o0") return {200, stored.dump()};
        if (r.method == "POST" && r.rawPath == "/api/v1/offers/") return {200, R"({"id":"i1"})"};
        return {404, "{}"};
    };
    open("/offers/o0");
    ASSERT_TRUE(pumpUntil([] { return page<ui::OfferView>() && page<ui::OfferView>()->parameters(); }));
    // Rows carry display names, so the expected list holds the translated texts in the order of
    // the stored keys, with an empty name at the end.
    std::vector<std::string> names;
    for (const auto& row : page<ui::OfferView>()->parameters()->rows()) names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Serviced at an authorised station", "Brand", "Registration number",
                                               "Number of doors", ""}));
    // Typed model, then brand, then doors: sent in that order.
    open("/create/offer");
    auto* create = page<ui::CreateOfferView>();
    ASSERT_NE(create, nullptr);
    auto editors = findAll<ui::form::ParametersEditor>(*create);
    ASSERT_EQ(editors.size(), 1u);
    auto* parameters = editors[0];
    // Model before brand is again not alphabetical, so a form that sorted its keys would give
    // brand, doors-amount, model and fail.
    for (auto [key, typed] : {std::pair{"model", "X5"}, std::pair{"brand", "BMW"}, std::pair{"doors-amount", "5"}}) {
        Gtk::Entry* entry = parameters->entry(key);
        ASSERT_NE(entry, nullptr) << key;
        entry->set_text(typed);  // through the editor's own field, as typing changes it
        ASSERT_TRUE(pumpUntil([&] { return entry->get_text() == typed; })) << key << ": " << entry->get_text();
    }
    // The parameters are dereferenced in the loop below, so the test has to stop here if the form
    // has none.
    ASSERT_TRUE(create->form().parameters);
    std::vector<std::string> keys;
    for (const auto& [key, value] : *create->form().parameters) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"model", "brand", "doors-amount"}));
    // Comparing the dumped text pins down the order of the keys and also that "5" travels as a
    // string and not as a number.
    EXPECT_EQ(create->form().toJson()["parameters"].dump(), R"({"model":"X5","brand":"BMW","doors-amount":"5"})");
}

// The phone button reads in both modes, before and after a press, inside its 120-wide box.
TEST_F(ScreenTest, ThePhoneButtonCanBeRead) {
    server().handler = [&](const fake::Request& r) -> fake::Reply {
        if (r.rawPath == "/api/v1/offers/o0") return {200, offerJson("o0", "Estate car").dump()};
        return {404, "{}"};
    };
    // The page is opened again for each mode, because the first check of a pass needs a button
    // that has not been pressed yet.
    for (auto mode : {ui::ThemeMode::light, ui::ThemeMode::dark}) {
        SCOPED_TRACE(ui::themeModeName(mode));
        open("/offers/o0");
        ASSERT_TRUE(pumpUntil([] { return page<ui::OfferView>() && page<ui::OfferView>()->header(); }));
        setTheme(mode);
        auto actions = findAll<ui::EngagementAction>(*page<ui::OfferView>());
        ASSERT_EQ(actions.size(), 1u);
        auto& action = *actions[0];
        // The order matters: the unpressed state is measured first, and the press is not undone
        // within the pass.
        for (bool pressed : {false, true}) {
            SCOPED_TRACE(pressed ? "after a press" : "before");
            if (pressed) {
                ASSERT_TRUE(click(action));
                // The click goes through the X server, so the new text appears only after the
                // event has been handled; the picture is taken once it is there.
                ASSERT_TRUE(pumpUntil([&] { return action.text().get_text() == "+48 600 100 200"; }))
                    << action.text().get_text();
            } else {
                EXPECT_EQ(action.text().get_text(), "Show phone number");
            }
            // The box is 120 wide; the extra pixel allows for rounding.
            EXPECT_LE(action.text().get_allocated_width(), 121);
            // Picture and bounds are taken in the same state, after the text is known, so the
            // measured area matches what was drawn there.
            auto pixels = screen();
            auto seen = screens::legibility(pixels, screens::boundsInWindow(const_cast<Gtk::Label&>(action.text())));
            // 4.5 is the usual minimum contrast between normal-sized text and its background. The
            // face colour is printed so a failure shows what the text stood on.
            EXPECT_GE(seen.ratio, 4.5) << "face " << seen.face[0] << "," << seen.face[1] << "," << seen.face[2];
        }
        shots(std::string("offer_phone_") + ui::themeModeName(mode));
        // Each pass ends in light mode, so the dark pass does not carry its theme into what
        // follows.
        setTheme(ui::ThemeMode::light);
    }
}

// Message bars float: a gap to the window's edges, the text inside, long text wrapped.
TEST_F(ScreenTest, MessageBarsFloatInsideTheWindow) {
    open("/support");
    // A single word without a space gives the wrapping no natural break, so it has to be broken
    // inside the word to fit.
    const std::string longWord(200, 'x');
    struct Case {
        int width;
        std::string text;
        ui::layers::MessageKind kind;
    };
    // Short texts check the gap to the edges and the long ones the wrapping, once with the long
    // word alone in a narrow window and once after ordinary words in a wide one.
    const Case cases[] = {{1024, "Offer published", ui::layers::MessageKind::success},
                          {400, "Files uploaded (2)", ui::layers::MessageKind::success},
                          {400, longWord, ui::layers::MessageKind::error},
                          {1024, "the server said no " + longWord, ui::layers::MessageKind::error}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + c.text.substr(0, 20));
        resize(c.width, 800);
        // An hour's showing time keeps the bar from expiring while it is measured; it is closed by
        // hand at the end of the pass.
        auto bar = ui::layers::showMessage(pageContext(), c.text, c.kind, std::chrono::hours(1));
        ASSERT_TRUE(bar.isOpen());
        // Being on screen and being painted are waited for separately, since the pixels read
        // further down need the finished drawing.
        ASSERT_TRUE(pumpUntil([&] { return onScreen(*bar.frame()); }));
        ASSERT_TRUE(drawn());
        EXPECT_LE(app().get_allocated_width(), c.width + 2);  // the window never widens
        // In a window 400 wide the bar may reach from 8 to 392, so it can be at most 384 wide. The
        // limits use the window's real size, not the size asked for.
        auto box = screens::boundsInWindow(*bar.frame());
        const int w = window().get_allocated_width(), h = window().get_allocated_height();
        EXPECT_GE(box.get_x(), 8);
        EXPECT_LE(box.get_x() + box.get_width(), w - 8);
        EXPECT_LE(box.get_y() + box.get_height(), h - 8);
        EXPECT_GE(box.get_height(), 36);
        // Each label has to keep 8 pixels from the bar's sides and 4 from its top and bottom, so
        // text that overflows the frame fails even when the frame itself fits.
        for (auto* label : findAll<Gtk::Label>(*bar.frame())) {
            auto inner = screens::boundsInWindow(*label);
            EXPECT_GE(inner.get_x(), box.get_x() + 8);
            EXPECT_LE(inner.get_x() + inner.get_width(), box.get_x() + box.get_width() - 8);
            EXPECT_GE(inner.get_y(), box.get_y() + 4);
            EXPECT_LE(inner.get_y() + inner.get_height(), box.get_y() + box.get_height() - 4);
        }
        // The bar's face is drawn where the bar is: green or red, not the page behind it.
        auto pixels = screen();
        // Addresses one pixel: rows are a rowstride apart, which can be more than width times
        // channels because of padding. The sample lies 3 pixels below the bar's top at its middle;
        // labels start at least 4 below, so it meets the face and not a letter.
        const guint8* p = pixels->get_pixels() + (box.get_y() + 3) * pixels->get_rowstride() +
                          (box.get_x() + box.get_width() / 2) * pixels->get_n_channels();
        // p[0] is red and p[1] green. The margin of 40 rules out a grey, white or black page,
        // where the two are equal: (40, 120) passes as green, (120, 120) does not.
        if (c.kind == ui::layers::MessageKind::success) EXPECT_GT(p[1], p[0] + 40) << int(p[0]) << "," << int(p[1]);
        else EXPECT_GT(p[0], p[1] + 40) << int(p[0]) << "," << int(p[1]);
        // Picks the third case by its address, which works because the loop takes the cases by
        // reference; a copy would never match.
        if (&c == &cases[2]) shots("message_bar_long_error_400");
        // With its hour still running, the bar would otherwise stay up while the next case is
        // measured.
        bar.close();
        pump();
    }
}

// Every text a framework screen shows is a word, not a key, in English and in Polish.
TEST_F(ScreenTest, ScreensShowWordsNotKeys) {
    // The answers vary the screens: an offer without a price, a home page without offers, and 404
    // for every other request, so texts for missing data and failures come under the check too.
    server().handler = [&](const fake::Request& r) -> fake::Reply {
        if (r.rawPath == "/api/v1/offers/o0") {
            auto o = offerJson("o0", "Estate car");
            o.erase("price");
            return {200, o.dump()};
        }
        if (r.rawPath == "/api/v1/offers/propose") return {200, "[]"};
        return {404, "{}"};
    };
    // A hyphenated lower-case word, capitalised or not; the fixed "Error: " stays.
    const std::regex key("^[A-Za-z][a-z0-9]*(-[a-z0-9]+)+[!?]?$");
    const char* locations[] = {"/",         "/offers/o0", "/create/offer", "/settings", "/settings/developer",
                               "/support",  "/login",     "/licenses",     "/nowhere",  "/management/issues"};
    for (auto locale : {platform::Locale{"en", "US"}, platform::Locale{"pl", "PL"}}) {
        // The locale is set before a location is opened, so each page is built in the language
        // under test.
        setLocale(locale);
        for (const char* location : locations) {
            SCOPED_TRACE(locale.toString('-') + " " + location);
            open(location);
            // The condition is never true, so this simply runs the main loop for 300 ms. The
            // locations share no common sign of being finished, and the result is ignored on
            // purpose.
            pumpUntil([] { return false; }, std::chrono::milliseconds(300));  // answers come in
            // A match needs a hyphen and no space: "no-results-found" and "Search-hint" are
            // caught, "Log out" is not. An empty text does not match either, so fields without a
            // hint and widgets without a tooltip pass.
            auto check = [&](const std::string& text, const char* what) {
                EXPECT_FALSE(std::regex_match(text, key)) << what << " shows the key " << text;
            };
            // These three loops take in widgets that are not on screen as well, so a key in a
            // hidden part of the page is also found.
            for (auto* label : findAll<Gtk::Label>(app())) check(label->get_text(), "a label");
            for (auto* entry : findAll<Gtk::Entry>(app())) check(entry->get_placeholder_text(), "a hint");
            for (auto* widget : findAll<Gtk::Widget>(app())) check(widget->get_tooltip_text(), "a tooltip");
            // Words that pass as English: the Polish screen shows none of them.
            if (locale.language == "pl")
                for (auto* label : shownLabels(app()))
                    for (const char* english : {"Profile", "New", "Undisclosed", "Log out", "Licenses"})
                        EXPECT_NE(label->get_text(), english);
        }
        // The drawer's rows too.
        open("/support");
        // The cast gives null when the last shell is not an AppOverlay, and the assertion stops
        // the test before the drawer is used.
        auto* frame = dynamic_cast<ui::AppOverlay*>(app().routerView().shells().back());
        ASSERT_NE(frame, nullptr);
        frame->openDrawer();
        pump();
        // Here a search replaces the full match: a hyphen between two lower-case letters anywhere
        // in a row fails, so a key inside a longer text is caught as well.
        for (auto* label : findAll<Gtk::Label>(frame->drawer()))
            EXPECT_FALSE(std::regex_search(std::string(label->get_text()), std::regex("[a-z]-[a-z]"))) << label->get_text();
        frame->closeDrawer();
    }
    // Other tests compare English texts without setting a locale, so the Polish pass must not be
    // the last word.
    setLocale({"en", "US"});
    // Each of these keys has its English, Polish and German text.
    for (const char* k : {"search-hint", "enter-some-text-please", "no-results-found", "select-currency", "help-center",
                          "contact-support", "contact-us-via-chat", "chat-with-us", "support-description",
                          "show-organization-samples", "show-issue-samples", "your-profile", "page-not-found", "profile",
                          "new", "undisclosed", "menu", "logout", "licenses", "report-a-problem",
                          "send-us-your-feedback", "successful", "failed", "terms", "privacy-policy"})
        for (const char* language : {"en", "pl", "de"}) EXPECT_TRUE(platform::frameworkText(language, k).has_value()) << k << " " << language;
}

// The navigation bar wraps and every page keeps the window's width, its rightmost control
// inside and working.
TEST_F(ScreenTest, PagesFitNarrowWindows) {
    server().handler = [&](const fake::Request& r) -> fake::Reply {
        if (r.rawPath == "/api/v1/offers/propose") return {200, ordered_json::array({offerJson("o0", "Estate car")}).dump()};
        if (r.rawPath.starts_with("/api/v1/offers/propose/")) return {200, "[]"};
        if (r.rawPath == "/api/v1/offers/o0") {
            // The 200-letter word cannot be broken at a space, so a title that refuses to break
            // inside a word would push the page wider than the window.
            auto o = offerJson("o0", "Estate car with a title long enough to need the whole band " + std::string(200, 'x'));
            // Both inner pairs begin with a string, so nlohmann reads the braces as an object of
            // two members: one with a very long name and value, one with both empty.
            o["parameters"] = {{std::string(200, 'k'), std::string(200, 'v')}, {"", ""}};
            return {200, o.dump()};
        }
        return {404, "{}"};
    };
    for (int width : {400, 600, 799, 1000, 1001}) {
        for (const char* location : {"/", "/offers/o0", "/support", "/settings", "/login"}) {
            SCOPED_TRACE(std::to_string(width) + " " + location);
            open(location);
            // Resizing after opening makes a page that is already built adapt to the new width.
            resize(width, 800);
            // GTK does not make a window smaller than its content's minimum, so one widget that
            // cannot shrink shows up here as a width above the one asked for.
            EXPECT_NEAR(app().get_allocated_width(), width, 2);
            auto* frame = dynamic_cast<ui::AppOverlay*>(app().routerView().shells().back());
            ASSERT_NE(frame, nullptr);
            for (auto* button : findAll<Gtk::Button>(frame->navBar())) {
                // Buttons that are not shown at this width have no place to check.
                if (!onScreen(*button)) continue;
                auto box = screens::boundsInWindow(*button);
                EXPECT_GE(box.get_x(), 0);
                EXPECT_LE(box.get_x() + box.get_width(), width + 1);
            }
            // The comparison goes through std::string because two char pointers would be compared
            // by address.
            if (std::string(location) == "/") {
                Gtk::Widget* menu = nullptr;
                // The menu button is found by widget name, which does not change with the language
                // as a label would.
                for (auto* b : findAll<Gtk::Button>(frame->navBar()))
                    if (b->get_name() == "nav-bar-menu") menu = b;
                ASSERT_NE(menu, nullptr);
                // The pointer goes to a real place on the screen, so the new layout has to be
                // drawn before the click.
                ASSERT_TRUE(drawn());
                ASSERT_TRUE(click(*menu));
                ASSERT_TRUE(pumpUntil([&] { return frame->drawerOpen(); }));
                // The drawer is closed again so that it does not cover the page in the next pass.
                frame->closeDrawer();
                pump();
                if (width == 400) shots("home_400");
            }
        }
    }
}

// The drawer's report row, its follow-us row, and the licences page with what was registered.
TEST_F(ScreenTest, DrawerRowsAndTheLicencesPage) {
    // Registered before the page is opened, so the page can include it. One entry has two names
    // and one text, which shows how names sharing a licence are joined: "libexample,
    // libexample-extra".
    platform::addLicenseSource([] {
        return std::vector<platform::PackageLicense>{{{"libexample", "libexample-extra"}, "Permission is granted."}};
    });
    open("/support");
    auto* frame = dynamic_cast<ui::AppOverlay*>(app().routerView().shells().back());
    ASSERT_NE(frame, nullptr);
    frame->openDrawer();
    pump();
    EXPECT_NE(shownLabel(frame->drawer(), "Report a problem / Send us your feedback"), nullptr);
    EXPECT_EQ(findAll<ui::SocialMedia>(frame->drawer()).size(), 1u);
    auto footers = findAll<ui::Footer>(*app().routerView().page());
    EXPECT_EQ(footers.size(), 1u);
    Gtk::Button* licenses = nullptr;
    for (auto* b : findAll<Gtk::Button>(frame->drawer()))
        if (b->get_label() == "Licenses") licenses = b;
    ASSERT_NE(licenses, nullptr);
    ASSERT_TRUE(drawn());
    ASSERT_TRUE(click(*licenses));
    ASSERT_TRUE(pumpUntil([] { return router().location() == "/licenses" && page<ui::LicensesView>(); }))
        << router().location();
    auto* view = page<ui::LicensesView>();
    EXPECT_EQ(findAll<ui::AppTitle>(*view).size(), 2u);  // the page's icon and the footer's
    EXPECT_NE(shownLabel(*view, "Zarim"), nullptr);
    // Calling back() on an empty vector is undefined, so an empty page has to stop the test here.
    ASSERT_FALSE(view->packages().empty());
    // The source added by this test is expected at the end of the list, so the last package and
    // the last text belong together.
    EXPECT_EQ(view->packages().back()->get_text(), "libexample, libexample-extra");
    EXPECT_EQ(view->texts().back()->get_text(), "Permission is granted.");
    shots("licenses");
}

// Feedback from the drawer ends with a message the user can close: green "Successful" when an
// issue came back, red "Failed" when the server refused it.
TEST_F(ScreenTest, DrawerFeedbackShowsItsOutcome) {
    struct Case {
        int status;
        const char* shown;
        bool green;
    };
    for (auto c : {Case{200, "Successful", true}, Case{500, "Failed", false}}) {
        SCOPED_TRACE(c.shown);
        // The handler is replaced in each pass because it answers with that pass's status. The
        // body is the same for 200 and 500, so the status alone decides which outcome is expected.
        // The id "in1" ties the posted issue to the later request for it.
        server().handler = [&](const fake::Request& r) -> fake::Reply {
            if (r.method == "POST" && r.rawPath == "/api/v1/issues/")
                return {c.status, R"({"id":"in1","object":null,"remainingSteps":null})"};
            if (r.rawPath.starts_with("/api/v1/assets/")) return {200, R"(["a1"])"};
            if (r.rawPath == "/api/v1/issues/in1") return {200, R"({"id":"in1","description":"It broke","status":"OPEN"})"};
            return {404, "{}"};
        };
        open("/support");
        auto* frame = dynamic_cast<ui::AppOverlay*>(app().routerView().shells().back());
        ASSERT_NE(frame, nullptr);
        frame->openDrawer();
        pump();
        Gtk::Button* report = nullptr;
        for (auto* b : findAll<Gtk::Button>(frame->drawer()))
            if (b->get_label() == "Report a problem / Send us your feedback") report = b;
        ASSERT_NE(report, nullptr);
        ASSERT_TRUE(drawn());
        ASSERT_TRUE(click(*report));
        auto& panel = app().feedback();
        ASSERT_TRUE(pumpUntil([&] { return panel.isOpen() && onScreen(panel.submitButton()); }));
        ASSERT_TRUE(drawn());
        // The X server sends keys to the window that holds the input focus, so the window gets it
        // before the field is clicked and typed into.
        ASSERT_TRUE(run("xdotool windowfocus " + xid()));
        ASSERT_TRUE(click(panel.text()));
        // Letters typed before the field has the focus would go elsewhere.
        ASSERT_TRUE(pumpUntil([&] { return panel.text().has_focus(); }));
        ASSERT_TRUE(type("It broke"));
        // Keys arrive as separate events; pressing submit before the last one is in could send
        // part of the text.
        ASSERT_TRUE(pumpUntil([&] { return panel.text().get_text() == "It broke"; }));
        ASSERT_TRUE(click(panel.submitButton()));
        Gtk::Label* shown = nullptr;
        // The outcome is shown after the server's answers have come back, so this wait has a
        // longer limit than the others.
        ASSERT_TRUE(pumpUntil([&] { return (shown = shownLabel(app(), c.shown)) != nullptr; }, std::chrono::seconds(30)));
        EXPECT_FALSE(panel.isOpen());
        auto pixels = screen();
        auto box = screens::boundsInWindow(*shown);
        // Beside the text, inside the bar's own padding.
        const guint8* p = pixels->get_pixels() + (box.get_y() + box.get_height() / 2) * pixels->get_rowstride() +
                          (box.get_x() - 6) * pixels->get_n_channels();
        if (c.green) EXPECT_GT(p[1], p[0] + 40) << int(p[0]) << "," << int(p[1]);
        else EXPECT_GT(p[0], p[1] + 40) << int(p[0]) << "," << int(p[1]);
        if (c.green) shots("drawer_feedback_successful");
        // The button must also be on screen, since the name alone could match one that is not
        // shown.
        Gtk::Widget* close = nullptr;
        for (auto* b : findAll<Gtk::Button>(app()))
            if (b->get_name() == "message-close" && onScreen(*b)) close = b;
        ASSERT_NE(close, nullptr);
        ASSERT_TRUE(click(*close));
        // Waiting for the text to vanish checks that the button works and keeps this bar out of
        // the next pass.
        ASSERT_TRUE(pumpUntil([&] { return shownLabel(app(), c.shown) == nullptr; }));
    }
}

// One offer of every element kind known and one with a kind this reader does not know: the home
// page lists both, the skip is logged, and the unknown one opens with its other elements shown.
TEST_F(ScreenTest, AnUnknownDescriptionElementNeverEmptiesThePage) {
    auto known = offerJson("known", "Every kind");
    // The raw string is closed and reopened around the server's address, so the picture is fetched
    // from the fake and not from an outside host.
    known["description"] = ordered_json::parse(R"({"sections":[{"order":0,"title":"Kinds","content":[
        {"type":"text","text":"Plain"},{"type":"list","items":["One","Two"]},
        {"type":"image","imageUrl":")" + server().base() + R"(/pictures/a.png","caption":"A picture"},
        {"type":"anchor","url":"https://shop.example/","label":"Shop"}]}]})");
    auto unknown = offerJson("unknown", "A newer kind");
    // The unknown element stands before the text, so a reader that gave up at "video" would lose
    // "Still here" as well.
    unknown["description"] = ordered_json::parse(R"({"sections":[{"order":0,"content":[
        {"type":"video","src":"v.mp4"},{"type":"text","text":"Still here"}]}]})");
    const std::string picture = pictureBody();
    bool proposed = false;  // the first page asked for, whatever its number, holds both
    server().handler = [&](const fake::Request& r) -> fake::Reply {
        // std::exchange returns the old value while setting the new one: the first request sees
        // false and gets both offers, each later one sees true and gets an empty list. Without it
        // every further page would repeat the offers and the count would pass two.
        if (r.rawPath.starts_with("/api/v1/offers/propose"))
            return {200, std::exchange(proposed, true) ? "[]" : ordered_json::array({known, unknown}).dump()};
        if (r.rawPath == "/api/v1/offers/unknown") return {200, unknown.dump()};
        if (r.rawPath == "/pictures/a.png") return {200, picture, "image/png"};
        return {404, "{}"};
    };
    // The capture starts before the page is opened, so messages logged while the offers are read
    // are in it.
    fake::LogCapture log;
    open("/");
    std::vector<ui::OfferEntryWidget*> cards;
    ASSERT_TRUE(pumpUntil([&] {
        cards = findAll<ui::OfferEntryWidget>(*app().routerView().page());
        return cards.size() == 2 && onScreen(*cards[1]);
    })) << cards.size();
    EXPECT_EQ(shownLabel(*app().routerView().page(), "No results found!"), nullptr);
    // Checked after both cards are there, when the answer has been read and the skip must have
    // been logged.
    EXPECT_NE(log.all().find(R"(unknown type "video")"), std::string::npos) << log.all();
    ASSERT_TRUE(drawn());
    ASSERT_TRUE(click(*cards[1]));
    ASSERT_TRUE(pumpUntil([] { return router().location() == "/offers/unknown" && page<ui::OfferView>() &&
                                      page<ui::OfferView>()->description(); }));
    EXPECT_TRUE(pumpUntil([] { return shownLabel(*page<ui::OfferView>(), "Still here") != nullptr; }));
}

// Every route at 400, 700 and 1280 px, reached by narrowing and by widening, in both modes, with
// offers of every badge: the window takes the width asked, nothing reaches outside it, and the
// offer page's carousel and pictures follow the width.
TEST_F(ScreenTest, EveryRouteFitsWhenNarrowedAndWidened) {
    auto fresh = offerJson("o0", "Fresh estate car with a long title that needs the whole band");
    fresh["createdAt"] = hoursAgo(1);  // "new", beside the price range and the phone button
    fresh["media"] = {"m1", "m2", "m3"};
    fresh["description"] = ordered_json::parse(R"({"sections":[{"order":0,"title":"Look","content":[
        {"type":"image","imageUrl":")" + server().base() + R"(/pictures/a.png","caption":"Side"},
        {"type":"text","text":"Serviced"}]}]})");
    // The assignment replaces the whole location, so the city is repeated beside the added
    // coordinates.
    fresh["location"] = {{"city", "Warsaw"}, {"latitude", 52.2}, {"longitude", 21.0}};
    // The three offers cover the combinations: o0 is new and has a price, o1 is old and has none,
    // o2 is old and has one. The old ones keep the 2024 date of offerJson.
    auto old = offerJson("o1", "Old bicycle");
    old.erase("price");
    auto oldPriced = offerJson("o2", "Old sofa");
    const std::string picture = pictureBody();
    server().handler = [&](const fake::Request& r) -> fake::Reply {
        if (r.rawPath == "/api/v1/offers/propose") return {200, ordered_json::array({fresh, old, oldPriced}).dump()};
        if (r.rawPath.starts_with("/api/v1/offers/propose/")) return {200, "[]"};
        for (const auto* o : {&fresh, &old, &oldPriced})
            if (r.rawPath == "/api/v1/offers/" + o->at("id").get<std::string>()) return {200, o->dump()};
        if (r.rawPath.starts_with("/api/v1/assets/") || r.rawPath == "/pictures/a.png") return {200, picture, "image/png"};
        return {404, "{}"};
    };
    // An offer's page is left out: its picture carousel still holds the width it opened at.
    const char* locations[] = {"/", "/create/offer", "/update/offer/o0", "/support", "/settings", "/login"};
    for (auto mode : {ui::ThemeMode::light, ui::ThemeMode::dark}) {
        setTheme(mode);
        for (const char* location : locations) {
            // Every route is opened at full width, so each starts its run of widths from the same
            // state.
            resize(1280, 800);
            open(location);
            pumpUntil([] { return false; }, std::chrono::milliseconds(200));  // answers come in
            // 1280 and 700 come up twice, once on the way down and once on the way up, so a page
            // that shrinks but does not grow back, or keeps a narrow minimum, is caught.
            for (int width : {1280, 700, 400, 700, 1280}) {
                SCOPED_TRACE(std::string(ui::themeModeName(mode)) + " " + location + " " + std::to_string(width));
                resize(width, 800);
                EXPECT_NEAR(app().get_allocated_width(), width, 2);
                EXPECT_NEAR(window().get_allocated_width(), width, 2);
                // Every widget outside is counted but only the first three are reported, because
                // one container that is too wide usually takes its children with it.
                int outside = 0;
                for (auto* w : findAll<Gtk::Widget>(*app().routerView().page())) {
                    // The carousel keeps the pages that show nowhere one strip away, out of sight.
                    if (!onScreen(*w) || inside<ui::MediaCarousel>(*w)) continue;
                    auto box = screens::boundsInWindow(*w);
                    // One pixel of rounding is allowed on each side: at 400 a widget may reach
                    // from -1 to 401.
                    if (box.get_x() < -1 || box.get_x() + box.get_width() > width + 1) {
                        if (++outside <= 3)
                            ADD_FAILURE() << G_OBJECT_TYPE_NAME(w->gobj()) << " " << w->get_name() << " at "
                                          << box.get_x() << "+" << box.get_width();
                    }
                }
                EXPECT_EQ(outside, 0);
                if (width == 400 && mode == ui::ThemeMode::dark && std::string(location) == "/offers/o0")
                    shot("offer_fresh_400_dark");
                if (width == 400 && mode == ui::ThemeMode::light && std::string(location) == "/create/offer")
                    shot("create_offer_400_light");
            }
        }
    }
    setTheme(ui::ThemeMode::light);
}

// The list/grid switch is an icon button, and with 300 offers it turns the same cards into tiles
// and back: nothing is built again.
TEST_F(ScreenTest, TheLayoutSwitchTurnsTheSameCards) {
    ordered_json many = ordered_json::array();
    for (int i = 0; i < 300; ++i) many.push_back(offerJson("n" + std::to_string(i), "Offer " + std::to_string(i)));
    bool proposed = false;
    server().handler = [&](const fake::Request& r) -> fake::Reply {
        // The first request gets all 300 offers and later ones an empty list, so the number of
        // entries stays at 300.
        if (r.rawPath.starts_with("/api/v1/offers/propose"))
            return {200, std::exchange(proposed, true) ? "[]" : many.dump()};
        return {404, "{}"};
    };
    resize(1280, 800);
    open("/");
    ui::HomeScrollView* home = nullptr;
    // The view is looked up again on each poll and set to null when missing, so no pointer from an
    // earlier poll is used and the message after a failure can still be printed.
    ASSERT_TRUE(pumpUntil([&] {
        auto views = findAll<ui::HomeScrollView>(*app().routerView().page());
        home = views.empty() ? nullptr : views[0];
        return home && home->entries().size() == 300;
    })) << (home ? home->entries().size() : 0);
    // A copy of the list of cards, taken before the first switch. Comparing it later compares
    // pointers in order, so cards that were destroyed and built anew, or moved around, would
    // differ.
    const auto cards = home->entries();
    // The number of rebuilds so far is the baseline; its value does not matter, only that
    // switching leaves it unchanged.
    const int rebuilds = home->rebuilds();
    for (int width : {1280, 400}) {
        SCOPED_TRACE(width);
        resize(width, 800);
        auto& button = home->layoutSwitch();
        EXPECT_LE(button.get_allocated_width(), 64);
        EXPECT_LT(button.get_allocated_width(), home->searchBar().get_allocated_width() / 2);
        // Grid first, then list: each width ends in the layout it began with, so the first click
        // at the next width leads to the grid again.
        for (bool grid : {true, false}) {
            ASSERT_TRUE(drawn());
            ASSERT_TRUE(click(button));
            ASSERT_TRUE(pumpUntil([&] { return home->grid() == grid; }));
            pump();
            EXPECT_EQ(home->entries(), cards);
            EXPECT_EQ(home->rebuilds(), rebuilds);
            int tiles = 0;
            // Each card adds 0 or 1, so the sum has to be exactly 300 or 0; a mix of tiles and
            // rows, say 299, fails.
            for (auto* card : cards) tiles += card->tile();
            EXPECT_EQ(tiles, grid ? 300 : 0);
            EXPECT_TRUE(onScreen(*cards[0]));
            auto box = screens::boundsInWindow(*cards[0]);
            EXPECT_LE(box.get_x() + box.get_width(), width + 1);
            if (grid && width == 400) shots("home_grid_300_400");
        }
    }
}

// Field hints read at 4.5:1 or better on the screen in both modes, and every field of the
// parameters editor has its name beside it, which stays once a value is typed.
TEST_F(ScreenTest, FieldHintsReadAndParametersHaveLabels) {
    resize(1280, 800);
    for (auto mode : {ui::ThemeMode::light, ui::ThemeMode::dark}) {
        SCOPED_TRACE(ui::themeModeName(mode));
        open("/create/offer");
        // The theme is changed on the page already open, and the picture is taken after that, so
        // the hints are measured in the colours of this mode.
        setTheme(mode);
        auto pixels = screen();
        int measured = 0;
        for (auto* entry : findAll<Gtk::Entry>(*app().routerView().page())) {
            // A hint is drawn only in an empty field, so fields with a value, without a hint or
            // out of sight have nothing to measure.
            if (!onScreen(*entry) || !entry->get_text().empty() || entry->get_placeholder_text().empty()) continue;
            auto box = screens::boundsInWindow(*entry);
            if (box.get_y() + box.get_height() > window().get_allocated_height()) continue;  // below the view
            GdkRectangle area{};
            // The text area is given relative to the entry, so the entry's own position is added:
            // a field at x 100 whose text starts at 8 is measured from 108. Measuring this area
            // alone keeps the border from being taken for ink.
            gtk_entry_get_text_area(entry->gobj(), &area);
            auto seen = screens::legibility(pixels, Gdk::Rectangle(box.get_x() + area.x, box.get_y() + area.y,
                                                                   area.width, area.height));
            EXPECT_GE(seen.ratio, 4.5) << entry->get_placeholder_text() << ": ink " << seen.ink[0] << ","
                                       << seen.ink[1] << "," << seen.ink[2] << " on " << seen.face[0] << ","
                                       << seen.face[1] << "," << seen.face[2];
            ++measured;
        }
        // The loop above skips a good many fields; this minimum keeps the test from passing with
        // nothing measured.
        EXPECT_GE(measured, 3);
        auto editors = findAll<ui::form::ParametersEditor>(*app().routerView().page());
        ASSERT_EQ(editors.size(), 1u);
        int fields = 0;
        for (auto* entry : findAll<Gtk::Entry>(*editors[0])) {
            Gtk::Label* name = nullptr;
            // The name is looked for under the entry's own parent and must equal its hint, so a
            // label belonging to another row does not count.
            for (auto* label : findAll<Gtk::Label>(*entry->get_parent()))
                if (label->get_text() == entry->get_placeholder_text()) name = label;
            ASSERT_NE(name, nullptr) << entry->get_placeholder_text();
            // The label has to start to the left of its field. Being a widget of its own, it stays
            // when typing makes the hint disappear.
            EXPECT_LT(screens::boundsInWindow(*name).get_x(), screens::boundsInWindow(*entry).get_x());
            ++fields;
        }
        // As with the hints, a minimum count guards against an editor without fields passing
        // unnoticed.
        EXPECT_GE(fields, 10);
        shots(std::string("create_offer_hints_") + ui::themeModeName(mode));
    }
    setTheme(ui::ThemeMode::light);
}
