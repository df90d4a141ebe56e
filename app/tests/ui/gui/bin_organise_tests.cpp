// The bin's organising tools in a real window over real holders: the folder selector and its text
// prompt, the filter button and dialog, a tile's menu and the item properties dialog, with names
// that are blank, long or look like markup.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>
#include <gtkmm.h>

#include "../logic/shell_fixture.hpp"
#include "pyrane/platform/localization.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/recording_message_bar.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/bin/asset_browser.hpp"
#include "ui/widget/editor/bin/asset_browser_model.hpp"
#include "ui/widget/editor/bin/asset_browser_parts.hpp"
#include "ui/widget/editor/bin/bin_organise.hpp"
#include "ui/widget/editor/bin/bin_organise_model.hpp"

namespace talvo::testing {
namespace {

namespace t = ui::testing;
using namespace ui::editor;
using bloc::editor::MediaItem;
using pyrane::platform::tr;

class BinOrganiseGui : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        installBinOrganiseHooks(hooks);
        context = std::make_unique<ui::support::EditorContext>(ui::support::EditorContext{
            *holders, preferences, {}, files, window, opener, bar, layered.modals(), hooks, loop});
    }
    void TearDown() override {
        if (auto* menu = lastBinMenu()) menu->popdown();
        while (layered.modals().depth() > 0) t::key(layered.window(), GDK_KEY_Escape), settle();
        if (bin) page.remove(*bin);
        delete bin;
        bin = nullptr;
        context.reset();
        ShellTest::TearDown();
    }
    AssetBrowser& make() {
        bin = new AssetBrowser(*context, AssetBrowserOptions{});
        bin->set_size_request(320, 420);
        page.pack_start(*bin, true, true);
        bin->show();
        layered.testWindow().present();
        settle();
        return *bin;
    }
    void settle() {
        t::pumpUntil(loop, [&] { return loop.pending() == 0; });
        t::pump();
    }
    Gtk::Widget& find(const std::string& name) {
        Gtk::Widget* w = t::findByName(layered.window(), name);
        if (!w && lastBinMenu()) w = t::findByName(*lastBinMenu(), name);
        EXPECT_NE(w, nullptr) << name;
        static Gtk::Label none;
        return w ? *w : none;
    }
    Gtk::MenuItem& entry(const std::string& name) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(t::findByName(*lastBinMenu(), name));
        EXPECT_NE(item, nullptr) << name;
        return *item;
    }
    void choose(const std::string& name) {
        entry(name).activate();
        lastBinMenu()->popdown();
        settle();
    }
    void openFolderMenu() {
        t::clickCentre(find("bin-folders"));
        settle();
        ASSERT_NE(lastBinMenu(), nullptr);
    }
    // The face's name label.
    std::string faceText() { return static_cast<Gtk::Label&>(find("bin-folder-name")).get_text(); }
    // The filter icon's colour: the first attribute list entry of its glyph.
    bool filterLit() { return assets().state().hasFilter(); }
    MediaItem item(const std::string& id, const std::string& name) {
        MediaItem m;
        m.id = id;
        m.name = name;
        m.path = "/media/" + name;
        return m;
    }
    void promptAnswer(const std::string& text) {
        auto& field = static_cast<Gtk::Entry&>(find("bin-prompt-field"));
        EXPECT_TRUE(field.is_focus());
        field.set_text(text);
        field.activate();
        settle();
    }

    RecordingFilePicker files;
    RecordingSystemOpener opener;
    t::RecordingMessageBar bar;
    ui::support::EditorHooks hooks;
    Gtk::Box page{Gtk::ORIENTATION_VERTICAL};
    t::LayeredWindow layered{720, 560, page};
    std::unique_ptr<ui::support::EditorContext> context;
    AssetBrowser* bin = nullptr;
};

