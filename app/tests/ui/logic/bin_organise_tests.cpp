// The bin's organising tools without a display: the folder selector's face and menu, a tile's menu,
// the star rule and the prompt's answer, driven over a real bin holder.
#include <gtest/gtest.h>

#include <cmath>

#include "bloc/editor/assets_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/bin/bin_organise_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using bloc::editor::AssetsState;

struct BinOrganise : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    bloc::editor::AssetsCubit assets{{}, loop};
    ~BinOrganise() override { assets.close(); }

    const AssetsState& state() const { return assets.state(); }
    const bloc::editor::MediaItem& item(const std::string& id) const { return *binItem(state(), id); }
    const FolderEntry& folderEntry(FolderEntryKind kind) {
        static std::vector<FolderEntry> menu;
        menu = folderMenu(state());
        return *std::find_if(menu.begin(), menu.end(), [&](const FolderEntry& e) { return e.kind == kind; });
    }
};

TEST(BinFolderFace, BelowSixtyPixelsTheIconAloneScalesDownToFit) {
    struct Case {
        double button, innerWidth, innerHeight;
        FolderFaceLook look;
    };
    const std::vector<Case> cases{
        {140, 128, 20, {false, 15}},
        {60, 48, 20, {false, 15}},     // the threshold itself keeps the name
        {59.5, 47.5, 20, {true, 15}},  // the icon alone at full size while it fits
        {22, 10.6, 20, {true, 10}},    // scaled down to the inner width
        {40, 28, 9, {true, 9}},        // or the inner height
        {8, -2, 20, {true, 0}},        // no room: nothing drawn
        {std::nan(""), 10, 10, {true, 10}},
    };
    for (const auto& c : cases) EXPECT_EQ(folderFaceLook(c.button, c.innerWidth, c.innerHeight), c.look) << c.button;
}

TEST_F(BinOrganise, FolderMenuAndFaceFollowTheOpenFolder) {
    // At the root: the all entry is checked, rename and delete are off.
    EXPECT_EQ(folderFace(state()).text, "bin_all");
    EXPECT_TRUE(folderFace(state()).root);
    EXPECT_TRUE(folderEntry(FolderEntryKind::all).checked);
    EXPECT_FALSE(folderEntry(FolderEntryKind::renameFolder).enabled);
    EXPECT_FALSE(folderEntry(FolderEntryKind::deleteFolder).enabled);

    // A new folder opens at once and items added afterwards land in it.
    const std::string id = assets.addFolder("Clips");
    const auto added = assets.addMedia("/m/a.mp4");
    EXPECT_EQ(item(added.id).folderId, id);
    EXPECT_EQ(folderFace(state()).text, "Clips");
    const auto menu = folderMenu(state());
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_EQ(menu[1], (FolderEntry{FolderEntryKind::folder, id, "Clips", true, true}));
    EXPECT_FALSE(menu[0].checked);
    EXPECT_TRUE(folderEntry(FolderEntryKind::renameFolder).enabled);

    // Deleting the open folder shows the root with its items.
    assets.removeFolder(id);
    EXPECT_TRUE(folderFace(state()).root);
    EXPECT_EQ(item(added.id).folderId, std::nullopt);
    EXPECT_EQ(state().visibleItems().size(), 1u);

    // A current id naming no folder shows "?".
    AssetsState stale = state();
    stale.currentFolderId = "fld_99";
    EXPECT_EQ(folderFace(stale).text, "?");
    EXPECT_FALSE(folderFace(stale).root);
}

