// The management area inside the real app against the loopback fake: the shell's drawer and rail,
// the dashboard's pie, and the issues list with its paging, search, cards and picture viewer.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../../app_window.hpp"
#include "pyrane/module/management/dashboard.hpp"
#include "pyrane/module/management/issues_view.hpp"
#include "pyrane/module/management/management_drawer.hpp"
#include "pyrane/module/management/management_overlay.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/ui/style/theme.hpp"
#include "pyrane/ui/widget/search.hpp"
#include "real_input.hpp"

namespace mg = pyrane::module::management;
namespace t = talvo::ui::testing;
using Json = nlohmann::json;

namespace {

// A small PNG made here, so no picture file is needed.
std::string pngBytes(double r, double g, double b) {
    // The surface is 64 by 40 pixels and paint fills all of it with the one colour, so tests can
    // give each host's pictures a colour of its own.
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 64, 40);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(r, g, b);
    cr->paint();
    std::string out;
    // Cairo may hand the encoded file over in several pieces, so each piece is appended to what
    // came before. Anything but the success status would stop the writing. The call returns once
    // the picture is complete, which is why the lambda can hold `out` by reference.
    surface->write_to_png_stream([&out](const unsigned char* data, unsigned int length) {
        out.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    });
    return out;
}

// The number goes into both the id and the text, so a card tells which issue, and so which page,
// it came from: issue(20) reads "Issue 20" and is the first one of page 1.
Json issue(int n) {
    return Json{{"id", "i" + std::to_string(n)}, {"description", "Issue " + std::to_string(n)}, {"status", "OPEN"}};
}

// Builds the body of one answer as a JSON array of consecutive issues: issuePage(20, 20) holds
// "Issue 20" to "Issue 39", and a count of 0 gives an empty array.
std::string issuePage(int first, int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(issue(first + i));
    return list.dump();
}

// Each test drives the real app window and checks two sides of it: what the page shows, and which
// requests the fake server logged. Tests that need other answers replace the handler before they
// open the page.
struct Management : framework_tests::AppWindow {
    // The same service the issues page works with; the tests reset it here and look into its list
    // after the page has gone.
    std::shared_ptr<pyrane::service::IssueService> issues;
    // Pages of 20 from "propose", "propose/1", ...; searches answer `found`.
    Json found = Json::array();

    void SetUp() override {
        // End states only: the rail, the drawer and the pages move at once.
        Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
        AppWindow::SetUp();
        issues = service<pyrane::service::IssueService>();
        // The service keeps its list and page number when the page closes, so both go back to
        // their start. With a list left over, opening the page would fetch nothing, and the tests
        // that count the first request would fail.
        issues->proposed.clear();
        issues->page = 0;
        // The branches are tried from the top and the first match answers. The handler reads
        // `found` through `this` when a request arrives, so a test can change the search result
        // between two searches.
        server().handler = [this](const fake::Request& r) -> fake::Reply {
            const std::string base = "/api/v1/issues/propose";
            if (r.method == "GET" && r.rawPath == base) return {200, issuePage(0, 20)};
            // The number after the slash picks the page: "/api/v1/issues/propose/2" leaves "2",
            // and 2 * 20 = 40 starts the answer at "Issue 40". The tail has to be a number, since
            // std::stoi throws on anything else.
            if (r.method == "GET" && r.rawPath.rfind(base + "/", 0) == 0)
                return {200, issuePage(std::stoi(r.rawPath.substr(base.size() + 1)) * 20, 20)};
            if (r.method == "POST" && r.rawPath == "/api/v1/issues/search/") return {200, found.dump()};
            if (r.rawPath.rfind("/pictures/", 0) == 0) return {200, pngBytes(0.2, 0.5, 0.8), "image/png"};
            return {404, "{}"};
        };
    }
    void TearDown() override {
        // Viewers still open, as after an assertion that left a test early, are closed while the
        // window is still there.
        for (auto* dialog : t::findAll<mg::MediaDialog>(window())) dialog->close();
        // The theme mode is static and would outlive the test, so the test that turns it dark
        // would otherwise colour the shots of those that follow.
        pyrane::ui::Theme::themeMode = pyrane::ui::ThemeMode::light;
        pyrane::ui::applyTheme(pyrane::ui::ThemeMode::light);
        AppWindow::TearDown();
    }
    // Looks through the router's current shells for the management one and gives null when there
    // is none, as on a page of another area. Callers ask again after leaving the area, because
    // coming back can build a new shell.
    static mg::ManagementOverlay* shell() {
        for (auto* s : app().routerView().shells())
            if (auto* m = dynamic_cast<mg::ManagementOverlay*>(s)) return m;
        return nullptr;
    }
    // Opens the issues page and waits until the expected cards are there and no fetch is running,
    // then pumps once more so they are laid out. A missing page gives null, which callers must
    // check; a wrong number of cards is recorded as a failure but still returns the view.
    mg::IssuesView* openIssues(std::size_t expectCards) {
        open("/management/issues");
        auto* view = page<mg::IssuesView>();
        EXPECT_NE(view, nullptr);
        if (!view) return nullptr;
        EXPECT_TRUE(pumpUntil([&] { return view->cards().size() == expectCards && !view->fetchPending(); }));
        pump();
        return view;
    }
    // Counts requests for exactly this path. requestsTo also returns longer paths that begin with
    // its argument, so without the comparison "/propose/1" would count as a request for
    // "/propose". Each comparison adds 0 or 1.
    static std::size_t gets(const std::string& rawPath) {
        std::size_t n = 0;
        for (const auto& r : requestsTo("GET", "/api/v1/issues/propose")) n += r.rawPath == rawPath;
        return n;
    }
    static void scrollToEnd(mg::IssuesView& view) {
        // An adjustment's value is the top of the visible part, so the furthest it can go is the
        // full height less the visible height: with 3000 px of cards in a 700 px list that is
        // 2300.
        auto a = view.list()->get_vadjustment();
        a->set_value(a->get_upper() - a->get_page_size());
    }
};

}  // namespace

