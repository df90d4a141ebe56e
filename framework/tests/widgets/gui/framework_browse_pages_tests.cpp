// The browsing pages inside the real app over the loopback REST fake: the home page's paging,
// refresh, search and layouts; an offer's page; the user's own offers with their removal
// questions; the saved page and the engagement explorer. Real input goes through xdotool.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "../../app_window.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/ui/shells.hpp"
#include "pyrane/ui/style/theme.hpp"
#include "pyrane/ui/view/engagement.hpp"
#include "pyrane/ui/view/home.hpp"
#include "pyrane/ui/view/my_offers.hpp"
#include "pyrane/ui/view/offer.hpp"
#include "pyrane/ui/view/saved.hpp"
#include "pyrane/ui/view/settings/settings.hpp"
#include "pyrane/ui/layers/page_layers.hpp"
#include "pyrane/ui/widget/carousel.hpp"
#include "pyrane/ui/widget/info.hpp"
#include "pyrane/ui/widget/search.hpp"
#include "real_input.hpp"

namespace t = talvo::ui::testing;
using framework_tests::AppWindow;
using nlohmann::json;
using namespace pyrane;

namespace {

// Builds the smallest offer the fake server answers with. With withId false the "id" key is absent
// altogether rather than present and empty, which is what the test of an offer without an id
// needs. The fixed createdAt and city matter elsewhere: the offer page's new tag is judged against
// that date, and the contrast test finds the place label by "Warsaw".
json offerJson(const std::string& id, const std::string& title, bool withId = true) {
    json o = {{"title", title},
              {"description", {{"sections", json::array()}}},
              {"createdAt", "2024-05-01T10:20:30Z"},
              {"status", "ACTIVE"},
              {"views", 0},
              {"banned", false},
              {"price", {{"min", 100}, {"max", 900}, {"currency", "PLN"}}},
              {"location", {{"latitude", 52}, {"longitude", 21}, {"city", "Warsaw"}}}};
    if (withId) o["id"] = id;
    return o;
}

// Makes a JSON array of offers numbered from `from` up to but not including from + count, so
// offersPage(50, 2, "Bike ") holds ids o50 and o51 titled "Bike 50" and "Bike 51". The number sits
// in both id and title, so a test can tell from a title which page an entry came from.
std::string offersPage(int from, int count, const std::string& prefix = "Offer ") {
    json list = json::array();
    for (int i = from; i < from + count; ++i) list.push_back(offerJson("o" + std::to_string(i), prefix + std::to_string(i)));
    return list.dump();
}

// A PNG of the given size in one colour, made here.
std::string pngOf(int w, int h, double r, double g, double b) {
    // RGB24 has no alpha channel, so the picture is opaque whatever it is drawn over.
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, w, h);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(r, g, b);
    cr->paint();
    std::string out;
    // Cairo hands the encoded file over in several chunks, so each call must append to what came
    // before. Returning success is what lets the encoder go on to the next chunk.
    surface->write_to_png_stream([&](const unsigned char* data, unsigned int length) {
        out.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    });
    return out;
}

// The page a propose request asks for, or -1 for any other request.
int pageOf(const std::string& rawPath) {
    // The bare path is page 0 and "/api/v1/offers/propose/3" is page 3. Other paths give -1, so a
    // handler can test for >= 0 or switch on the result. What follows the slash has to start with
    // a number, since std::stoi throws otherwise.
    const std::string base = "/api/v1/offers/propose";
    if (rawPath == base) return 0;
    if (!rawPath.starts_with(base + "/")) return -1;
    return std::stoi(rawPath.substr(base.size() + 1));
}
// The inverse of pageOf: page 0 has no suffix, so 0 gives the bare path and 3 gives the path
// ending in "/3".
std::string proposePath(int page) {
    return "/api/v1/offers/propose" + (page ? "/" + std::to_string(page) : std::string());
}

// The card of the question holding `control`.
Gtk::Container& questionCard(Gtk::Widget& control) {
    // Climbs from the control through its parents until one carries the dialog's style class, so a
    // caller needs only a button of the question and no pointer to the dialog.
    Gtk::Widget* up = &control;
    while (up && !up->get_style_context()->has_class("pyrane-dialog")) up = up->get_parent();
    // An EXPECT, because the function returns a reference and gtest's ASSERT macros work only in
    // functions returning void. After a failure the control itself stands in for the card; a
    // Gtk::Button is a container too, so the cast still holds for one.
    EXPECT_NE(up, nullptr);
    return *dynamic_cast<Gtk::Container*>(up ? up : &control);
}
// Declared here because the my-offers test uses it before its definition further down. Both belong
// to the same unnamed namespace of this translation unit.
void expectPaddedCard(Gtk::Container& card);

// Fixture for the tests below: the app window with the offer service at hand, a dark theme at the
// start, and helpers for finding and clicking what is on the screen. Its lookups go through the
// live widget tree, so they see whatever page and dialogs are shown at that moment.
struct BrowsePages : AppWindow {
    std::shared_ptr<service::OfferService> offers;
    // The base class comes first, since the service is asked of the app it sets up. Animations are
    // switched off so that a widget reaches its final place and look at once, which the allocation
    // and pixel checks rely on.
    void SetUp() override {
        AppWindow::SetUp();
        Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
        offers = service<service::OfferService>();
        ui::Theme::themeMode = ui::ThemeMode::dark;
        ui::applyTheme(ui::ThemeMode::dark);
    }
    // The theme mode is global and outlives a test. Setting it back to dark keeps a test that
    // stopped halfway through its light round from passing the light theme on to the next one.
    void TearDown() override {
        AppWindow::TearDown();
        ui::Theme::themeMode = ui::ThemeMode::dark;
        ui::applyTheme(ui::ThemeMode::dark);
    }
    // Light and dark shots of the window as it is.
    void shots(const std::string& name) {
        // Dark comes last, so a test goes on in dark mode after its shots, the same mode SetUp
        // chose. The pump after each switch lets the new style reach the widgets before the
        // picture is taken.
        for (auto mode : {ui::ThemeMode::light, ui::ThemeMode::dark}) {
            ui::Theme::themeMode = mode;
            ui::applyTheme(mode);
            pump();
            shot(name + (mode == ui::ThemeMode::dark ? "_dark" : "_light"));
        }
    }
    // A real click at the middle of `widget`, through the X server.
    bool clickCentre(Gtk::Widget& widget) {
        // The middle comes from the widget's allocation, so the widget must be laid out and on the
        // screen before the call. The loop is pumped while xdotool runs, as the app has to handle
        // the events in the same thread that waits for the command.
        int sx = 0, sy = 0;
        framework_tests::screenPoint(widget, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2, sx, sy);
        return framework_tests::runWhilePumping(
            loop(), "xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " click 1");
    }
    ui::HomeScrollView& home() {
        // Waits for both the page and its content, because the view can be there before its scroll
        // view is. The reference returned belongs to the open page and must not be used once the
        // router has left it.
        pumpUntil([] { return page<ui::HomeView>() && page<ui::HomeView>()->content(); });
        auto* view = page<ui::HomeView>();
        EXPECT_NE(view, nullptr);
        EXPECT_NE(view->content(), nullptr);
        return *view->content();
    }
    static void scrollToEnd(ui::HomeScrollView& h) {
        // An adjustment's value is the top of the visible part, so its largest value is the upper
        // bound less one page: with 3000 px of content and 700 px shown, that is 2300.
        auto adj = h.scroller().get_vadjustment();
        adj->set_value(adj->get_upper() - adj->get_page_size());
    }
    // The buttons anywhere in the window reading `label`.
    static std::vector<Gtk::Button*> buttons(const std::string& label) {
        // Only drawable buttons count, so one that is hidden or not mapped is left out. Tests use
        // the size of the result to tell whether a question is open: one "Yes" while it is shown,
        // none after it closes.
        std::vector<Gtk::Button*> out;
        for (auto* b : t::findAll<Gtk::Button>(window()))
            if (b->get_label() == label && b->get_is_drawable()) out.push_back(b);
        return out;
    }
    // Compares the whole text, not a part of it, and skips labels that are not drawable. The waits
    // for a dialog to appear and to go away both rest on this.
    static bool showsText(const std::string& text) {
        for (auto* l : t::findAll<Gtk::Label>(window()))
            if (l->get_text() == text && l->get_is_drawable()) return true;
        return false;
    }
    // Opens a location without letting virtual time pass (for the item cache's window).
    static Gtk::Widget* openAtOnce(const std::string& location) {
        // A changed page pointer marks the arrival of the new page. The 200 rounds only bound the
        // wait: if the page never changes, the old one is returned and the caller's checks have to
        // notice.
        Gtk::Widget* before = app().routerView().page();
        router().go(location);
        for (int i = 0; i < 200 && app().routerView().page() == before; ++i) pump();
        return app().routerView().page();
    }
};

}  // namespace