TEST_F(BinOrganise, ItemMenuOffersOnlyMovesThatChangeSomething) {
    const std::string a = assets.addFolder("A");
    const std::string b = assets.addFolder("B");
    assets.setCurrentFolder(std::nullopt);
    const auto atRoot = assets.addMedia("/m/root.mp4");
    const auto inA = assets.addMedia("/m/a.mp4");
    assets.moveItemToFolder(inA.id, a);

    struct Case {
        std::string item;
        bool root, toA, toB;
    } cases[] = {{atRoot.id, false, true, true}, {inA.id, true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const auto menu = itemMenu(state(), item(c.item));
        ASSERT_EQ(menu.size(), 8u);
        EXPECT_EQ(menu[0].kind, ItemEntryKind::properties);
        EXPECT_EQ(menu[2], (ItemEntry{ItemEntryKind::header, {}, "bin_move_to", false}));
        EXPECT_EQ(menu[3].enabled, c.root);
        EXPECT_EQ(menu[4], (ItemEntry{ItemEntryKind::folder, a, "A", c.toA}));
        EXPECT_EQ(menu[5], (ItemEntry{ItemEntryKind::folder, b, "B", c.toB}));
        EXPECT_EQ(menu[7].kind, ItemEntryKind::remove);
    }
}

TEST_F(BinOrganise, FilterStarsSortAndClearAsTheDialogDrivesThem) {
    assets.addFolder("Kept");
    const auto selected = assets.addMedia("/m/a.mp4");
    // Star 2 twice: a minimum of 2, then none; the filter button's colour follows hasFilter.
    assets.setMinRating(starTap(state().minRating, 2));
    EXPECT_EQ(state().minRating, 2);
    EXPECT_TRUE(state().hasFilter());
    assets.setMinRating(starTap(state().minRating, 2));
    EXPECT_EQ(state().minRating, 0);
    EXPECT_FALSE(state().hasFilter());
    // The rating sort alone is no filter.
    assets.setSort(bloc::editor::BinSort::rating);
    EXPECT_FALSE(state().hasFilter());
    // Clear filter keeps the sort and the open folder.
    const auto folder = state().currentFolderId;
    assets.setQuery("x");
    assets.setFilterTag(3);
    assets.clearFilters();
    EXPECT_FALSE(state().hasFilter());
    EXPECT_EQ(state().sort, bloc::editor::BinSort::rating);
    EXPECT_EQ(state().currentFolderId, folder);
    // Item stars: a tap on the held rating clears it.
    assets.setItemRating(selected.id, starTap(item(selected.id).rating, 4));
    EXPECT_EQ(item(selected.id).rating, 4);
    assets.setItemRating(selected.id, starTap(item(selected.id).rating, 4));
    EXPECT_EQ(item(selected.id).rating, 0);
}

TEST(BinPrompt, AnswersTheTrimmedTextOnlyWhenAppliedAndNotBlank) {
    const std::string longName(10000, 'n');
    const struct {
        bool applied;
        std::string text;
        std::optional<std::string> answer;
    } cases[] = {
        {true, "  Clips \t", "Clips"}, {true, "   ", std::nullopt},      {true, "", std::nullopt},
        {false, "Clips", std::nullopt}, {true, "<b>&_", "<b>&_"},        {true, " " + longName + " ", longName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 12));
        EXPECT_EQ(promptAnswer(c.applied, c.text), c.answer);
    }
}

TEST_F(BinOrganise, NamesBlankLongOrMarkupAreTrimmedByTheHolderAndKeptLiterally) {
    const std::string longName(10000, 'n');
    const auto it = assets.addMedia("/m/a.mp4");
    const struct {
        std::string given, folder, item;
    } cases[] = {
        {"   ", "Folder", "a.mp4"},
        {"  <b>&_  ", "<b>&_", "<b>&_"},
        {longName, longName, longName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.substr(0, 12));
        const std::string id = assets.addFolder(c.given);
        EXPECT_EQ(folderFace(state()).text, c.folder);
        // The rename prompt answers nothing for a blank text, so the folder keeps its name.
        if (auto name = promptAnswer(true, c.given)) assets.renameFolder(id, *name);
        EXPECT_EQ(folderFace(state()).text, c.folder);
        assets.renameItem(it.id, c.given);
        EXPECT_EQ(item(it.id).name, c.item);
    }
}

}  // namespace
}  // namespace talvo::testing
