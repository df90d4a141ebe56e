// The search bar in the editor shell's top bar: Ctrl+K opens it, typing lists the hits over the
// window, the keys move and choose, and choosing a menu entry opens the menu and spotlights the item
// for every entry of the top menus; an entry inside the title editor opens it from the Edit page's
// toolbar and spotlights its own control; the Edit page's toolbar entries end on their buttons.
#include <gtest/gtest.h>

#include <gtkmm/menu.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>

#include "../support/shell_widget.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/dialogs/titles/title_dialogs.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"
#include "ui/widget/editor/feature_search/feature_anchors.hpp"
#include "ui/widget/editor/feature_search/feature_search_bar.hpp"
#include "ui/widget/editor/feature_search/spotlight.hpp"
#include "ui/widget/editor/feature_search/spotlight_paint.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace fs = ui::widget::editor::feature_search;

class FeatureSearchGui : public ShellWidgetTest {
protected:
    void configure(ui::view::EditorShellOptions& options) override {
        fs::installFeatureSearchHook(options.hooks);
        ui::editor::installTitleDialogHooks(options.hooks);
    }
    fs::FeatureSearchBar& bar() {
        auto* b = dynamic_cast<fs::FeatureSearchBar*>(find("feature-search-bar"));
        EXPECT_TRUE(b);
        return *b;
    }
    // Frames come in real time; virtual time moves with them.
    // Virtual time moves 16 ms a round, so a 2.6-s spotlight takes some 160 rounds: on a loaded
    // machine a round can take tens of real milliseconds, hence the generous real bound.
    bool settle(const std::function<bool()>& done) { return t::pumpUntil(*vl, done, 90s, 16ms); }
    void ctrlK() { t::key(window.window(), GDK_KEY_k, GDK_CONTROL_MASK); }
    void showEditPage() {
        shell->setChild(Gtk::manage(new ui::editor::EditPage(shell->editorContext())));
        ASSERT_TRUE(settle([&] { return fs::FeatureAnchors::instance().rectOf("edit.titles").has_value(); }));
    }
    void type(const std::string& text) { t::typeText(window.window(), text); }
    // Ctrl+K, the query, Enter on the first hit, which must be `id`: its menu opens with its item
    // spotlighted.
    void spotlightByKeys(const std::string& query, std::string_view id, Gtk::Menu*& menu) {
        auto& b = bar();
        ctrlK();
        ASSERT_TRUE(settle([&] { return b.field().has_focus(); }));
        type(query);
        ASSERT_TRUE(settle([&] { return !b.model().hits().empty(); }));
        ASSERT_EQ(b.model().hits()[0].feature->id, id);
        t::key(window.window(), GDK_KEY_Return);
        EXPECT_FALSE(b.model().isOpen());
        ASSERT_TRUE(settle([&] { return fs::spotlightsShown() == 1; }));
        menu = shell->scaffold().topBar().openedMenu();
        ASSERT_TRUE(menu && menu->get_mapped());
    }
};

// The field's hint is drawn in the editor's grey (the toolkit's own reads at 3.5:1 on the dark
// fields), before any dialog has been opened too.
TEST_F(FeatureSearchGui, TheHintReadsInTheEditorsGrey) {
    Gdk::RGBA hint;
    ASSERT_TRUE(bar().field().get_style_context()->lookup_color("placeholder_text_color", hint));
    const auto grey = ui::support::theme::rgba(ui::support::theme::grey);
    EXPECT_NEAR(hint.get_red(), grey.red, 0.01);
    EXPECT_NEAR(hint.get_green(), grey.green, 0.01);
    EXPECT_NEAR(hint.get_blue(), grey.blue, 0.01);
}