TEST_F(Management, IssuesFetchOnceAndComingBackFetchesNothing) {
    auto* view = openIssues(20);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(gets("/api/v1/issues/propose"), 1u);
    // Counts every GET below the issues path, so a second fetch of another page would show here
    // even though the count above would miss it.
    EXPECT_EQ(requestsTo("GET", "/api/v1/issues/").size(), 1u);
    EXPECT_EQ(view->cards().front()->description().get_text(), "Issue 0");
    shot("management_issues_light");
    // Leaving for the dashboard takes the issues page away, so the second opening has to build its
    // cards from what the service holds.
    open("/management/dashboard");
    view = openIssues(20);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(requestsTo("GET", "/api/v1/issues/").size(), 1u);  // the service kept its list
}

// Overlapping end-of-list triggers ask for one page; the next one only after it arrived.
TEST_F(Management, PagingIsSingleFlightAndAppends) {
    auto* view = openIssues(20);
    ASSERT_NE(view, nullptr);
    // The card's address is kept to show later that paging left the existing cards in place.
    auto* first = view->cards().front();
    scrollToEnd(*view);
    auto a = view->list()->get_vadjustment();
    // Setting an adjustment to the value it already has emits no signal, so the list first moves 5
    // px up; the next jump to the end is then a real change and a second trigger.
    a->set_value(a->get_value() - 5);
    scrollToEnd(*view);  // a second trigger while the first page is pending
    // Checked before the test pumps again, while the answer to the first trigger is still
    // outstanding.
    EXPECT_TRUE(view->fetchPending());
    ASSERT_TRUE(pumpUntil([&] { return view->cards().size() == 40 && !view->fetchPending(); }));
    // One more turn gives a wrongly started second fetch the chance to show up in the counts
    // below.
    pump();
    EXPECT_EQ(gets("/api/v1/issues/propose/1"), 1u);
    EXPECT_EQ(gets("/api/v1/issues/propose/2"), 0u);
    EXPECT_EQ(view->cards().front(), first);  // appended, not rebuilt
    // Index 20 is the first card of the second page, which starts at 1 * 20.
    EXPECT_EQ(view->cards()[20]->description().get_text(), "Issue 20");
    // With the answer in, the end of the list lies further down and reaching it may ask again,
    // this time for page 2: 40 + 20 = 60 cards.
    scrollToEnd(*view);
    ASSERT_TRUE(pumpUntil([&] { return view->cards().size() == 60; }));
    EXPECT_EQ(gets("/api/v1/issues/propose/2"), 1u);
}

// Goes through the whole life of a search: two pages loaded, a search with two hits, one with
// none, and the search hidden again.
TEST_F(Management, SearchReplacesTheListAndHidingReloadsFromTheFirstPage) {
    auto* view = openIssues(20);
    ASSERT_NE(view, nullptr);
    scrollToEnd(*view);
    // Two pages are loaded first, so the 20 cards at the end of the test can only come from
    // starting over and not from keeping the old list of 40.
    ASSERT_TRUE(pumpUntil([&] { return view->cards().size() == 40 && !view->fetchPending(); }));
    EXPECT_EQ(view->searchToggle()->get_tooltip_text(), "Show search");
    t::clickCentre(*view->searchToggle());
    EXPECT_TRUE(view->searchShown());
    EXPECT_EQ(view->searchToggle()->get_tooltip_text(), "Hide search");
    // The result has to be in place before submit, because the handler reads `found` as the
    // request comes in.
    found = Json::array({issue(900), issue(901)});
    view->search()->field().set_text("crash");
    view->search()->submit();
    ASSERT_TRUE(pumpUntil([&] { return view->cards().size() == 2; }));
    auto posts = requestsTo("POST", "/api/v1/issues/search/");
    ASSERT_EQ(posts.size(), 1u);
    // The body is parsed and compared as JSON, so spacing does not matter, while an extra or
    // missing key fails.
    EXPECT_EQ(Json::parse(posts[0].body), (Json{{"q", "crash"}}));
    EXPECT_EQ(view->cards()[0]->description().get_text(), "Issue 900");
    shot("management_issues_search");

    // An empty answer must replace the two hits with the view's notice for no results instead of
    // leaving them on show.
    found = Json::array();
    view->search()->submit();
    ASSERT_TRUE(pumpUntil([&] { return view->showsNoResults(); }));

    // The log is emptied so the counts below hold just what hiding the search asks for; the fetch
    // from opening the page would otherwise make them one too high.
    server().requests.clear();
    t::clickCentre(*view->searchToggle());
    EXPECT_FALSE(view->searchShown());
    ASSERT_TRUE(pumpUntil([&] { return view->cards().size() == 20 && !view->fetchPending(); }));
    EXPECT_EQ(gets("/api/v1/issues/propose"), 1u);  // the first page again, once
    EXPECT_EQ(requestsTo("GET", "/api/v1/issues/").size(), 1u);
    EXPECT_EQ(view->cards()[0]->description().get_text(), "Issue 0");
}