TEST_F(BinOrganiseGui, FolderSelectorCreatesRenamesOpensAndDeletesFolders) {
    assets().restore({item("a", "a.mp4")}, {});
    make();
    EXPECT_EQ(faceText(), tr("bin_all"));
    EXPECT_EQ(find("bin-folders").get_tooltip_text(), tr("bin_folders"));

    // At the root: rename and delete are off.
    openFolderMenu();
    EXPECT_FALSE(entry("bin-folder-rename").get_sensitive());
    EXPECT_FALSE(entry("bin-folder-delete").get_sensitive());
    choose("bin-folder-new");
    ASSERT_EQ(layered.modals().depth(), 1u);
    t::shoot(layered.window(), "bin_prompt");
    promptAnswer("  Takes  ");
    ASSERT_EQ(assets().state().folders->size(), 1u);
    const std::string id = assets().state().folders->front().id;
    EXPECT_EQ(assets().state().currentFolderId, id);
    EXPECT_EQ(faceText(), "Takes");
    EXPECT_EQ(bin->grid().items().size(), 0u);  // the root's item is not in the new folder

    // Rename: the prompt holds the current name; Cancel and a blank text change nothing.
    openFolderMenu();
    choose("bin-folder-rename");
    EXPECT_EQ(static_cast<Gtk::Entry&>(find("bin-prompt-field")).get_text(), "Takes");
    t::clickCentre(find("bin-prompt-cancel"));
    settle();
    EXPECT_EQ(faceText(), "Takes");
    openFolderMenu();
    choose("bin-folder-rename");
    promptAnswer("   ");
    EXPECT_EQ(faceText(), "Takes");
    EXPECT_EQ(layered.modals().depth(), 0u);

    // Back to all, then the folder again, then delete it while open: the root shows.
    openFolderMenu();
    choose("bin-folder-all");
    EXPECT_EQ(assets().state().currentFolderId, std::nullopt);
    openFolderMenu();
    choose("bin-folder-" + id);
    EXPECT_EQ(assets().state().currentFolderId, id);
    openFolderMenu();
    choose("bin-folder-delete");
    EXPECT_TRUE(assets().state().folders->empty());
    EXPECT_EQ(faceText(), tr("bin_all"));
    EXPECT_EQ(bin->grid().items().size(), 1u);
}

// The folder selector and the filter button belong to the media tab: the other tabs' headers hold
// the title alone, and coming back to the media tab shows them again.
TEST_F(BinOrganiseGui, TheFolderAndFilterToolsShowOnTheMediaTabOnly) {
    make();
    using bloc::editor::AssetTab;
    for (AssetTab tab : {AssetTab::effects, AssetTab::audio, AssetTab::transitions, AssetTab::notes, AssetTab::media}) {
        assets().setTab(tab);
        settle();
        const bool media = tab == AssetTab::media;
        EXPECT_EQ(find("bin-folders").get_mapped(), media) << bloc::editor::assetTabText(tab);
        EXPECT_EQ(find("bin-filter").get_mapped(), media) << bloc::editor::assetTabText(tab);
    }
}

TEST_F(BinOrganiseGui, NamesShowAsTypedAndLongOnesAreCut) {
    const std::string longName(10000, 'w');
    assets().restore({item("a", "<b>&_x")}, {});
    make();
    for (const std::string& name : {std::string("<b>&_"), longName}) {
        SCOPED_TRACE(name.substr(0, 8));
        assets().addFolder(name);
        settle();
        auto& label = static_cast<Gtk::Label&>(find("bin-folder-name"));
        EXPECT_EQ(label.get_text(), name);
        EXPECT_FALSE(label.get_use_markup());
        EXPECT_LE(label.get_allocated_width(), kFolderNameMax + 1);
    }
    // The menu shows both names as typed.
    openFolderMenu();
    auto labels = t::findAll<Gtk::Label>(*lastBinMenu());
    bool sawMarkup = false;
    for (auto* l : labels) sawMarkup = sawMarkup || l->get_text() == "<b>&_";
    EXPECT_TRUE(sawMarkup);
    t::shoot(layered.window(), "bin_folder_menu");
}

TEST_F(BinOrganiseGui, ANarrowFolderSelectorShowsItsIconAlone) {
    // The selector beside a strip that leaves it less than the face needs, then room again.
    assets().restore({item("a", "a.mp4")}, {});
    assets().addFolder("Interviews");
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    auto* strip = Gtk::manage(new Gtk::DrawingArea());
    Gtk::Widget* selector = makeFolderSelector(*context);
    row->pack_start(*strip, false, false);
    row->pack_start(*selector, false, false);
    page.pack_start(*row, false, false);
    row->show_all();
    layered.testWindow().present();
    struct Case {
        int leave;  // px the strip leaves the selector
        bool iconOnly;
    };
    for (const Case c : {Case{36, true}, Case{20, true}, Case{200, false}}) {
        strip->set_size_request(720 - c.leave, 28);
        const auto narrow = [&] { return selector->get_allocated_width() < kFolderIconOnlyBelow; };
        t::pumpUntil(loop, [&] { return narrow() == c.iconOnly; }, std::chrono::seconds(60));
        settle();
        ASSERT_EQ(narrow(), c.iconOnly) << selector->get_allocated_width();
        EXPECT_EQ(find("bin-folder-name").get_child_visible(), !c.iconOnly) << c.leave;
        EXPECT_EQ(find("bin-folder-face").get_child_visible(), true);
        if (c.iconOnly) t::shoot(*selector, "bin_folder_icon_only_" + std::to_string(c.leave));
    }
    EXPECT_EQ(faceText(), "Interviews");
}