TEST_F(FeatureSearchGui, CtrlKOpensTypingListsHitsAndEscapeCloses) {
    auto& b = bar();
    EXPECT_EQ(b.get_allocated_width(), 24);
    EXPECT_EQ(b.get_allocated_height(), 24);
    EXPECT_EQ(b.get_tooltip_text(), "Find a feature (Ctrl+K)");
    shot("feature-search-closed");

    ctrlK();
    ASSERT_TRUE(settle([&] { return b.expand() == 1 && b.field().has_focus(); }));
    // The open width: the window's width less 260, at most 300.
    ASSERT_TRUE(settle([&] { return b.get_allocated_width() == 300; }));
    EXPECT_FALSE(b.get_has_tooltip());
    type("Zoom");
    ASSERT_TRUE(settle([&] { return b.resultsPanel() && b.resultsPanel()->get_mapped(); }));
    EXPECT_EQ(b.model().hits().size(), 3u);
    // Right-aligned under the bar: its right edge with the bar's, 6 px below it.
    auto barBox = t::boundsIn(b, window.window());
    auto panelBox = t::boundsIn(*b.resultsPanel(), window.window());
    EXPECT_NEAR(panelBox.get_x() + panelBox.get_width() - 6, barBox.get_x() + barBox.get_width(), 1);
    EXPECT_NEAR(panelBox.get_y() + 6, barBox.get_y() + barBox.get_height() + 6, 1);
    shot("feature-search-results");

    t::key(window.window(), GDK_KEY_Down);
    EXPECT_EQ(b.model().highlighted(), 1u);
    // Ctrl+K while open keeps it open with its text.
    ctrlK();
    t::pump();
    EXPECT_TRUE(b.model().isOpen());
    EXPECT_EQ(b.field().get_text(), "Zoom");

    type("zzqq");
    ASSERT_TRUE(settle([&] { return b.model().hits().empty(); }));
    EXPECT_TRUE(b.resultsPanel());
    shot("feature-search-empty");

    t::key(window.window(), GDK_KEY_Escape);
    ASSERT_TRUE(settle([&] { return b.expand() == 0; }));
    EXPECT_FALSE(b.model().isOpen());
    EXPECT_EQ(b.field().get_text(), "");
    EXPECT_FALSE(b.resultsPanel());
    EXPECT_EQ(b.spin(), 0);
    EXPECT_FALSE(b.field().has_focus());

    // A click opens it; a click outside the panel closes it.
    t::clickCentre(b);
    ASSERT_TRUE(settle([&] { return b.model().isOpen() && b.field().has_focus(); }));
    type("save");
    ASSERT_TRUE(settle([&] { return b.resultsLayer() && b.resultsLayer()->get_mapped(); }));
    // The press alone closes it (the layer is gone before a release could reach it).
    t::press(*b.resultsLayer(), 100, 600);
    ASSERT_TRUE(settle([&] { return !b.model().isOpen() && !b.resultsLayer(); }));
}

TEST_F(FeatureSearchGui, EveryTopMenuEntryEndsWithTheSpotlightOnItsOwnItem) {
    auto& b = bar();
    int walked = 0;
    for (auto& f : fs::uiFeatures()) {
        if (f.host != fs::FeatureHost::topMenu) continue;
        SCOPED_TRACE(std::string(f.id));
        auto walk = b.go(f);
        ASSERT_TRUE(settle([&] { return fs::spotlightsShown() == 1 || walk.done(); }));
        ASSERT_EQ(fs::spotlightsShown(), 1);
        auto own = fs::FeatureAnchors::instance().rectOf(f.anchorId);
        ASSERT_TRUE(own) << "the item's own anchor is on screen";
        if (f.id == "file.save") shot("feature-search-spotlight");
        // The spotlight goes by itself; the walk then completes with the item's rectangle.
        ASSERT_TRUE(settle([&] { return walk.done(); }));
        ASSERT_TRUE(walk.result());
        EXPECT_EQ(*walk.result(), *own);
        auto* menu = shell->scaffold().topBar().openedMenu();
        ASSERT_TRUE(menu);
        menu->popdown();
        ASSERT_TRUE(settle([&] { return !menu->get_mapped(); }));
        ++walked;
    }
    EXPECT_EQ(walked, 33);
}

// The title editor's controls exist only while it is open: each walk reveals them through the Edit
// page's title button, which opens the editor, and ends on the control's own anchor.
TEST_F(FeatureSearchGui, EveryTitleEditorEntryOpensTheEditorAndSpotlightsItsControl) {
    showEditPage();
    auto& b = bar();
    int walked = 0;
    for (auto& f : fs::uiFeatures()) {
        if (!f.id.starts_with("title.")) continue;
        SCOPED_TRACE(std::string(f.id));
        ASSERT_EQ(f.revealAnchorId, "edit.titles");
        auto walk = b.go(f);
        ASSERT_TRUE(settle([&] { return fs::spotlightsShown() == 1 || walk.done(); }));
        ASSERT_EQ(fs::spotlightsShown(), 1);
        auto own = fs::FeatureAnchors::instance().rectOf(f.anchorId);
        ASSERT_TRUE(own) << "the control's own anchor is on screen";
        auto* preview = find("title-preview");
        ASSERT_TRUE(preview) << "the editor is open";
        // The control was scrolled into the form's sight: the spotlight never points past its edge.
        Gtk::Widget* form = preview->get_parent();
        while (form && !dynamic_cast<Gtk::ScrolledWindow*>(form)) form = form->get_parent();
        ASSERT_TRUE(form);
        auto sight = fs::rectInWindow(*form);
        ASSERT_TRUE(sight);
        EXPECT_GE(own->y, sight->y);
        EXPECT_LE(own->y + std::min(own->height, sight->height), sight->bottom() + 0.5);
        if (f.id == "title.gradient") shot("feature-search-title-spotlight");
        ASSERT_TRUE(settle([&] { return walk.done(); }));
        ASSERT_TRUE(walk.result());
        EXPECT_EQ(*walk.result(), *own) << "not the reveal anchor's rectangle";
        // Closed before the next row, so each walk opens it afresh.
        t::key(window.window(), GDK_KEY_Escape);
        ASSERT_TRUE(settle([&] { return !find("title-preview") && !fs::FeatureAnchors::instance().rectOf(f.anchorId); }));
        ++walked;
    }
    EXPECT_EQ(walked, 11);
}