// The service stands on page 0 after opening, so a refresh asks for page 1. Its answer takes the
// place of the old list: the count stays 20 and does not grow to 40, and the first card reads
// "Issue 20".
TEST_F(Management, RefreshAsksForTheNextPageAndReplacesTheList) {
    auto* view = openIssues(20);
    ASSERT_NE(view, nullptr);
    t::clickCentre(*view->refreshButton());
    ASSERT_TRUE(pumpUntil([&] { return !view->fetchPending(); }));
    pump();
    EXPECT_EQ(gets("/api/v1/issues/propose/1"), 1u);
    ASSERT_EQ(view->cards().size(), 20u);
    EXPECT_EQ(view->cards()[0]->description().get_text(), "Issue 20");
}

// A search answer that arrives after the page closed leaves the service's list alone.
TEST_F(Management, LateSearchAnswerChangesNothing) {
    auto* view = openIssues(20);
    ASSERT_NE(view, nullptr);
    t::clickCentre(*view->searchToggle());
    // One hit with a number no page contains: if the late answer were taken over, the service's
    // list would shrink to this single issue.
    found = Json::array({issue(900)});
    view->search()->field().set_text("late");
    view->search()->submit();
    // Away before the toolkit's loop can read the answer.
    router().go("/management/dashboard");
    // Runs the app's own loop so that the change of page happens now; the search's view is gone
    // before the answer is handled.
    loop().runUntilIdle();
    ASSERT_NE(page<mg::DashboardView>(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return requestsTo("POST", "/api/v1/issues/search/").size() == 1; }));
    // A change that must not happen leaves nothing to wait for, so a fixed number of turns gives
    // the answer time to come in before the list is checked.
    for (int i = 0; i < 20; ++i) pump();
    ASSERT_EQ(issues->proposed.size(), 20u);
    EXPECT_EQ(issues->proposed[0].description, "Issue 0");
}