TEST_F(BrowsePages, HomePagesThroughTheProposalsOneFetchAtATime) {
    // The page count lives in the service, across openings of the page.
    const int base = offers->page;
    server().handler = [base](const fake::Request& r) -> fake::Reply {
        // The cases count from the page the service had reached when the test began, so the test
        // does not depend on which tests ran earlier. A request for something else gives -1 -
        // base, which is below zero and lands in the 404.
        switch (pageOf(r.rawPath) - base) {
        case 0: return {200, offersPage(0, 12)};
        case 1: return {200, offersPage(12, 12)};
        case 2: return {200, "[]"};
        case 3: return {200, offersPage(100, 2, "Fresh ")};
        default: return {404, "{}"};
        }
    };
    // One leftover offer makes the emptying visible: had it stayed, the list would hold 13 entries
    // after the first page instead of 12.
    offers->proposed = {model::Offer{}};  // what an earlier visit left
    open("/");
    auto& h = home();
    // Opening empties the list and asks for the next page.
    ASSERT_TRUE(pumpUntil([&] { return h.entries().size() == 12; }));
    // requestsTo also counts longer paths that begin with the one given, so this is the total of
    // propose requests for whatever page. That is why the same call gives 2 below, after pages
    // base and base + 1.
    EXPECT_EQ(requestsTo("GET", "/api/v1/offers/propose").size(), 1u);
    EXPECT_EQ(server().requests.back().rawPath, proposePath(base));
    EXPECT_EQ(h.entries()[0]->title().get_text(), "Offer 0");
    // Taken once the first page is in, so the later comparison covers just the arrival of the
    // second page.
    int rebuilds = h.rebuilds();

    // Two triggers at the end before the answer: one request, one page appended.
    scrollToEnd(h);
    // The scroll has already reached the end, so this second call meets a fetch under way. It must
    // neither send another request nor skip a page; the counts below are read after the answer,
    // when a doubled request would have shown up.
    h.fetchNextPage();
    EXPECT_TRUE(h.fetching());
    ASSERT_TRUE(pumpUntil([&] { return h.entries().size() == 24 && !h.fetching(); }));
    pump();
    EXPECT_EQ(requestsTo("GET", proposePath(base + 1)).size(), 1u);
    EXPECT_EQ(requestsTo("GET", "/api/v1/offers/propose").size(), 2u);
    EXPECT_EQ(h.rebuilds(), rebuilds);  // appended, not rebuilt
    EXPECT_EQ(h.entries()[12]->title().get_text(), "Offer 12");
    shots("framework_home_list");

    // An empty page still advances the count.
    h.fetchNextPage();
    // Three answers have come by now, for base, base + 1 and base + 2, so the next page to ask for
    // is base + 3. Waiting on the service's count is needed because the list itself does not
    // change.
    ASSERT_TRUE(pumpUntil([&] { return offers->page == base + 3 && !h.fetching(); }));
    EXPECT_EQ(h.entries().size(), 24u);

    // Refreshing after three pages empties the list and asks for the fourth.
    h.refresh();
    // Checked without pumping, so it shows that refresh empties the list at once, before the
    // answer. The two entries awaited next can therefore come only from the new request.
    EXPECT_TRUE(h.showsNoResults());
    ASSERT_TRUE(pumpUntil([&] { return h.entries().size() == 2; }));
    EXPECT_EQ(requestsTo("GET", proposePath(base + 3)).size(), 1u);
    EXPECT_EQ(h.entries()[0]->title().get_text(), "Fresh 100");
}