// The Edit page's toolbar entries end on their own buttons. The effect-stack entries live in the
// effects panel of a selected clip; with none, their control never binds and the walk falls back to
// the Effects tab it revealed, after the twentieth lookup.
TEST_F(FeatureSearchGui, EditToolbarEntriesEndOnTheirButtonsAndEffectEntriesFallBackToTheirTab) {
    showEditPage();
    auto& b = bar();
    int toolbar = 0, fallback = 0;
    for (auto& f : fs::uiFeatures()) {
        const bool onThePage = f.host == fs::FeatureHost::toolbar || f.host == fs::FeatureHost::inside;
        if (f.route != "/editor/edit" || !onThePage || f.id.starts_with("title.")) continue;
        SCOPED_TRACE(std::string(f.id));
        const bool unbound = f.id.starts_with("fx.");
        auto walk = b.go(f);
        ASSERT_TRUE(settle([&] { return fs::spotlightsShown() == 1 || walk.done(); }));
        ASSERT_EQ(fs::spotlightsShown(), 1);
        ASSERT_TRUE(settle([&] { return walk.done(); }));
        ASSERT_TRUE(walk.result());
        const auto expected = fs::FeatureAnchors::instance().rectOf(unbound ? f.revealAnchorId : f.anchorId);
        ASSERT_TRUE(expected);
        EXPECT_EQ(*walk.result(), *expected);
        ++(unbound ? fallback : toolbar);
    }
    EXPECT_EQ(toolbar, 9);
    EXPECT_EQ(fallback, 2);
}

TEST_F(FeatureSearchGui, EnterChoosesTheHighlightedHit) {
    auto& b = bar();
    Gtk::Menu* menu = nullptr;
    ASSERT_NO_FATAL_FAILURE(spotlightByKeys("Export subtitles", "file.subsExport", menu));
    ASSERT_TRUE(settle([&] { return b.lastWalk().done(); }));
    EXPECT_EQ(*b.lastWalk().result(), *fs::FeatureAnchors::instance().rectOf("file.subsExport"));
    menu->popdown();
    t::pump();
}

// What the screen shows, counted in a rectangle of the root window.
struct ScreenArea {
    Glib::RefPtr<Gdk::Pixbuf> pixels;
    int x = 0, y = 0;  // the pixels' place on the screen
    static ScreenArea of(Gtk::Window& window, const std::string& shot = {}) {
        ScreenArea a{t::screenPixels(window, shot)};
        window.get_window()->get_origin(a.x, a.y);
        return a;
    }
    // Pixels within 3 of `argb` in each channel, in the screen rectangle [x0, x1) x [y0, y1), less
    // those inside `hole`.
    int count(std::uint32_t argb, int x0, int y0, int x1, int y1, const Gdk::Rectangle* hole = nullptr) const {
        const int w = pixels->get_width(), h = pixels->get_height(), n = pixels->get_n_channels();
        const int stride = pixels->get_rowstride();
        const guint8* data = pixels->get_pixels();
        int found = 0;
        for (int sy = std::max(y0, y); sy < std::min(y1, y + h); ++sy)
            for (int sx = std::max(x0, x); sx < std::min(x1, x + w); ++sx) {
                if (hole && sx >= hole->get_x() && sx < hole->get_x() + hole->get_width() && sy >= hole->get_y() &&
                    sy < hole->get_y() + hole->get_height())
                    continue;
                const guint8* p = data + (sy - y) * stride + (sx - x) * n;
                const auto near = [&](int c, int shift) { return std::abs(c - int((argb >> shift) & 0xFF)) <= 3; };
                if (near(p[0], 16) && near(p[1], 8) && near(p[2], 0)) ++found;
            }
        return found;
    }
};