// Three cards cover the cases: one without optional fields, one with all of them and three
// pictures, and one with a single picture. The second half opens the viewer from the last two.
TEST_F(Management, CardsShowTheirRowsAndPicturesOpenTheViewer) {
    // A second loopback server on its own port plays a picture host that is not the REST host.
    fake::Server foreign;
    const std::string rest = server().base() + "/pictures/";
    const std::string far = foreign.base() + "/pictures/far.png";
    foreign.handler = [](const fake::Request&) -> fake::Reply { return {200, pngBytes(0.8, 0.3, 0.2), "image/png"}; };
    // No priority, version, date or media: the card must leave those rows out and not show them
    // empty.
    Json bare = Json{{"description", "Only a description"}, {"status", "IN_PROGRESS"}};
    // 3000 letters without a space give the text no word break, so the width check further down
    // fails if the label takes its natural width.
    Json full = Json{{"description", std::string(3000, 'x')},
                     {"status", "RESOLVED"},
                     {"priority", "MEDIUM"},
                     {"appVersion", "1.2.3"},
                     {"dateCreated", "2024-03-05T12:00:00Z"},
                     {"media", {rest + "a.png", far, "file:///etc/passwd"}}};
    Json one = Json{{"description", "One picture"}, {"status", "CLOSED"}, {"media", {rest + "b.png"}}};
    server().handler = [&](const fake::Request& r) -> fake::Reply {
        // Matches the first page alone; a request for a following page falls through to the 404,
        // so the list stays at three cards.
        if (r.rawPath == "/api/v1/issues/propose") return {200, Json::array({bare, full, one}).dump()};
        if (r.rawPath.rfind("/pictures/", 0) == 0) return {200, pngBytes(0.2, 0.5, 0.8), "image/png"};
        return {404, "{}"};
    };
    auto* view = openIssues(3);
    ASSERT_NE(view, nullptr);
    auto cards = view->cards();
    EXPECT_TRUE(cards[0]->rows().empty());
    // The chip shows the app's own spelling of the status, "inProgress", and not the "IN_PROGRESS"
    // sent over the wire.
    EXPECT_EQ(cards[0]->chip().get_text(), "inProgress");
    // Five rows but four texts: the grid holds pictures and adds no text of its own.
    EXPECT_EQ(cards[1]->rows(), (std::vector<std::string>{"priority", "version", "date", "media", "grid"}));
    EXPECT_EQ(cards[1]->rowTexts(), (std::vector<std::string>{"medium", "1.2.3", "Mar 5, 2024", "3 files"}));
    EXPECT_EQ(cards[2]->rowTexts(), (std::vector<std::string>{"1 file"}));
    EXPECT_LE(cards[1]->description().get_allocated_width(), view->get_allocated_width());
    // The foreign host serves far.png, the REST host a.png and b.png. The file address causes no
    // request on either side, so the wait does not count it.
    ASSERT_TRUE(pumpUntil([&] { return foreign.requests.size() == 1 && requestsTo("GET", "/pictures/").size() >= 2; }));
    // Only the REST host hears the client's headers; another scheme is never fetched.
    EXPECT_FALSE(foreign.requests[0].has("authorization"));
    EXPECT_FALSE(foreign.requests[0].has("access-control-allow-origin"));
    // The counterpart to the checks above: the REST host does get the header, so its absence at
    // the foreign host comes from telling the hosts apart.
    EXPECT_TRUE(requestsTo("GET", "/pictures/")[0].has("access-control-allow-origin"));
    EXPECT_TRUE(requestsTo("GET", "/api/v1/assets/").empty());
    pump();
    shot("management_issue_cards");

    // The address that cannot be fetched still has its cell, so cell numbers and picture numbers
    // stay the same.
    ASSERT_EQ(cards[1]->cells().size(), 3u);
    // The second cell opens the viewer at index 1. The counter counts from one, hence "2 / 3".
    t::clickCentre(*cards[1]->cells()[1]);
    auto dialogs = t::findAll<mg::MediaDialog>(window());
    ASSERT_EQ(dialogs.size(), 1u);
    auto* dialog = dialogs[0];
    EXPECT_EQ(dialog->index(), 1u);
    ASSERT_NE(dialog->counter(), nullptr);
    EXPECT_EQ(dialog->counter()->get_text(), "2 / 3");
    // The foreign picture loads, while the page beside it holds the file address and must end as
    // failed, not stay loading.
    EXPECT_TRUE(pumpUntil([&] { return dialog->viewer(1).loaded() && dialog->viewer(2).failed(); }));
    pump();
    shot("management_media_dialog");
    // The wheel zooms, a drag then pans; unzoomed, a drag to the left turns the page.
    auto& viewer = dialog->viewer(1);
    // The wheel turns over the middle of the picture; a vertical step of -1 is upwards and zooms
    // in.
    t::wheel(viewer, viewer.get_allocated_width() / 2.0, viewer.get_allocated_height() / 2.0, 0, -1);
    EXPECT_GT(viewer.panZoom().scale(), 1);
    viewer.resetZoom();
    // From x = 300 to x = 20 is 280 px to the left at an unchanged height, which takes the viewer
    // from index 1 to the last picture, index 2.
    t::drag(viewer, 300, 200, 20, 200);
    pump();
    EXPECT_EQ(dialog->index(), 2u);
    EXPECT_EQ(dialog->counter()->get_text(), "3 / 3");
    t::clickCentre(dialog->closeButton());
    pump();
    EXPECT_TRUE(t::findAll<mg::MediaDialog>(window()).empty());

    // With a single picture there is nothing to count through, so the viewer has no counter at
    // all. Escape has to close it just as the button does.
    t::clickCentre(*cards[2]->cells()[0]);
    dialogs = t::findAll<mg::MediaDialog>(window());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]->counter(), nullptr);
    t::key(window(), GDK_KEY_Escape);
    pump();
    EXPECT_TRUE(t::findAll<mg::MediaDialog>(window()).empty());
}

// Follows one shell through four states: drawer, closed rail, open rail, and narrow and wide
// again. Below 600 px the tiles live in the drawer, from 600 px on in the rail.
TEST_F(Management, DrawerBelow600AndTheRailAbove) {
    resize(500, 700);
    open("/management/dashboard");
    auto* s = shell();
    ASSERT_NE(s, nullptr);
    // The shell's own state and the widget's visibility are both awaited, as the click below needs
    // the final layout.
    ASSERT_TRUE(pumpUntil([&] { return !s->railShown() && !s->rail().get_visible(); }));
    t::clickCentre(s->menuButton());
    ASSERT_TRUE(pumpUntil([&] { return s->drawer().isOpen(); }));
    auto tiles = s->tiles();
    ASSERT_EQ(tiles.size(), 4u);
    for (auto* tile : tiles) EXPECT_TRUE(tile->listForm());
    EXPECT_EQ(t::findAll<Gtk::Separator>(s->drawer()).size(), 2u);
    pump();
    shot("management_drawer_light");
    // "data" only closes the drawer.
    tiles[2]->tap();
    pump();
    EXPECT_FALSE(s->drawer().isOpen());
    // The location is checked as well as the drawer, since a tile that also navigated would close
    // the drawer too.
    EXPECT_EQ(router().location(), "/management/dashboard");

    resize(1024, 700);
    ASSERT_TRUE(pumpUntil([&] { return s->railShown(); }));
    // The same address proves that resizing rearranged the shell and did not build another, which
    // would lose its open or closed state.
    EXPECT_EQ(shell(), s);
    EXPECT_EQ(s->railWidth(), 56);
    // The tiles are asked for again after each change, so that the pointers belong to the layout
    // being checked.
    tiles = s->tiles();
    ASSERT_EQ(tiles.size(), 4u);
    for (auto* tile : tiles) EXPECT_FALSE(tile->listForm());
    t::clickCentre(s->menuButton());
    // The first value is the width the shell wants, the second what the toolkit has given it. The
    // labels can be checked once both have reached 400.
    ASSERT_TRUE(pumpUntil([&] { return s->railWidth() == 400 && s->rail().get_allocated_width() >= 400; }));
    tiles = s->tiles();
    ASSERT_EQ(tiles.size(), 4u);
    for (auto* tile : tiles) EXPECT_TRUE(tile->listForm());
    auto labels = t::findAll<Gtk::Label>(s->rail());
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](Gtk::Label* l) { return l->get_text() == "Analytics"; }));
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](Gtk::Label* l) { return l->get_text() == "data"; }));

    // Hover colours follow a synthesised crossing.
    t::enter(*tiles[1]);
    EXPECT_TRUE(tiles[1]->hovered());
    EXPECT_TRUE(tiles[1]->get_style_context()->has_class("hovered"));
    // The colour is looked up with the tile's present state flags, so the check covers what the
    // style sheet yields and not just the class.
    auto bg = tiles[1]->get_style_context()->get_background_color(tiles[1]->get_state_flags());
    // The blue channel alone is compared: 0xE5 is 229, and 229 / 255 is about 0.898, so values
    // from 0.878 to 0.918 pass.
    EXPECT_NEAR(bg.get_blue(), 0xE5 / 255.0, 0.02);  // the light theme's primary colour
    shot("management_rail_light");
    t::leave(*tiles[1]);
    EXPECT_FALSE(tiles[1]->hovered());

    tiles[1]->tap();
    ASSERT_TRUE(pumpUntil([&] { return page<mg::IssuesView>() != nullptr; }));
    EXPECT_EQ(shell(), s);  // the shell and its open rail stay
    EXPECT_TRUE(s->railOpen());
    // Narrow and wide again: the rail comes back open, as it was in this shell.
    resize(500, 700);
    ASSERT_TRUE(pumpUntil([&] { return !s->railShown(); }));
    resize(800, 700);
    ASSERT_TRUE(pumpUntil([&] { return s->railShown() && s->railWidth() == 400; }));
}