TEST_F(BrowsePages, HomeSearchesAndSwitchesLayout) {
    server().handler = [](const fake::Request& r) -> fake::Reply {
        if (r.rawPath.starts_with("/api/v1/offers/propose")) return {200, offersPage(0, 7)};
        if (r.rawPath == "/api/v1/offers/search/") {
            // An absent "q" reads as an empty string and gets the empty list, so a wrongly named
            // key would fail the wait for two results rather than throw in the handler.
            auto q = json::parse(r.body).value("q", "");
            return {200, q == "bike" ? offersPage(50, 2, "Bike ") : "[]"};
        }
        return {404, "{}"};
    };
    open("/");
    auto& h = home();
    ASSERT_TRUE(pumpUntil([&] { return h.entries().size() == 7; }));

    EXPECT_EQ(h.layoutSwitch().get_tooltip_text(), "Switch to grid view");
    h.layoutSwitch().clicked();
    pump();
    EXPECT_TRUE(h.grid());
    EXPECT_EQ(h.layoutSwitch().get_tooltip_text(), "Switch to list view");
    EXPECT_EQ(h.gridColumns(), 3);  // the window is 1024 wide
    EXPECT_EQ(h.entries().size(), 7u);
    auto* cell = h.entries()[0];
    // The ratio is width over height: a cell 340 px wide should be about 400 px high. The
    // tolerance leaves room for whole pixels and for the borders around the cells.
    EXPECT_NEAR(double(cell->get_allocated_width()) / cell->get_allocated_height(), 0.85, 0.05);
    shots("framework_home_grid");
    // At 1000 px the grid has two columns and at 1024 it has three, so the change of column count
    // falls between these widths. The same seven entries are laid out again without a new visit to
    // the page.
    resize(1000, 768);
    ASSERT_TRUE(pumpUntil([&] { return h.gridColumns() == 2; }));
    // Back to the list layout, so the search below replaces rows of the list and not cells of the
    // grid.
    h.layoutSwitch().clicked();
    pump();
    EXPECT_FALSE(h.grid());

    // A search posts the query and replaces the list, even by nothing.
    h.searchBar().field().set_text("bike");
    h.searchBar().submit();
    ASSERT_TRUE(pumpUntil([&] { return h.entries().size() == 2; }));
    auto posted = requestsTo("POST", "/api/v1/offers/search/");
    ASSERT_EQ(posted.size(), 1u);
    // The body is compared as parsed JSON, so spacing does not matter but an extra key would fail.
    EXPECT_EQ(json::parse(posted[0].body), json({{"q", "bike"}}));
    EXPECT_EQ(h.entries()[0]->title().get_text(), "Bike 50");
    h.searchBar().field().set_text("nothing");
    h.searchBar().submit();
    ASSERT_TRUE(pumpUntil([&] { return h.showsNoResults(); }));
    EXPECT_TRUE(h.entries().empty());
    shots("framework_home_no_results");
}

TEST_F(BrowsePages, HomeAnswersAfterThePageClosedChangeNothing) {
    server().handler = [](const fake::Request& r) -> fake::Reply {
        if (r.rawPath == "/api/v1/offers/search/") return {200, offersPage(70, 3, "Late ")};
        if (r.rawPath.starts_with("/api/v1/offers/propose")) return {200, offersPage(0, 4)};
        return {404, "{}"};
    };
    open("/");
    auto& h = home();
    ASSERT_TRUE(pumpUntil([&] { return h.entries().size() == 4; }));
    // A search, a refresh and a page on their way while the page closes.
    h.searchBar().field().set_text("late");
    h.searchBar().submit();
    // Read before the refresh starts, so that before + 1 later proves that the refresh's answer
    // was taken in by the service although its page was gone.
    const int before = offers->page;
    h.refresh();
    // The page closes on the program's loop alone, before the toolkit's loop can carry any answer.
    router().go("/saved");
    // Running only this loop closes the page while both requests are still on their way; pump
    // would let the toolkit's loop carry them. From here on `h` refers to a destroyed page, so the
    // rest of the test looks at the service and the server alone.
    loop().runUntilIdle();
    ASSERT_EQ(page<ui::HomeView>(), nullptr);
    EXPECT_TRUE(requestsTo("POST", "/api/v1/offers/search/").empty());
    ASSERT_EQ(page<ui::HomeView>(), nullptr);
    // The search request reaches the server only now, with no home page left to receive the
    // answer.
    ASSERT_TRUE(pumpUntil([] { return requestsTo("POST", "/api/v1/offers/search/").size() == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return offers->page == before + 1; }));
    // Nothing signals that an answer was dropped, so these extra rounds give the late search
    // result its chance to do damage. Had it been applied, the list would hold the three "Late"
    // offers in place of the four from the refresh.
    for (int i = 0; i < 20; ++i) pump();
    // The search's answer replaced nothing: the list holds the refresh's page only.
    ASSERT_EQ(offers->proposed.size(), 4u);
    EXPECT_EQ(offers->proposed[0].title, "Offer 0");
}

TEST_F(BrowsePages, HomeRealInputScrollsToTheEndAndOpensACard) {
    const int base = offers->page;
    server().handler = [base](const fake::Request& r) -> fake::Reply {
        if (pageOf(r.rawPath) == base) return {200, offersPage(0, 15)};
        // Every later page gives five more offers, since the long scroll may reach the end again
        // and ask for more than one. That is also why the wait below accepts 20 entries or more,
        // while page base + 1 itself must be asked for exactly once.
        if (pageOf(r.rawPath) > base) return {200, offersPage(15, 5)};
        if (r.rawPath == "/api/v1/offers/o0") return {200, offerJson("o0", "Offer 0").dump()};
        return {404, "{}"};
    };
    // xdotool finds the window by this title, so the two have to stay the same.
    window().set_title("framework-browse");
    open("/");
    auto& h = home();
    ASSERT_TRUE(pumpUntil([&] { return h.entries().size() == 15; }));
    int sx = 0, sy = 0;
    framework_tests::screenPoint(h.scroller(), h.scroller().get_allocated_width() / 2,
                                 h.scroller().get_allocated_height() / 2, sx, sy);
    // The search with --sync waits until the window is visible before the pointer moves over the
    // scroller. Button 5 is the wheel turned down in X; 60 turns 15 ms apart take about 0.9 s,
    // during which the loop must keep running.
    const std::string wheel = "xdotool search --sync --onlyvisible --name framework-browse >/dev/null && xdotool mousemove " +
                              std::to_string(sx) + " " + std::to_string(sy) + " && xdotool click --repeat 60 --delay 15 5";
    ASSERT_TRUE(framework_tests::runWhilePumping(loop(), wheel));
    ASSERT_TRUE(pumpUntil([&] { return h.entries().size() >= 20 && !h.fetching(); }));
    EXPECT_EQ(requestsTo("GET", proposePath(base + 1)).size(), 1u);

    auto adj = h.scroller().get_vadjustment();
    // Puts the first card back on the screen. Its screen point is worked out after the pump, as it
    // would otherwise be that of the scrolled position and the click would land elsewhere.
    adj->set_value(0);
    pump();
    auto& card = *h.entries()[0];
    framework_tests::screenPoint(card, card.get_allocated_width() / 2, card.get_allocated_height() / 2, sx, sy);
    const std::string click = "xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " click 1";
    ASSERT_TRUE(framework_tests::runWhilePumping(loop(), click));
    ASSERT_TRUE(pumpUntil([] { return router().location() == "/offers/o0"; }));
}