// A top-menu item's spotlight is seen on the screen: the menu's pop-up is a window of its own over
// the main window's layers, so its ring is drawn on the pop-up around the item and its bubble beside
// the pop-up, where nothing covers it.
TEST_F(FeatureSearchGui, AMenuItemsSpotlightIsSeenOverThePopupWithTheBubbleBesideIt) {
    auto& b = bar();
    Gtk::Menu* menu = nullptr;
    ASSERT_NO_FATAL_FAILURE(spotlightByKeys("save project", "file.save", menu));
    auto* popup = dynamic_cast<Gtk::Window*>(menu->get_toplevel());
    ASSERT_TRUE(popup);
    auto* item = t::findByName(*menu, "top-menu-project_save");
    ASSERT_TRUE(item);
    // The item's content (the spotlighted control) and the pop-up, on the screen.
    Gtk::Widget& control = *dynamic_cast<Gtk::Bin*>(item)->get_child();
    const auto [cx, cy] = [&] {
        int ox = 0, oy = 0, tx = 0, ty = 0;
        popup->get_window()->get_origin(ox, oy);
        control.translate_coordinates(*popup, 0, 0, tx, ty);
        return std::pair{ox + tx, oy + ty};
    }();
    const int cw = control.get_allocated_width(), ch = control.get_allocated_height();
    int px = 0, py = 0;
    popup->get_window()->get_origin(px, py);
    const Gdk::Rectangle popupBox(px, py, popup->get_window()->get_width(), popup->get_window()->get_height());
    ASSERT_GT(cw, 50);

    // The outline, 6 px out, in the accent colour on every side of the item inside the pop-up. The
    // toolkit draws the pop-up when it likes: the screen is read again until it shows (no time moves,
    // so the spotlight stays).
    const auto ringSides = [&] {
        auto shown = ScreenArea::of(*popup);
        const std::uint32_t accent = fs::kSpotlightAccent;
        return std::array{shown.count(accent, cx + 20, cy - 9, cx + cw - 20, cy - 3),
                          shown.count(accent, cx + 20, cy + ch + 3, cx + cw - 20, cy + ch + 9),
                          shown.count(accent, cx - 9, cy + 10, cx - 3, cy + ch - 10),
                          shown.count(accent, cx + cw + 3, cy + 10, cx + cw + 9, cy + ch - 10)};
    };
    std::array<int, 4> sides{};
    const bool ringShown = t::waitUntil([&] {
        sides = ringSides();
        return std::ranges::all_of(sides, [](int n) { return n >= 10; });
    });
    EXPECT_TRUE(ringShown) << "accent pixels above, below, left and right of the item: " << sides[0] << ", " << sides[1]
                           << ", " << sides[2] << ", " << sides[3];

    // The bubble's box, in its surface colour, on the screen outside the pop-up: most of its 260 px
    // width by some 70 px, the texts' ink aside.
    auto screen = ScreenArea::of(window.window(), "feature-search-menu-spotlight");
    const int W = window.window().get_allocated_width(), H = window.window().get_allocated_height();
    const int bubble = screen.count(fs::kSpotlightSurface, screen.x, screen.y, screen.x + W, screen.y + H, &popupBox);
    EXPECT_GT(bubble, 10000) << "surface pixels of the bubble outside the pop-up";
    // It lies beside the pop-up, at the item's height.
    EXPECT_GT(screen.count(fs::kSpotlightSurface, popupBox.get_x() + popupBox.get_width(), cy - 30, screen.x + W,
                           cy + ch + 30),
              3000);

    // Gone by itself, it leaves the pop-up as it was: no accent left around the item.
    ASSERT_TRUE(settle([&] { return b.lastWalk().done(); }));
    EXPECT_TRUE(t::waitUntil([&] { return std::ranges::all_of(ringSides(), [](int n) { return n == 0; }); }));
    menu->popdown();
    ASSERT_TRUE(settle([&] { return !menu->get_mapped(); }));
}

// The shell goes while the results are over the window: the layer goes with it, once.
TEST_F(FeatureSearchGui, TornDownWithTheResultsShown) {
    auto& b = bar();
    ctrlK();
    ASSERT_TRUE(settle([&] { return b.field().has_focus(); }));
    type("audio");
    ASSERT_TRUE(settle([&] { return b.resultsPanel() && b.resultsPanel()->get_mapped(); }));
}

}  // namespace
}  // namespace talvo::testing