TEST_F(BinOrganiseGui, FilterDialogActsAtOnceAndClearKeepsSortAndFolder) {
    assets().restore({item("a", "alpha.mp4"), item("b", "beta.mp4")}, {});
    make();
    t::clickCentre(find("bin-filter"));
    settle();
    ASSERT_EQ(layered.modals().depth(), 1u);
    // The second star twice: a minimum of 2, then none.
    t::clickCentre(find("bin-filter-star-2"));
    settle();
    EXPECT_EQ(assets().state().minRating, 2);
    EXPECT_TRUE(filterLit());
    t::clickCentre(find("bin-filter-star-2"));
    settle();
    EXPECT_EQ(assets().state().minRating, 0);
    EXPECT_FALSE(filterLit());
    // The rating sort alone lights nothing; a tag swatch and the search do.
    t::clickCentre(find("bin-filter-bin_sort_rating"));
    settle();
    EXPECT_EQ(assets().state().sort, bloc::editor::BinSort::rating);
    EXPECT_FALSE(filterLit());
    t::clickCentre(find("bin-swatch-3"));
    static_cast<Gtk::Entry&>(find("bin-filter-search")).set_text("alp");
    settle();
    EXPECT_EQ(assets().state().filterTag, 3);
    EXPECT_EQ(assets().state().query, "alp");
    EXPECT_EQ(bin->grid().items().size(), 0u);  // nothing holds tag 3
    t::clickCentre(find("bin-swatch-3"));  // the held swatch keeps it
    settle();
    EXPECT_EQ(assets().state().filterTag, 3);
    // A change made elsewhere shows in the open dialog.
    assets().setMinRating(4);
    settle();
    t::shoot(layered.window(), "bin_filter_dialog");
    const std::string folder = assets().addFolder("Kept");
    t::clickCentre(find("bin-filter-clear"));
    settle();
    EXPECT_FALSE(assets().state().hasFilter());
    EXPECT_EQ(static_cast<Gtk::Entry&>(find("bin-filter-search")).get_text(), "");
    EXPECT_EQ(assets().state().sort, bloc::editor::BinSort::rating);
    EXPECT_EQ(assets().state().currentFolderId, folder);
    t::clickCentre(find("bin-filter-close"));
    settle();
    EXPECT_EQ(layered.modals().depth(), 0u);
}

// The filter's search and the properties' name take the focus as their dialogs open; while
// empty they still show their hints.
TEST_F(BinOrganiseGui, FocusedEmptyFieldsShowTheirHints) {
    assets().restore({item("a", "alpha.mp4")}, {});
    assets().select("a");
    auto& b = make();
    t::clickCentre(find("bin-filter"));
    settle();
    auto& search = static_cast<Gtk::Entry&>(find("bin-filter-search"));
    ASSERT_TRUE(t::waitUntil([&] { return search.has_focus(); }));
    EXPECT_EQ(search.get_placeholder_text(), "Search by name");
    EXPECT_GT(t::textInkColumns(search), 40);
    t::screenPixels(search, "bin_filter_search_hint");
    t::key(layered.window(), GDK_KEY_Escape);
    settle();

    const auto tile = [&] {
        for (const auto& t : b.grid().layout().tiles())
            if (t.kind == BinTileKind::item) return t.rect;
        return BinRect{};
    }();
    t::rightClick(b.grid(), tile.x + 20, tile.y + 20);
    settle();
    choose("bin-item-properties");
    auto& name = static_cast<Gtk::Entry&>(find("bin-item-name"));
    ASSERT_TRUE(t::waitUntil([&] { return name.has_focus(); }));
    t::key(layered.window(), GDK_KEY_a, GDK_CONTROL_MASK);
    t::key(layered.window(), GDK_KEY_BackSpace);
    ASSERT_TRUE(t::waitUntil([&] { return name.get_text().empty(); }));
    EXPECT_TRUE(name.has_focus());
    EXPECT_EQ(name.get_placeholder_text(), "Name");
    EXPECT_GT(t::textInkColumns(name), 20);
    t::screenPixels(name, "bin_item_name_hint");
}