TEST_F(BrowsePages, OfferPageShowsItsSectionsFromTheCacheAndItsFailure) {
    // Fixes the page's clock at midnight UTC on 2 May 2024. The offer was created on 1 May at
    // 10:20:30, so it is 13 h 39 min 30 s old, young enough for the new tag whatever the real date
    // is.
    app().context().provide<ui::OfferClock>(std::make_shared<ui::OfferClock>(ui::OfferClock{[] {
        return std::chrono::system_clock::time_point(std::chrono::sys_days{std::chrono::year{2024} / 5 / 2});
    }}));
    const std::string picture = pngOf(320, 200, 0.9, 0.4, 0.1);
    server().handler = [&](const fake::Request& r) -> fake::Reply {
        // Matches the path as sent, before decoding. The id "c/1" contains a slash, so it must
        // travel as c%2F1 to stay one segment, and the view must give it back decoded.
        if (r.rawPath == "/api/v1/offers/c%2F1") {
            auto o = offerJson("c/1", "Red bicycle with a very long title that goes on and on past the band's end");
            o["media"] = {"p1", "p2", "p3"};
            o["description"] = json::parse(R"({"sections":[{"order":1,"title":"State","content":[
                {"type":"text","text":"Barely used.","bold":false,"italic":false,"underline":false}]}]})");
            // Raw values chosen to show the formatting: "BMW" is shown as "Bmw" and the string
            // "true" as "Yes". The JSON library keeps object keys sorted, so brand is sent ahead
            // of electric, which is the order the rows are checked in.
            o["parameters"] = {{"brand", "BMW"}, {"electric", "true"}};
            return {200, o.dump()};
        }
        if (r.rawPath.starts_with("/api/v1/assets/")) return {200, picture, "image/png"};
        return {500, "{}"};
    };
    openAtOnce("/offers/c%2F1");
    ASSERT_TRUE(pumpUntil([] { return page<ui::OfferView>() && page<ui::OfferView>()->parameters(); }));
    auto* view = page<ui::OfferView>();
    EXPECT_EQ(view->id(), "c/1");
    ASSERT_NE(view->header(), nullptr);
    EXPECT_TRUE(view->header()->startAligned());
    EXPECT_TRUE(view->header()->showsNewTag());  // a day old by the page's clock
    EXPECT_FALSE(view->media()->carousel().empty());
    EXPECT_FALSE(view->description()->empty());
    ASSERT_EQ(view->parameters()->rows().size(), 2u);
    EXPECT_EQ(view->parameters()->rows()[0].value, "Bmw");
    EXPECT_EQ(view->parameters()->rows()[1].value, "Yes");
    // A second opening within the cache's half second asks for nothing (no virtual time passes).
    auto asked = requestsTo("GET", "/api/v1/offers/c%2F1").size();
    EXPECT_EQ(asked, 1u);
    openAtOnce("/saved");
    openAtOnce("/offers/c%2F1");
    // Pumps by hand for the same reason openAtOnce does: a wait that lets virtual time pass could
    // outlast the cache entry, and the page would then ask the server again.
    for (int i = 0; i < 200 && !(page<ui::OfferView>() && page<ui::OfferView>()->header()); ++i) pump();
    ASSERT_NE(page<ui::OfferView>()->header(), nullptr);
    EXPECT_EQ(requestsTo("GET", "/api/v1/offers/c%2F1").size(), asked);
    view = page<ui::OfferView>();
    // Waits for the first picture to leave its loading state, so the shots show the picture and
    // not what stands in for it. The view was fetched anew just above because the second opening
    // made another page.
    ASSERT_TRUE(pumpUntil([&] { return view->media()->carousel().page(0) &&
                                       view->media()->carousel().page(0)->state() != ui::AppNetworkImage::State::loading; }));
    shots("framework_offer_page");


    // The handler knows no such offer and answers 500. The page must then show an error and build
    // no header, rather than an empty offer.
    open("/offers/gone");
    ASSERT_TRUE(pumpUntil([] { return !t::findAll<ui::ErrorInfo>(*app().routerView().page()).empty(); }));
    EXPECT_EQ(page<ui::OfferView>()->header(), nullptr);
    // Takes the fixed clock out of the app's context again, so that it does not stay provided
    // after the test.
    app().context().provide<ui::OfferClock>(nullptr);
}

TEST_F(BrowsePages, MyOffersAsksBeforeRemovingAndReloadsAfter) {
    int deleteStatus = 200;
    server().handler = [&](const fake::Request& r) -> fake::Reply {
        if (r.rawPath == "/api/v1/offers/by-owner") {
            // The first id has a slash, to test its encoding in both the removal and the update
            // address. The second offer has no id at all, so its buttons have nothing to send.
            json list = {offerJson("a/b", "Mine"), offerJson("", "No id", false)};
            return {200, list.dump()};
        }
        if (r.method == "DELETE") return {deleteStatus, "{}"};
        return {404, "{}"};
    };
    open("/my-offers");
    auto* view = page<ui::MyOffersView>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->heading().get_text(), "My offers");
    ASSERT_TRUE(pumpUntil([&] { return view->list() && view->list()->entries().size() == 2; }));
    auto* list = view->list();
    shots("framework_my_offers");

    // "no", and a dismissed question, send nothing.
    list->removeButtons()[0]->clicked();
    ASSERT_TRUE(pumpUntil([] { return buttons("No").size() == 1; }));
    shots("framework_my_offers_question");
    // The padding is read from allocations and from the screen, so the question must have been
    // drawn before its card is measured.
    ASSERT_TRUE(drawn());
    expectPaddedCard(questionCard(*buttons("No")[0]));
    buttons("No")[0]->clicked();
    pump();
    list->removeButtons()[0]->clicked();
    ASSERT_TRUE(pumpUntil([] { return buttons("Yes").size() == 1; }));
    t::key(window(), GDK_KEY_Escape);
    ASSERT_TRUE(pumpUntil([] { return buttons("Yes").empty(); }));
    // A request that is not sent cannot be waited for. These rounds give a mistaken DELETE or
    // reload time to reach the server before the counts are checked.
    for (int i = 0; i < 5; ++i) pump();
    EXPECT_TRUE(requestsTo("DELETE", "/").empty());
    EXPECT_EQ(requestsTo("GET", "/api/v1/offers/by-owner").size(), 1u);

    // "yes" sends the id as one segment, then the list comes again from the server.
    list->removeButtons()[0]->clicked();
    ASSERT_TRUE(pumpUntil([] { return buttons("Yes").size() == 1; }));
    buttons("Yes")[0]->clicked();
    // Counts the first load and the one after the removal. The fake still lists both offers, so
    // the second request and not a shorter list is the sign that the page reloaded.
    ASSERT_TRUE(pumpUntil([] { return requestsTo("GET", "/api/v1/offers/by-owner").size() == 2; }));
    auto deleted = requestsTo("DELETE", "/");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].rawPath, "/api/v1/offers/a%2Fb");
    // The request has been seen by the server, but its answer may still be on the way, so the list
    // must also have stopped loading before its rows are used again.
    ASSERT_TRUE(pumpUntil([&] { return !list->loading() && list->entries().size() == 2; }));

    // A failed removal tells so and keeps the list.
    deleteStatus = 500;
    list->removeButtons()[0]->clicked();
    ASSERT_TRUE(pumpUntil([] { return buttons("Yes").size() == 1; }));
    buttons("Yes")[0]->clicked();
    ASSERT_TRUE(pumpUntil([] { return showsText(platform::tr("failed-to-remove-offer")); }));
    // Still the two from before: a failed removal must not cause a reload.
    EXPECT_EQ(requestsTo("GET", "/api/v1/offers/by-owner").size(), 2u);
    buttons("Ok")[0]->clicked();
    ASSERT_TRUE(pumpUntil([] { return !showsText(platform::tr("failed-to-remove-offer")); }));

    // Without an id: the dialog, no question and no request.
    list->removeButtons()[1]->clicked();
    ASSERT_TRUE(pumpUntil([] { return showsText(platform::tr("offer-id-not-available")); }));
    EXPECT_TRUE(buttons("Yes").empty());
    buttons("Ok")[0]->clicked();
    ASSERT_TRUE(pumpUntil([] { return !showsText(platform::tr("offer-id-not-available")); }));
    // The successful and the failed removal make two; the offer without an id has added none.
    EXPECT_EQ(requestsTo("DELETE", "/").size(), 2u);

    // Editing goes to the update page of the id, as one segment.
    list->editButtons()[0]->clicked();
    ASSERT_TRUE(pumpUntil([] { return router().location() == "/update/offer/a%2Fb"; }));
}

