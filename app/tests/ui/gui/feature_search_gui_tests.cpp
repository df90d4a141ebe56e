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
    ctrlK();
    ASSERT_TRUE(settle([&] { return b.field().has_focus(); }));
    type("Export subtitles");
    ASSERT_TRUE(settle([&] { return !b.model().hits().empty(); }));
    ASSERT_EQ(b.model().hits()[0].feature->id, "file.subsExport");
    t::key(window.window(), GDK_KEY_Return);
    EXPECT_FALSE(b.model().isOpen());
    ASSERT_TRUE(settle([&] { return fs::spotlightsShown() == 1; }));
    ASSERT_TRUE(settle([&] { return b.lastWalk().done(); }));
    EXPECT_EQ(*b.lastWalk().result(), *fs::FeatureAnchors::instance().rectOf("file.subsExport"));
    shell->scaffold().topBar().openedMenu()->popdown();
    t::pump();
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