// Any width from 1 px up lays the shell and a page of cards out without a toolkit warning.
TEST_F(Management, AnyWidthLaysOutWithoutWarnings) {
    // The log callback is a plain C function pointer, so its lambda cannot capture and needs a
    // static counter. The reset matters when the test runs more than once in a process.
    static int warnings = 0;
    warnings = 0;
    // Catches warnings and criticals of the "Gtk" log domain; messages of other domains go their
    // usual way and do not count.
    auto handler = g_log_set_handler("Gtk", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                                     [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
                                         ++warnings;
                                         // The handler takes the place of the default output, so
                                         // it prints the message itself; a failing count could not
                                         // be traced otherwise.
                                         fprintf(stderr, "Gtk: %s\n", message);
                                     },
                                     nullptr);
    auto* view = openIssues(20);
    ASSERT_NE(view, nullptr);
    // The widths sit at the edges: 1 is the least a window can have, 57 is one more than the
    // closed rail, and 599 and 600 lie on either side of the change from drawer to rail.
    for (int width : {1, 57, 120, 599, 600, 1024}) {
        // As a drag of the window's edge does, through a narrow width first: the rail of a wide
        // window holds it at 56 or more until the drawer takes over below 600.
        if (width < 600) {
            window().resize(500, 700);
            pumpUntil([&] { return !shell()->railShown(); }, std::chrono::seconds(20));
        }
        window().resize(width, 700);
        pumpUntil([&] { return app().get_allocated_width() == width; }, std::chrono::seconds(20));
        // The wait ends as soon as the width is right; another turn lets warnings from the rest of
        // the layout arrive before the next width.
        pump();
        EXPECT_EQ(app().get_allocated_width(), width);
        EXPECT_EQ(shell()->railShown(), width >= 600) << width;
    }
    // The handler is registered for the whole process and would go on counting in later tests.
    g_log_remove_handler("Gtk", handler);
    EXPECT_EQ(warnings, 0);
}

TEST_F(Management, NarrowWindowsLayOutAndDarkShots) {
    open("/management/statistics");
    auto* stats = page<mg::StatisticsView>();
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->title().get_text(), "Statistics");
    EXPECT_EQ(shell()->title().get_text(), "Management");
    EXPECT_EQ(shell()->searchButton().get_tooltip_text(), "Search");
    // The static mode is for widgets that read it as they are built, and applyTheme changes the
    // style sheet, so both are set. TearDown puts both back to light.
    pyrane::ui::Theme::themeMode = pyrane::ui::ThemeMode::dark;
    pyrane::ui::applyTheme(pyrane::ui::ThemeMode::dark);
    open("/editor/edit");  // a new shell takes the dark colours
    open("/management/dashboard");
    ASSERT_NE(page<mg::DashboardView>(), nullptr);
    pump();
    shot("management_dashboard_dark");
    ASSERT_NE(openIssues(20), nullptr);
    shot("management_issues_dark");
    open("/management/dashboard");
    // 300 px is below the 600 px limit, so the dashboard is drawn without a rail beside it.
    resize(300, 600);
    pump();
    shot("management_dashboard_narrow_dark");
    EXPECT_FALSE(shell()->railShown());
}