TEST_F(BrowsePages, MyOffersEmptyOrFailedLists) {
    int status = 200;
    // Reads status by reference at each request, so changing the variable switches the server from
    // an empty list to a failure without a new handler.
    server().handler = [&](const fake::Request&) -> fake::Reply { return {status, status == 200 ? "[]" : "{}"}; };
    open("/my-offers");
    auto* view = page<ui::MyOffersView>();
    ASSERT_TRUE(pumpUntil([&] { return view->list() && !view->list()->loading(); }));
    EXPECT_TRUE(view->heading().get_is_drawable());
    // An empty list shows only the heading: neither the no-data notice nor an error.
    EXPECT_TRUE(t::findAll<ui::NoData>(*view).empty());
    EXPECT_TRUE(view->list()->entries().empty());
    EXPECT_TRUE(t::findAll<ui::ErrorInfo>(*view).empty());

    status = 500;
    // Leaving for another page makes the next opening build the page anew and ask again. The old
    // view pointer is invalid after this and has to be fetched once more.
    open("/saved");
    open("/my-offers");
    view = page<ui::MyOffersView>();
    ASSERT_TRUE(pumpUntil([&] { return view->list() && !view->list()->loading(); }));
    auto errors = t::findAll<ui::ErrorInfo>(*view);
    ASSERT_EQ(errors.size(), 1u);
    // The message must carry the HTTP status, so a user sees which failure it was. The text is
    // printed when the check fails.
    EXPECT_NE(errors[0]->label().get_text().find("500"), std::string::npos) << errors[0]->label().get_text();
    shots("framework_my_offers_failed");
}