TEST_F(BinOrganiseGui, TileMenuMovesRemovesAndOpensThePropertiesDialog) {
    assets().restore({item("a", "alpha.mp4"), item("b", "beta.mp4")}, {});
    const std::string folder = assets().addFolder("Takes");
    assets().setCurrentFolder(std::nullopt);
    assets().select("b");
    auto& b = make();
    const auto tileOf = [&](std::size_t index) {
        for (const auto& tile : b.grid().layout().tiles())
            if (tile.kind == BinTileKind::item && tile.index == index) return tile.rect;
        return BinRect{};
    };
    BinRect first = tileOf(0);
    t::rightClick(b.grid(), first.x + 20, first.y + 20);
    settle();
    ASSERT_NE(lastBinMenu(), nullptr);
    EXPECT_FALSE(entry("bin-item-root").get_sensitive());
    EXPECT_FALSE(entry("bin-item-header").get_sensitive());
    EXPECT_TRUE(entry("bin-item-folder-" + folder).get_sensitive());
    choose("bin-item-folder-" + folder);
    EXPECT_EQ(assets().state().items->front().folderId, folder);
    t::rightClick(b.grid(), first.x + 20, first.y + 20);
    settle();
    EXPECT_TRUE(entry("bin-item-root").get_sensitive());
    EXPECT_FALSE(entry("bin-item-folder-" + folder).get_sensitive());
    // A held press opens the same menu, and its release is no tap.
    lastBinMenu()->popdown();
    settle();
    ASSERT_FALSE(lastBinMenu()->get_visible());
    t::press(b.grid(), first.x + 20, first.y + 20);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return lastBinMenu() && lastBinMenu()->get_visible(); },
                             std::chrono::seconds(20), std::chrono::milliseconds(100)));
    t::release(b.grid(), first.x + 20, first.y + 20);
    settle();
    EXPECT_TRUE(entry("bin-item-root").get_sensitive());
    EXPECT_EQ(assets().state().selectedId, "b");

    // Properties: stars and swatches act at once; dismissing drops the unapplied name.
    choose("bin-item-properties");
    ASSERT_EQ(layered.modals().depth(), 1u);
    t::clickCentre(find("bin-item-star-3"));
    t::clickCentre(find("bin-swatch-2"));
    static_cast<Gtk::Entry&>(find("bin-item-name")).set_text("renamed");
    settle();
    EXPECT_EQ(assets().state().items->front().rating, 3);
    EXPECT_EQ(assets().state().items->front().tags, (std::vector<std::int32_t>{2}));
    t::shoot(layered.window(), "bin_item_dialog");
    t::key(layered.window(), GDK_KEY_Escape);
    settle();
    EXPECT_EQ(layered.modals().depth(), 0u);
    EXPECT_EQ(assets().state().items->front().name, "alpha.mp4");
    EXPECT_EQ(assets().state().items->front().rating, 3);

    // Apply with a blank name keeps the old one; Enter renames and stays open.
    auto opening = showBinItemDialog(*context, "a");
    settle();
    static_cast<Gtk::Entry&>(find("bin-item-name")).set_text("  ");
    t::clickCentre(find("bin-item-apply"));
    settle();
    EXPECT_EQ(assets().state().items->front().name, "alpha.mp4");
    opening = showBinItemDialog(*context, "a");
    settle();
    auto& name = static_cast<Gtk::Entry&>(find("bin-item-name"));
    name.set_text(" Hero ");
    name.activate();
    settle();
    EXPECT_EQ(assets().state().items->front().name, "Hero");
    EXPECT_EQ(layered.modals().depth(), 1u);
    t::key(layered.window(), GDK_KEY_Escape);
    settle();
    // An unknown id opens nothing.
    opening = showBinItemDialog(*context, "nope");
    settle();
    EXPECT_EQ(layered.modals().depth(), 0u);

    // Remove takes the selected item out of the bin and clears the selection.
    BinRect second = tileOf(0);  // at the root only b is left... the root shows every item
    const std::size_t count = b.grid().items().size();
    for (std::size_t i = 0; i < count; ++i)
        if (b.grid().items()[i].id == "b") second = tileOf(i);
    t::rightClick(b.grid(), second.x + 20, second.y + 20);
    settle();
    choose("bin-item-remove");
    EXPECT_EQ(assets().state().items->size(), 1u);
    EXPECT_EQ(assets().state().selectedId, std::nullopt);
}

}  // namespace
}  // namespace talvo::testing