// Real input through xdotool: the menu button toggles the rail, the pointer over the pie touches
// the section under it, and leaving it touches none.
TEST_F(Management, RealPointerOnTheRailAndThePie) {
    // xdotool finds the window by this title, so it is set before the first command runs.
    window().set_title("framework-management");
    open("/management/dashboard");
    auto* s = shell();
    auto* dash = page<mg::DashboardView>();
    ASSERT_NE(dash, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return s->railShown(); }));
    int mx = 0, my = 0;
    // Turns the middle of the button from widget to screen coordinates, because xdotool moves the
    // pointer on the screen.
    framework_tests::screenPoint(s->menuButton(), s->menuButton().get_allocated_width() / 2,
                                 s->menuButton().get_allocated_height() / 2, mx, my);
    // The app has to handle the events while the command runs, hence the pumping. The search waits
    // for a visible window with the title, and the && keeps the pointer still if it fails.
    ASSERT_TRUE(framework_tests::runWhilePumping(
        loop(), "xdotool search --sync --onlyvisible --name framework-management >/dev/null && xdotool mousemove " +
                    std::to_string(mx) + " " + std::to_string(my) + " click 1"));
    ASSERT_TRUE(pumpUntil([&] { return s->railWidth() == 400; }));
    ASSERT_TRUE(pumpUntil([&] { return dash->pie().get_allocated_width() > 0; }));
    pump();
    // Into the middle of section 1's ring.
    auto& pie = dash->pie();
    auto arc = pie.chart().arc(1);
    // Polar coordinates around the pie's centre: the angle is the middle of the section in
    // radians, the distance 25 px beyond the hole. Since y grows downwards, a middle of 90 degrees
    // gives cos 0 and sin 1, a point straight below the centre.
    double r = arc.middleDegrees() * M_PI / 180, d = mg::kPieHole + 25;
    int px = 0, py = 0;
    framework_tests::screenPoint(pie, int(pie.get_allocated_width() / 2 + d * std::cos(r)),
                                 int(pie.get_allocated_height() / 2 + d * std::sin(r)), px, py);
    ASSERT_TRUE(framework_tests::runWhilePumping(
        loop(), "xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " sleep 0.2 click 1"));
    ASSERT_TRUE(pumpUntil([&] { return pie.touched() == 1; }));
    pump();
    shot("management_dashboard_light");
    // 400 px to the left at the same height lies outside the ring, so the touched section goes
    // back to -1, the value for none.
    ASSERT_TRUE(framework_tests::runWhilePumping(loop(), "xdotool mousemove " + std::to_string(px - 400) + " " +
                                                             std::to_string(py)));
    ASSERT_TRUE(pumpUntil([&] { return pie.touched() == -1; }));
}

// Real input: the wheel at the list's end asks for the next page, and a click on a picture opens
// the viewer.
TEST_F(Management, RealWheelPagesAndClickOpensAPicture) {
    window().set_title("framework-management");
    server().handler = [](const fake::Request& r) -> fake::Reply {
        // The prefix matches the first page and the following ones, so each answer brings the same
        // ten issues and the list can grow without end.
        if (r.rawPath.rfind("/api/v1/issues/propose", 0) == 0) {
            Json list = Json::array();
            for (int i = 0; i < 10; ++i) {
                Json one = issue(i);
                // The braces make an array with one address. It has no host, so the app has to
                // complete it before it can fetch the picture.
                one["media"] = {"/pictures/" + std::to_string(i) + ".png"};
                list.push_back(one);
            }
            return {200, list.dump()};
        }
        if (r.rawPath.rfind("/pictures/", 0) == 0) return {200, pngBytes(0.3, 0.7, 0.3), "image/png"};
        return {404, "{}"};
    };
    auto* view = openIssues(10);
    ASSERT_NE(view, nullptr);
    int x = 0, y = 0;
    auto* list = view->list();
    framework_tests::screenPoint(*list, list->get_allocated_width() / 2, list->get_allocated_height() / 2, x, y);
    ASSERT_TRUE(framework_tests::runWhilePumping(
        loop(), "xdotool search --sync --onlyvisible --name framework-management >/dev/null && xdotool mousemove " +
                    std::to_string(x) + " " + std::to_string(y)));
    // Wheel steps until the end of the list is reached, however long a busy machine takes to lay
    // the cards out.
    for (int round = 0; round < 20 && requestsTo("GET", "/api/v1/issues/propose/").empty(); ++round) {
        // Button 5 is the wheel turned down in X: 20 steps, 10 ms apart, then up to two seconds
        // for the request. The loop ends at the first request with a slash after "propose", which
        // is any page but the first.
        ASSERT_TRUE(framework_tests::runWhilePumping(loop(), "xdotool click --repeat 20 --delay 10 5"));
        pumpUntil([&] { return !requestsTo("GET", "/api/v1/issues/propose/").empty(); }, std::chrono::seconds(2));
    }
    ASSERT_TRUE(pumpUntil([&] { return view->cards().size() == 20 && !view->fetchPending(); }));
    // At least one and not exactly one, because wheel steps still under way may reach the new end
    // and ask again.
    EXPECT_GE(requestsTo("GET", "/api/v1/issues/propose/").size(), 1u);
    // Scroll back to the first card and click its picture.
    list->get_vadjustment()->set_value(0);
    pump();
    // The first card is back in view after the scroll to 0; before it, the cell's screen point
    // would lie outside the visible list.
    auto* cell = view->cards()[0]->cells()[0];
    framework_tests::screenPoint(*cell, cell->get_allocated_width() / 2, cell->get_allocated_height() / 2, x, y);
    ASSERT_TRUE(framework_tests::runWhilePumping(
        loop(), "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1"));
    ASSERT_TRUE(pumpUntil([&] { return !t::findAll<mg::MediaDialog>(window()).empty(); }));
    auto* dialog = t::findAll<mg::MediaDialog>(window())[0];
    EXPECT_EQ(dialog->index(), 0u);
    dialog->close();
    pump();
}

namespace {
// The widget's left and right edges in its window's coordinates.
std::pair<int, int> edges(Gtk::Widget& w) {
    // The widget's own corner (0, 0) is carried over to its top-level window. The right edge is
    // the first column past the widget: one starting at 400 and 180 px wide gives 400 and 580.
    int x = 0, y = 0;
    w.translate_coordinates(*w.get_toplevel(), 0, 0, x, y);
    return {x, x + w.get_allocated_width()};
}
}  // namespace

// With the rail open at 600 px the page gets the 200 px beside it: every action of the top bar and
// of the issues page lies there and answers a real click, the chips and pictures fit; narrowing to
// 400 after the rail and the viewer leaves no page wider than the window.
TEST_F(Management, RailOpenAt600KeepsEveryActionInTheWindow) {
    const std::string pictures = server().base() + "/pictures/";
    // The hardest card to fit: 200 letters and 60 digits without a space, long words in both
    // status and priority, and three pictures side by side. None of them may push the card past
    // the 200 px it gets.
    Json pictured = Json{{"description", std::string(200, 'w')}, {"status", "IN_PROGRESS"},
                         {"priority", "CRITICAL"}, {"appVersion", std::string(60, '9')},
                         {"media", {pictures + "a.png", pictures + "b.png", pictures + "c.png"}}};
    server().handler = [&](const fake::Request& r) -> fake::Reply {
        if (r.rawPath.rfind("/api/v1/issues/propose", 0) == 0) {
            Json list = Json::array({pictured});
            // With the pictured card in front, i from 1 to 5 makes six cards in all, the number
            // each wait below expects.
            for (int i = 1; i < 6; ++i) list.push_back(issue(i));
            return {200, list.dump()};
        }
        if (r.rawPath.rfind("/pictures/", 0) == 0) return {200, pngBytes(0.3, 0.4, 0.9), "image/png"};
        return {404, "{}"};
    };
    // The cards are first laid out in a wide window, with the rail open.
    auto* view = openIssues(6);
    ASSERT_NE(view, nullptr);
    auto* s = shell();
    t::clickCentre(s->menuButton());
    ASSERT_TRUE(pumpUntil([&] { return s->railWidth() == 400; }));
    // 600 px is the narrowest window that still has the rail, which leaves 600 - 400 = 200 px for
    // the page.
    resize(600, 800);
    ASSERT_TRUE(pumpUntil([&] { return s->railShown() && s->rail().get_allocated_width() == 400; }));
    const int wide = app().get_allocated_width();
    // Everything of the page is beside the rail, inside the window.
    auto inside = [&](Gtk::Widget& w) {
        auto [left, right] = edges(w);
        // A widget without a width has not been laid out and does not count as inside. The left
        // limit of 400 is the open rail's width.
        return w.get_allocated_width() > 0 && left >= 400 && right <= wide;
    };
    // The content's own allocation is awaited, since the positions read below mean nothing until
    // it has shrunk.
    ASSERT_TRUE(pumpUntil([&] { return s->content().get_allocated_width() == wide - 400; }))
        << s->content().get_allocated_width();
    ASSERT_TRUE(pumpUntil([&] { return inside(*view->cards()[0]->cells()[2]); }));
    pump();
    // Each button goes with a name, so a failing check says which action lies outside and where.
    std::vector<std::pair<const char*, Gtk::Widget*>> actions{
        {"menu", &s->menuButton()},       {"search", &s->searchButton()},
        {"more", &s->moreButton()},       {"refresh", view->refreshButton()},
        {"search toggle", view->searchToggle()}};
    for (auto [name, w] : actions) EXPECT_TRUE(inside(*w)) << name << " " << edges(*w).first << "-" << edges(*w).second;
    // A title that does not shrink would reach under the search button; their edges may touch but
    // not overlap.
    EXPECT_LE(edges(s->title()).second, edges(s->searchButton()).first);
    for (auto* card : view->cards()) {
        EXPECT_TRUE(inside(*card)) << edges(*card).second;
        EXPECT_TRUE(inside(card->chip())) << card->chip().get_text() << " " << edges(card->chip()).second;
        EXPECT_LE(edges(card->description()).second, edges(card->chip()).first);
        for (auto* cell : card->cells()) {
            EXPECT_TRUE(inside(*cell)) << edges(*cell).second;
            // However narrow the card gets, the picture cells shrink in both directions and stay
            // square.
            EXPECT_EQ(cell->get_allocated_width(), cell->get_allocated_height());
        }
    }
    shot("management_issues_rail_600");

    // Real clicks reach each action.
    int searched = 0;
    // The button's own signal shows that the click arrived and was not taken by something lying on
    // top. The connection is cut below, as the lambda refers to the local counter.
    auto counting = s->searchButton().signal_clicked().connect([&] { ++searched; });
    t::clickCentre(s->searchButton());
    EXPECT_TRUE(pumpUntil([&] { return searched == 1; }));
    counting.disconnect();
    t::clickCentre(s->moreButton());
    // The button stays active while its menu is open, so this shows the menu opening and, after
    // Escape, closing. It has to be closed before the next click, which an open menu would take.
    EXPECT_TRUE(pumpUntil([&] { return s->moreButton().get_active(); }));
    t::key(window(), GDK_KEY_Escape);
    EXPECT_TRUE(pumpUntil([&] { return !s->moreButton().get_active(); }));
    t::clickCentre(*view->searchToggle());
    ASSERT_TRUE(pumpUntil([&] { return view->searchShown(); }));
    // searchShown is the view's state; the second wait is for the field to be really on show and
    // laid out before its position is read.
    ASSERT_TRUE(pumpUntil([&] { return view->search()->get_child_visible() && inside(view->search()->button()); }));
    EXPECT_TRUE(inside(view->search()->field()));
    EXPECT_TRUE(inside(*view->searchToggle()));
    pump();
    shot("management_issues_rail_600_search");
    t::clickCentre(*view->searchToggle());
    // Hiding the search loads the first page anew, so the test waits for its six cards before it
    // goes on.
    ASSERT_TRUE(pumpUntil([&] { return !view->searchShown() && view->cards().size() == 6 && !view->fetchPending(); }));
    // The log already holds the fetches so far; emptied, the wait below can only be met by the
    // refresh.
    server().requests.clear();
    t::clickCentre(*view->refreshButton());
    EXPECT_TRUE(pumpUntil([&] { return !requestsTo("GET", "/api/v1/issues/propose").empty() && !view->fetchPending(); }));

    // The viewer over the window, then the rail shut and the window at its narrowest.
    ASSERT_TRUE(pumpUntil([&] { return view->cards().size() == 6 && inside(*view->cards()[0]->cells()[0]); }));
    t::clickCentre(*view->cards()[0]->cells()[0]);
    ASSERT_TRUE(pumpUntil([&] { return !t::findAll<mg::MediaDialog>(window()).empty(); }));
    t::clickCentre(t::findAll<mg::MediaDialog>(window())[0]->closeButton());
    ASSERT_TRUE(pumpUntil([&] { return t::findAll<mg::MediaDialog>(window()).empty(); }));
    t::clickCentre(s->menuButton());
    ASSERT_TRUE(pumpUntil([&] { return s->railWidth() == 56; }));
    // Below 600 px the rail gives way to the drawer, and the content must take the full 400 px
    // rather than keep room for the 56 of the closed rail.
    resize(400, 800);
    ASSERT_TRUE(pumpUntil([&] { return !s->railShown(); }));
    EXPECT_TRUE(pumpUntil([&] { return s->content().get_allocated_width() == 400; })) << s->content().get_allocated_width();
    pump();
    EXPECT_EQ(app().get_allocated_width(), 400);
    EXPECT_LE(view->get_allocated_width(), 400);
    // A card that had kept a width from the earlier, wider layouts would stick out past the
    // window's edge here.
    for (auto* card : view->cards()) EXPECT_LE(edges(*card).second, 400);
    EXPECT_LE(edges(*view->searchToggle()).second, 400);
    EXPECT_LE(edges(s->moreButton()).second, 400);
    shot("management_issues_400");
}

// The dashboard's pie is wider than the 200 px beside the open rail: it scrolls sideways under the
// bar, whose actions stay in the window.
TEST_F(Management, WidePageBesideTheRailScrollsUnderTheBar) {
    resize(600, 800);
    open("/management/dashboard");
    auto* s = shell();
    auto* dash = page<mg::DashboardView>();
    ASSERT_NE(dash, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return s->railShown(); }));
    t::clickCentre(s->menuButton());
    ASSERT_TRUE(pumpUntil([&] { return s->railWidth() == 400 && s->content().get_allocated_width() == 200; }))
        << s->content().get_allocated_width();
    pump();
    // The casts give both buttons one type, which the braced list needs. The bar's last actions
    // have to lie between the rail's edge at 400 and the window's at 600.
    for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(&s->searchButton()), static_cast<Gtk::Widget*>(&s->moreButton())}) {
        auto [left, right] = edges(*w);
        EXPECT_GE(left, 400);
        EXPECT_LE(right, 600);
    }
    // Climbs from the pie to the nearest scrolled window around it; null would mean that nothing
    // can scroll the pie.
    Gtk::Widget* up = &dash->pie();
    while (up && !dynamic_cast<Gtk::ScrolledWindow*>(up)) up = up->get_parent();
    ASSERT_NE(up, nullptr);
    auto across = static_cast<Gtk::ScrolledWindow*>(up)->get_hadjustment();
    // An upper bound beyond the page size means part of the content lies out of view sideways,
    // while the scrolled window itself stays within its 200 px.
    EXPECT_GT(across->get_upper(), across->get_page_size());
    EXPECT_LE(up->get_allocated_width(), 200);
    // The page's overflow must not cover the bar: its button still takes a click and opens its
    // menu.
    t::clickCentre(s->moreButton());
    EXPECT_TRUE(pumpUntil([&] { return s->moreButton().get_active(); }));
    t::key(window(), GDK_KEY_Escape);
    EXPECT_TRUE(pumpUntil([&] { return !s->moreButton().get_active(); }));
    shot("management_dashboard_rail_600");
}