TEST_F(BrowsePages, MyOffersRealInputAnswersTheQuestion) {
    server().handler = [](const fake::Request& r) -> fake::Reply {
        if (r.rawPath == "/api/v1/offers/by-owner") return {200, offersPage(0, 1)};
        return {200, "{}"};
    };
    window().set_title("framework-browse");
    open("/my-offers");
    auto* view = page<ui::MyOffersView>();
    ASSERT_TRUE(pumpUntil([&] { return view->list() && view->list()->entries().size() == 1; }));
    auto clickOn = [&](Gtk::Widget& w) {
        int sx = 0, sy = 0;
        framework_tests::screenPoint(w, w.get_allocated_width() / 2, w.get_allocated_height() / 2, sx, sy);
        return framework_tests::runWhilePumping(
            loop(), "xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " click 1");
    };
    ASSERT_TRUE(clickOn(*view->list()->removeButtons()[0]));
    ASSERT_TRUE(pumpUntil([] { return buttons("Yes").size() == 1; }));
    // One more round after the question appears lets it be laid out, so that the button's middle
    // is a true place on the screen.
    pump();
    ASSERT_TRUE(clickOn(*buttons("Yes")[0]));
    ASSERT_TRUE(pumpUntil([] { return requestsTo("DELETE", "/api/v1/offers/o0").size() == 1; }));
    ASSERT_TRUE(pumpUntil([] { return requestsTo("GET", "/api/v1/offers/by-owner").size() == 2; }));
}

TEST_F(BrowsePages, SavedIsEmptyAndTheExplorerHasTwoTabs) {
    server().handler = [](const fake::Request&) -> fake::Reply { return {200, "[]"}; };
    open("/saved");
    auto* saved = page<ui::SavedView>();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->heading().get_text(), "Saved");
    ASSERT_TRUE(pumpUntil([&] { return saved->list() != nullptr; }));
    EXPECT_EQ(saved->list()->rows(), 0u);
    shots("framework_saved");

    window().set_title("framework-browse");
    open("/engagements");
    auto* explorer = page<ui::EngagementExplorer>();
    ASSERT_NE(explorer, nullptr);
    EXPECT_EQ(explorer->selected(), 0);
    EXPECT_FALSE(explorer->section(1).get_visible());
    auto& archived = explorer->tab(1);
    int sx = 0, sy = 0;
    framework_tests::screenPoint(archived, archived.get_allocated_width() / 2, archived.get_allocated_height() / 2, sx, sy);
    ASSERT_TRUE(framework_tests::runWhilePumping(
        loop(), "xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " click 1"));
    // The selection can change before the section has been given its size. Waiting for the full
    // height of 1200 px makes sure that the width and pixel checks below read a finished layout.
    ASSERT_TRUE(pumpUntil([&] { return explorer->selected() == 1 && explorer->section(1).get_allocated_height() == 1200; }));
    EXPECT_FALSE(explorer->section(0).get_visible());
    EXPECT_EQ(explorer->section(1).get_allocated_width(), explorer->get_allocated_width());
    auto pixels = t::snapshot(explorer->section(1));
    // The address of pixel (10, 10): ten rows of the surface's stride, then ten pixels of four
    // bytes. The stride is asked for rather than worked out from the width, because Cairo may pad
    // its rows.
    const unsigned char* p = pixels->get_data() + 10 * pixels->get_stride() + 10 * 4;
    EXPECT_GT(int(p[0]), 200);  // blue (BGRA in memory)
    EXPECT_LT(int(p[2]), 80);
    shots("framework_engagements_archived");

    open("/engagements/any");
    EXPECT_NE(page<ui::EngagementView>(), nullptr);
}


namespace {
// Counts the toolkit's warnings and criticals while it lives.
struct ToolkitWarnings {
    int count = 0;
    // Kept in step with `domains`: handlers[i] is the id GLib gave for domains[i]. The destructor
    // needs both to remove a handler, so the two lists must keep the same order and length.
    std::vector<guint> handlers;
    std::vector<std::string> domains{"Gtk", "Gdk", "GLib-GObject", "Pango"};
    ToolkitWarnings() {
        // GLib keeps one set of handlers per log domain, so each name is registered separately,
        // and messages from domains not listed are not counted. The object's address is handed
        // over as user data, so it has to stay where it is until the handlers are removed.
        for (const auto& d : domains)
            handlers.push_back(g_log_set_handler(
                d.c_str(), GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                [](const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
                    ++static_cast<ToolkitWarnings*>(self)->count;
                    // The message is still printed, since the count alone would not tell which
                    // warning failed a test.
                    std::fprintf(stderr, "toolkit: %s\n", message);
                },
                this));
    }
    // Removing the handlers before the object goes away matters, because GLib would otherwise call
    // them with a dangling pointer at the next warning.
    ~ToolkitWarnings() {
        for (std::size_t i = 0; i < handlers.size(); ++i) g_log_remove_handler(domains[i].c_str(), handlers[i]);
    }
};
}  // namespace

TEST_F(BrowsePages, NarrowWindowsLayOutWithoutWarnings) {
    server().handler = [](const fake::Request& r) -> fake::Reply {
        if (r.rawPath == "/api/v1/offers/by-owner" || pageOf(r.rawPath) >= 0) return {200, offersPage(0, 3)};
        if (r.rawPath == "/api/v1/offers/n1") {
            // Long words without a space cannot be wrapped between words, so the title, key and
            // value all ask for far more width than the narrow windows have.
            auto o = offerJson("n1", std::string(400, 'W'));
            o["parameters"] = {{std::string(300, 'k'), std::string(2000, 'v')}};
            return {200, o.dump()};
        }
        return {404, "{}"};
    };
    // Set up before the first page opens, so warnings from building the pages count as well as
    // those from resizing them.
    ToolkitWarnings warnings;
    auto squeeze = [&] {
        // Runs from a width no content can fit in to ordinary ones. 499 and 500 stand on either
        // side of a change in the offer header's layout. Several rounds at each width let a layout
        // that reacts to its own new size settle, and the final resize gives the next page the
        // usual window.
        for (int width : {1, 120, 499, 500, 721}) {
            window().resize(width, 500);
            for (int i = 0; i < 6; ++i) pump();
        }
        resize(1024, 768);
    };
    open("/");
    auto& h = home();
    ASSERT_TRUE(pumpUntil([&] { return h.entries().size() == 3; }));
    squeeze();
    h.toggleLayout();
    squeeze();
    // The squeezes passed through far narrower widths, so three columns show that the grid
    // recovers and does not keep the count of its narrowest moment.
    EXPECT_EQ(h.gridColumns(), 3);
    open("/my-offers");
    ASSERT_TRUE(pumpUntil([] { return page<ui::MyOffersView>()->list() &&
                                      page<ui::MyOffersView>()->list()->entries().size() == 3; }));
    squeeze();
    open("/offers/n1");
    ASSERT_TRUE(pumpUntil([] { return page<ui::OfferView>() && page<ui::OfferView>()->header(); }));
    EXPECT_EQ(page<ui::OfferView>()->header()->title().get_ellipsize(), Pango::ELLIPSIZE_END);
    auto* header = page<ui::OfferView>()->header();
    squeeze();
    EXPECT_EQ(warnings.count, 0);
    // Back at 1024 the header's groups start at the left again; at 499 they were centred.
    EXPECT_TRUE(header->startAligned());
}

TEST_F(BrowsePages, RemoveButtonCallsItsCallbackOnly) {
    server().handler = [](const fake::Request& r) -> fake::Reply {
        if (r.rawPath == "/api/v1/offers/s1") return {200, offerJson("s1", "Kept").dump()};
        return {200, "[]"};
    };
    open("/saved");
    int removed = 0;
    // Made by hand instead of loaded, so the row can be tested without a list answer from the
    // server. The id must match the handler's path, as clicking the row opens that offer.
    ui::OfferEntry entry{model::Offer{}};
    entry.offer.id = "s1";
    entry.offer.title = "Kept";
    auto* row = static_cast<ui::RemovableOfferEntry*>(
        ui::OfferEntryWidget::withRemoveButton(app().context(), entry, [&] { ++removed; }, 800));
    auto requestedWidth = [&] {
        int w = 0, h = 0;
        row->entryBox().get_size_request(w, h);
        return w;
    };
    auto* list = page<ui::SavedView>()->list();
    ASSERT_NE(list, nullptr);
    // Placed in the saved page's own list so that the row lives in the real window and gets a real
    // allocation.
    list->pack_start(*row, false, false);
    row->show_all();
    pump();
    EXPECT_EQ(requestedWidth(), 728);  // 800 - 64 - 8
    EXPECT_EQ(row->removeButton().get_valign(), Gtk::ALIGN_CENTER);
    // At 800 px the remove button is centred against the entry; at 720 px it moves to the top.
    row->layoutFor(720);
    EXPECT_EQ(row->removeButton().get_valign(), Gtk::ALIGN_START);
    // The same sum would give 40 - 64 - 8 = -32 here, so the width has to be held at the lower end
    // before it becomes a size request.
    row->layoutFor(40);
    EXPECT_GE(requestedWidth(), 0);  // nothing negative reaches the toolkit
    EXPECT_LE(requestedWidth(), 1);
    row->removeButton().clicked();
    pump();
    EXPECT_EQ(removed, 1);
    // The location is unchanged after the remove button, so that click did not also open the
    // offer. The click on the entry below checks the reverse: it opens the offer and leaves the
    // count at 1.
    EXPECT_EQ(router().location(), "/saved");
    row->entry().clicked();
    ASSERT_TRUE(pumpUntil([] { return page<ui::OfferView>() && page<ui::OfferView>()->header(); }));
    EXPECT_EQ(router().location(), "/offers/s1");
    EXPECT_EQ(removed, 1);
}

namespace {
// A screen pixel of `w` at (x, y) in its own coordinates, as 0xRRGGBB.
std::uint32_t screenPixel(Gtk::Widget& w, int x, int y) {
    // The point must lie inside the widget, as the offset is not checked. Rows are stepped by the
    // rowstride, which can be larger than width times channels. Bytes 255, 128, 0 come back as
    // 0xFF8000.
    auto pixels = t::screenPixels(w);
    const guint8* p = pixels->get_pixels() + y * pixels->get_rowstride() + x * pixels->get_n_channels();
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}
// The plain sum of the three channels, from 0 for black to 765 for white; 0xFF8000 gives 255 + 128
// + 0 = 383. It is enough for comparing one pixel before and after dimming, not for judging
// contrast.
int brightness(std::uint32_t rgb) { return int((rgb >> 16) & 0xFF) + int((rgb >> 8) & 0xFF) + int(rgb & 0xFF); }

// How far a dialog card's face, as the screen shows it, reaches past the rectangle of its shown
// children on each side: counted from that rectangle outwards, along the middle of each side,
// over the pixels of the face's colour (sampled in the gap below the card's first child).
struct FaceBeyond {
    // Counts of screen pixels, one for each side of the content.
    int left = 0, top = 0, right = 0, bottom = 0;
};
// Needs a card with at least two visible children stacked with a gap between them, because the
// face's colour is read from that gap. Everything is measured in the coordinates of the app's root
// widget, so the positions match the picture taken of it.
FaceBeyond faceBeyondContent(Gtk::Container& card) {
    Gtk::Widget& root = framework_tests::AppWindow::app();
    // The INT_MAX and INT_MIN starts make the first visible child set all four edges. An untouched
    // t also marks that no child has been met yet.
    int l = INT_MAX, t = INT_MAX, r = INT_MIN, b = INT_MIN, firstBottom = 0, secondTop = INT_MAX;
    for (auto* child : card.get_children()) {
        if (!child->get_visible()) continue;
        int x = 0, y = 0;
        child->translate_coordinates(root, 0, 0, x, y);
        // t is still INT_MAX only for the first visible child, because it is updated two lines
        // further down; moving that update up would break the test. Later children can only lower
        // secondTop to the nearest top among them.
        if (t == INT_MAX) firstBottom = y + child->get_allocated_height();
        else secondTop = std::min(secondTop, y);
        l = std::min(l, x), t = std::min(t, y);
        r = std::max(r, x + child->get_allocated_width()), b = std::max(b, y + child->get_allocated_height());
    }
    EXPECT_LT(firstBottom, secondTop);
    // The local int named t does not hide the namespace here: a name before :: is looked up only
    // among namespaces and types.
    auto pixels = t::screenPixels(root);
    const int w = pixels->get_width(), h = pixels->get_height();
    auto at = [&](int x, int y) {
        const guint8* p = pixels->get_pixels() + y * pixels->get_rowstride() + x * pixels->get_n_channels();
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // With a first child ending at y = 200 and the next starting at 216, the sample row is 208,
    // inside the gap where nothing but the face is painted.
    const int midX = (l + r) / 2, midY = (firstBottom + secondTop) / 2;
    const auto face = at(midX, midY);
    auto isFace = [&](int x, int y) {
        // Points outside the picture are not face. That keeps the reads in bounds and ends a run
        // at the window's edge.
        if (x < 0 || y < 0 || x >= w || y >= h) return false;
        const auto c = at(x, y);
        // A difference of up to 6 in each channel still counts as the face, so slight shading does
        // not end a run early.
        for (int i = 0; i < 3; ++i)
            if (std::abs(c[i] - face[i]) > 6) return false;
        return true;
    };
    // A control's own shadow (the light variant's buttons cast one) may cover the face's first
    // pixels next to it.
    auto run = [&](int x, int y, int dx, int dy) {
        // Skips at most two pixels that are not face; if the third is not face either, the side
        // counts as 0. Skipped pixels stay in the total: with shadow on the first two and face
        // from the 3rd to the 24th, n starts the second loop at 2 and ends at 24.
        int n = 0;
        while (n < 3 && !isFace(x + dx * (n + 1), y + dy * (n + 1))) ++n;
        if (n == 3) return 0;
        while (isFace(x + dx * (n + 1), y + dy * (n + 1))) ++n;
        return n;
    };
    // l and t are the first pixels inside the content, while r and b are one past the last, hence
    // the r - 1 and b - 1. Since run looks at the next pixel first, each side starts exactly one
    // pixel outside the content.
    return {run(l, midY, -1, 0), run(midX, t, 0, -1), run(r - 1, midY, 1, 0), run(midX, b - 1, 0, 1)};
}
// The card's content lies 24 px inside its edge on every side, in its allocation and on the screen.
void expectPaddedCard(Gtk::Container& card) {
    int cx = 0, cy = 0;
    card.translate_coordinates(framework_tests::AppWindow::app(), 0, 0, cx, cy);
    for (auto* child : card.get_children()) {
        if (!child->get_visible()) continue;
        int x = 0, y = 0;
        child->translate_coordinates(card, 0, 0, x, y);
        // In the card's own coordinates. For a card 400 px wide a child may span from 24 to 376 at
        // most.
        EXPECT_GE(x, 24);
        EXPECT_GE(y, 24);
        EXPECT_LE(x + child->get_allocated_width(), card.get_allocated_width() - 24);
        EXPECT_LE(y + child->get_allocated_height(), card.get_allocated_height() - 24);
    }
    // The allocation alone does not show where the face is painted: a margin or border in the
    // style could shift its edge. Measuring on the screen catches that, with one pixel of slack
    // for the edge.
    const FaceBeyond face = faceBeyondContent(card);
    EXPECT_NEAR(face.left, 24, 1);
    EXPECT_NEAR(face.top, 24, 1);
    EXPECT_NEAR(face.right, 24, 1);
    EXPECT_NEAR(face.bottom, 24, 1);
}
}  // namespace

// The base address dialog opens as a question does: on the window's layer stack over the whole
// dimmed window (the bar above the page too), closed by Escape.
TEST_F(BrowsePages, BaseAddressDialogIsACardOverTheDimmedWindow) {
    window().set_title("framework-browse");
    open("/settings/developer");
    auto* view = page<ui::DeveloperSettingsView>();
    ASSERT_NE(view, nullptr);
    // The row is insensitive until it is ready, and a real click on it before then would do
    // nothing.
    ASSERT_TRUE(pumpUntil([&] { return view->baseUrlRow()->get_sensitive(); }));
    window().present();
    // Real key presses go to the window that has the focus, so the Escape below and the has_focus
    // check on the field both depend on this wait.
    ASSERT_TRUE(pumpUntil([] { return window().has_toplevel_focus(); }));
    auto* stack = ui::layers::stackOf(app().context());
    ASSERT_NE(stack, nullptr);
    const std::size_t before = stack->size();
    for (auto mode : {ui::ThemeMode::light, ui::ThemeMode::dark}) {
        SCOPED_TRACE(ui::themeModeName(mode));
        ui::Theme::themeMode = mode;
        ui::applyTheme(mode);
        ASSERT_TRUE(drawn());
        // Pixel (4, 4) lies in the bar above the page. It is read before the dialog opens and
        // again after, so the comparison shows whether the dimming reaches beyond the page itself.
        const std::uint32_t bar = screenPixel(app(), 4, 4);
        ASSERT_TRUE(clickCentre(*view->baseUrlRow()));
        auto& dialog = view->dialog();
        // GTK gives a widget a width of 1 before its first layout, so more than 1 means the card
        // has been laid out.
        ASSERT_TRUE(pumpUntil([&] { return dialog.isOpen() && dialog.card().get_allocated_width() > 1; }));
        EXPECT_EQ(stack->size(), before + 1);
        EXPECT_EQ(dialog.field().get_text(), server().base());
        EXPECT_TRUE(dialog.field().has_focus());
        ASSERT_TRUE(drawn());
        // Beside the card the whole window is dimmed; inside its corner is the card's own face.
        const std::uint32_t dimmed = screenPixel(app(), 4, 4);
        // The bar must have some brightness to begin with, or the comparison below would say
        // little about dimming.
        EXPECT_GT(brightness(bar), 30);
        // Dimmed must be at most six tenths of the bar's brightness, written with whole numbers: a
        // bar of 300 allows up to 180.
        EXPECT_LE(brightness(dimmed) * 10, brightness(bar) * 6) << std::hex << bar << " -> " << dimmed;
        expectPaddedCard(dialog.card());
        shot(std::string("framework_base_address_dialog_") + ui::themeModeName(mode));
        ASSERT_TRUE(framework_tests::runWhilePumping(loop(), "xdotool key Escape"));
        ASSERT_TRUE(pumpUntil([&] { return !dialog.isOpen(); }));
        // The layer must be gone as well as the dialog closed, so that the next mode starts from
        // the same stack.
        EXPECT_EQ(stack->size(), before);
    }
}

namespace {
// The texts of the nav bar's links (the title view left out: it is the brand's colour by design).
std::vector<Gtk::Label*> navLinkLabels() {
    std::vector<Gtk::Label*> out;
    ui::AppOverlay* overlay = nullptr;
    // The bar belongs to one of the router's shells, not to the page, so it is looked for there by
    // type.
    for (auto* shell : framework_tests::AppWindow::app().routerView().shells())
        if (auto* found = dynamic_cast<ui::AppOverlay*>(shell)) overlay = found;
    EXPECT_NE(overlay, nullptr);
    if (!overlay) return out;
    for (auto* button : t::findAll<Gtk::Button>(overlay->navBar())) {
        // Buttons that the current width or sign-in state hides are not drawable and have no
        // pixels to measure.
        if (button->get_name() == "nav-bar-title" || !button->get_is_drawable()) continue;
        for (auto* label : t::findAll<Gtk::Label>(*button))
            if (!label->get_text().empty() && label->get_is_drawable()) out.push_back(label);
    }
    return out;
}
}  // namespace

// In the framework's light and dark modes the texts of its pages read on their faces: the nav
// links, an offer's title and place, the base address dialog's button, the sign-in page's texts.
TEST_F(BrowsePages, PagesReadInBothModes) {
    server().handler = [](const fake::Request& r) -> fake::Reply {
        if (pageOf(r.rawPath) >= 0) return {200, offersPage(0, 3)};
        return {404, "{}"};
    };
    window().present();
    ASSERT_TRUE(pumpUntil([] { return window().has_toplevel_focus(); }));
    // One row of the table below: where to go, what to call the picture, and how to get at the
    // texts. `texts` is called after the location has opened and may itself act on the page, as
    // the developer settings entry does by opening the dialog.
    struct Screen {
        const char* location;
        const char* shotName;
        std::function<std::vector<Gtk::Label*>()> texts;  // the texts to read, once the screen shows
    };
    const std::vector<Screen> screens{
        {"/", "home",
         [this] {
             auto& h = home();
             EXPECT_TRUE(pumpUntil([&] { return !h.entries().empty(); }));
             std::vector<Gtk::Label*> out;
             // Returning early keeps front() from being called on an empty list. The caller then
             // fails on the empty result as well.
             if (h.entries().empty()) return out;
             auto& entry = *h.entries().front();
             // The entry gives its title as const, while the list holds pointers to labels that
             // can be measured.
             out.push_back(const_cast<Gtk::Label*>(&entry.title()));
             for (auto* label : t::findAll<Gtk::Label>(entry))
                 if (label->get_text() == "Warsaw") out.push_back(label);
             EXPECT_EQ(out.size(), 2u) << "title and place";
             return out;
         }},
        {"/settings/developer", "base_address",
         [this] {
             auto* view = page<ui::DeveloperSettingsView>();
             EXPECT_NE(view, nullptr);
             if (!view) return std::vector<Gtk::Label*>{};
             EXPECT_TRUE(pumpUntil([&] { return view->baseUrlRow()->get_sensitive(); }));
             // Leaves the dialog open, because the text to read is on it. The loop below closes it
             // after its picture is taken.
             EXPECT_TRUE(clickCentre(*view->baseUrlRow()));
             auto& dialog = view->dialog();
             EXPECT_TRUE(pumpUntil([&] { return dialog.isOpen() && dialog.ok().get_allocated_width() > 1; }));
             return t::findAll<Gtk::Label>(dialog.ok());
         }},
        {"/login", "login", [] { return t::findAll<Gtk::Label>(*app().routerView().page()); }},
    };
    // Two modes by three screens make six rounds. The theme is applied before a page opens, so
    // each page is built under the mode it is read in.
    for (auto mode : {ui::ThemeMode::light, ui::ThemeMode::dark}) {
        ui::Theme::themeMode = mode;
        ui::applyTheme(mode);
        for (const auto& screen : screens) {
            SCOPED_TRACE(std::string(ui::themeModeName(mode)) + " " + screen.location);
            ASSERT_NE(open(screen.location), nullptr);
            // The nav links first: an open dialog dims them on purpose.
            auto read = [&](const std::vector<Gtk::Label*>& texts) {
                // A failed ASSERT here leaves only the lambda and not the test, so the remaining
                // texts of this call are skipped while the later steps still run.
                ASSERT_TRUE(drawn());
                for (auto* label : texts) {
                    // Leaves out labels that have nothing readable on the screen: unmapped, empty
                    // or thinner than two pixels. Insensitive ones are skipped too, as they are
                    // drawn faded to show that they cannot be used.
                    if (!label->get_mapped() || !label->is_sensitive() || label->get_text().empty() ||
                        label->get_allocated_width() < 2)
                        continue;
                    // Measured from the screen, so whatever really lies behind the text counts,
                    // not the colours the theme names.
                    const double ratio = t::screenContrast(*label);
                    std::printf("contrast %s %s \"%s\": %.2f\n", ui::themeModeName(mode), screen.location,
                                label->get_text().c_str(), ratio);
                    EXPECT_GE(ratio, 4.5) << label->get_text();
                }
            };
            auto links = navLinkLabels();
            EXPECT_GE(links.size(), 3u) << "create an offer, offers, sign in";
            read(links);
            auto own = screen.texts();
            // Without this an empty list would pass, since read has nothing to fail on.
            EXPECT_FALSE(own.empty());
            read(own);
            // What the screen shows, as measured (a drawn shot leaves out the window's own face).
            t::screenPixels(app(), std::string("framework_reads_") + screen.shotName + "_" + ui::themeModeName(mode));
            // A dialog left open would lie over the next screen and dim the nav links that are
            // read first there. The other screens have no such view, so page gives null and the
            // step is skipped.
            if (auto* view = page<ui::DeveloperSettingsView>(); view && view->dialog().isOpen()) {
                ASSERT_TRUE(framework_tests::runWhilePumping(loop(), "xdotool key Escape"));
                ASSERT_TRUE(pumpUntil([&] { return !view->dialog().isOpen(); }));
            }
        }
    }
}
