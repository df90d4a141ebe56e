/*
 * Checks the media bin's holder: how it numbers items and folders, filters and sorts what is
 * shown, and takes in thumbnails and probed lengths that arrive later. The tests call AssetsCubit
 * directly and read its state back. For the late answers, the callbacks given to the cubit return
 * tasks of Completers that the test keeps by path; completing one and then running the virtual
 * loop until idle delivers the answer. Lists in the state are reached through pointers, so a test
 * can tell a new list from an unchanged one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "bloc/editor/assets_cubit.hpp"
#include "bloc/editor/editor_text.hpp"
#include "pyrane/core/event_loop.hpp"

using namespace talvo::bloc::editor;
namespace json = talvo::json;
using pyrane::core::Completer;
using pyrane::core::Task;

namespace {

// Thumbnails answered by the test, in any order.
struct Thumbs {
    // Keyed by path, and operator[] creates the Completer at the first request. A second request
    // for the same path gets a task of the same Completer, answered or not, unless the map is
    // cleared in between.
    std::map<std::string, Completer<std::optional<std::string>>> pending;
    Thumbnailer fn() {
        // Captures this, so the Thumbs object has to stay in place as long as a cubit may call the
        // function.
        return [this](std::string path) { return pending[path].task(); };
    }
};

// Members are destroyed in reverse order, so the scope is left before the loop it refers to goes
// away.
struct Bin : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    Thumbs thumbs;
    // Requests still waiting are answered, so no waiting step outlives the test.
    void TearDown() override {
        // Tests answer some of these themselves, and those are passed over so that none is
        // completed twice.
        for (auto& [_, c] : thumbs.pending)
            if (!c.task().done()) c.complete(std::optional<std::string>{});
        loop.runUntilIdle();
    }
};

std::vector<std::string> names(const std::vector<MediaItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
}

TEST_F(Bin, IdsFoldersAndTheRestoreContinuation) {
    AssetsCubit bin(thumbs.fn());
    auto a = bin.addMedia("/m/a.mp4");
    EXPECT_EQ(a.id, "added_0");
    EXPECT_EQ(a.name, "a.mp4");
    // Adding a path that is already in the bin returns the existing item; the list still has one
    // entry.
    EXPECT_EQ(bin.addMedia("/m/a.mp4").id, "added_0");
    EXPECT_EQ(bin.state().items->size(), 1u);
    EXPECT_EQ(bin.addMedia("plain").name, "plain");
    // The name is what follows the last slash, so a path ending in a slash gives an empty one, and
    // a path without a slash is its own name.
    EXPECT_EQ(bin.addMedia("/m/dir/").name, "");
    // A blank folder name is replaced by "Folder", and the new folder becomes the open one at
    // once.
    EXPECT_EQ(bin.addFolder("  "), "fld_0");
    EXPECT_EQ(bin.state().folders->back().name, "Folder");
    EXPECT_EQ(bin.state().currentFolderId, "fld_0");
    EXPECT_EQ(bin.addMedia("/m/b.mp4").folderId, "fld_0");  // filed into the open folder

    // A blank rename is ignored, unlike a blank name for a new folder.
    bin.renameItem("added_0", "   ");
    EXPECT_EQ(bin.state().items->front().name, "a.mp4");
    // Tags keep the order in which they were switched on: 4 then 2 stays {4, 2}, and toggling 4
    // again takes it out and leaves {2}.
    bin.toggleItemTag("added_0", 4);
    bin.toggleItemTag("added_0", 2);
    EXPECT_EQ(bin.state().items->front().tags, (std::vector<std::int32_t>{4, 2}));
    bin.toggleItemTag("added_0", 4);
    EXPECT_EQ(bin.state().items->front().tags, (std::vector<std::int32_t>{2}));

    // Removing the open folder returns the view to the root and keeps its items, which merely lose
    // their folder id.
    bin.removeFolder("fld_0");
    EXPECT_FALSE(bin.state().currentFolderId);
    EXPECT_FALSE(bin.state().items->back().folderId);

    // The next number follows the largest usable one after an underscore, whatever the prefix: 3
    // and 12 give added_13. "clip" has no number, -4 doesn't count, and the largest 64-bit value
    // is passed over, as one more would wrap to 0. Folders count separately, so fld_2 leads to
    // fld_3.
    bin.restore({MediaItem{.id = "added_3", .name = "x"}, MediaItem{.id = "x_12", .name = "y"},
                 MediaItem{.id = "clip", .name = "z"}, MediaItem{.id = "big_18446744073709551615", .name = "w"},
                 MediaItem{.id = "neg_-4", .name = "v"}},
                {BinFolder{"fld_2", "f"}});
    EXPECT_EQ(bin.addMedia("/m/new.mp4").id, "added_13");
    EXPECT_EQ(bin.addFolder("Shots"), "fld_3");
    EXPECT_EQ(nextIdNumber({"a_99999999999999999999999"}), 0u);  // too long for any counter

    // Missing fields get defaults. A fractional rating is truncated, 3.9 to 3, while a fractional
    // tag is dropped, so [1, 1.5, 2] becomes {1, 2}.
    auto item = MediaItem::fromJson(json::parse(R"({"id":"i","name":"n","rating":3.9,"tags":[1,1.5,2]})"));
    EXPECT_TRUE(item.isVideo);
    EXPECT_EQ(item.duration, "--:--");
    EXPECT_EQ(item.rating, 3);
    EXPECT_EQ(item.tags, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(MediaItem::fromJson(item.toJson()), item);
    EXPECT_EQ(assetTabText(AssetTab::notes), "AssetTab.notes");
    EXPECT_EQ(binSortText(BinSort::rating), "BinSort.rating");
}

TEST_F(Bin, VisibleItemsFilterAndSort) {
    AssetsCubit bin;
    bin.restore({MediaItem{.id = "a", .name = "Beach", .tags = {1}, .rating = 2},
                 MediaItem{.id = "b", .name = "alps", .tags = {1, 2}, .rating = 5, .folderId = "f"},
                 MediaItem{.id = "c", .name = "City beach", .rating = 4},
                 MediaItem{.id = "d", .name = "ČAS", .tags = {2}, .rating = 0, .folderId = "f"}},
                {BinFolder{"f", "F"}});
    struct Row {
        const char* name;
        std::optional<std::string> folder;
        std::optional<std::int32_t> tag;
        std::int32_t minRating;
        std::string query;
        BinSort sort;
        std::vector<std::string> shown;
    };
    // Expected order is that of insertion for BinSort::added. In the last row the folder leaves
    // alps and ČAS, tag 1 leaves alps, and its rating of 5 and the letter "a" both pass.
    const Row rows[] = {
        {"root shows all", {}, {}, 0, "", BinSort::added, {"Beach", "alps", "City beach", "ČAS"}},
        {"folder", "f", {}, 0, "", BinSort::added, {"alps", "ČAS"}},
        {"tag", {}, 2, 0, "", BinSort::added, {"alps", "ČAS"}},
        {"rating", {}, {}, 4, "", BinSort::added, {"alps", "City beach"}},
        {"query any case", {}, {}, 0, "BEACH", BinSort::added, {"Beach", "City beach"}},
        {"query beyond ASCII", {}, {}, 0, "čas", BinSort::added, {"ČAS"}},
        {"by name", {}, {}, 0, "", BinSort::name, {"alps", "beach", "city beach", "čas"}},
        {"by rating", {}, {}, 0, "", BinSort::rating, {"alps", "City beach", "Beach", "ČAS"}},
        {"all at once", "f", 1, 1, "a", BinSort::name, {"alps"}},
    };
    // Rows share one cubit, so each one sets all five values; otherwise a filter from the row
    // before would leak into the next.
    for (const auto& r : rows) {
        bin.setCurrentFolder(r.folder);
        bin.setFilterTag(r.tag);
        bin.setMinRating(r.minRating);
        bin.setQuery(r.query);
        bin.setSort(r.sort);
        auto shown = names(bin.state().visibleItems());
        // The names are lowered only for the comparison; the expected lists of the name rows are
        // written in lower case to match. That alps comes before Beach shows the order ignores
        // case.
        if (r.sort == BinSort::name)
            for (auto& n : shown) n = lowerText(n);
        EXPECT_EQ(shown, r.shown) << r.name;
    }
    // The minimum rating is clamped to 0 to 5.
    bin.setMinRating(9);
    EXPECT_EQ(bin.state().minRating, 5);
    bin.setMinRating(-1);
    EXPECT_EQ(bin.state().minRating, 0);
    bin.setFilterTag(3);
    // Clearing drops the filters but leaves the sort order, here still the one set by the last
    // row.
    bin.clearFilters();
    EXPECT_FALSE(bin.state().hasFilter());
    EXPECT_EQ(bin.state().sort, BinSort::name);
}

TEST_F(Bin, ThumbnailAnswersApplyByIdAndNotAfterClose) {
    auto bin = std::make_unique<AssetsCubit>(thumbs.fn());
    bin->addMedia("/m/a.mp4");
    bin->addMedia("/m/b.mp4");
    bin->addMedia("/m/c.mp4");
    bin->removeItem("added_1");
    // Answers in another order than asked; the removed item's answer changes nothing.
    thumbs.pending["/m/c.mp4"].complete(std::string("/t/c.jpg"));
    thumbs.pending["/m/b.mp4"].complete(std::string("/t/b.jpg"));
    // An empty answer means no thumbnail was made, and the item stays without a path.
    thumbs.pending["/m/a.mp4"].complete(std::optional<std::string>{});
    loop.runUntilIdle();
    ASSERT_EQ(bin->state().items->size(), 2u);
    EXPECT_FALSE((*bin->state().items)[0].thumbnailPath);
    EXPECT_EQ((*bin->state().items)[1].thumbnailPath, "/t/c.jpg");

    // Holds the list's pointer, so the comparison below is one of identity and not of contents.
    auto before = bin->state().items;
    bin->setItemThumbnail("added_2", "/t/c.jpg");
    EXPECT_EQ(bin->state().items, before);  // no change, no new list

    // Drops the answered Completers. The restore would otherwise be given tasks that are already
    // done, and the size check below would count old entries.
    thumbs.pending.clear();
    bin->restore(*bin->state().items, {});  // asks again for every item with a path
    ASSERT_EQ(thumbs.pending.size(), 2u);
    // Closing comes before the answer: the state can still be read afterwards, but the late
    // thumbnail no longer reaches it.
    bin->close();
    thumbs.pending["/m/a.mp4"].complete(std::string("/t/late.jpg"));
    loop.runUntilIdle();
    EXPECT_FALSE((*bin->state().items)[0].thumbnailPath);
    bin.reset();  // an answer after the holder is gone touches nothing
    thumbs.pending["/m/c.mp4"].complete(std::string("/t/gone.jpg"));
    loop.runUntilIdle();
}

TEST_F(Bin, AProbedLengthIsStoredOnTheItemAndKeptThroughItsRecord) {
    // Declared before the cubit because the probe callback refers to it; locals are destroyed in
    // reverse order, so the map outlives the cubit.
    std::map<std::string, Completer<std::optional<ProbedMedia>>> probes;
    auto bin = std::make_unique<AssetsCubit>(Thumbnailer{}, pyrane::core::loop(),
                                             [&](std::string path) { return probes[path].task(); });
    bin->addMedia("/m/cam.mkv");
    bin->addMedia("/m/music.wav");
    bin->addMedia("/m/photo.jpg");
    bin->addMedia("/m/notes.mov");
    ASSERT_EQ(probes.size(), 4u);
    // The first value is the length in seconds, shown as minutes and seconds, so 12.0 reads 00:12.
    // The second becomes isVideo, which is why the sound file ends up false.
    probes["/m/cam.mkv"].complete(ProbedMedia{12.0, true});
    probes["/m/music.wav"].complete(ProbedMedia{20.0, false});
    // An answer without a length leaves the duration text as it was.
    probes["/m/photo.jpg"].complete(ProbedMedia{std::nullopt, true});
    probes["/m/notes.mov"].complete(std::nullopt);  // nothing learnt: the tile keeps its dashes
    loop.runUntilIdle();
    const auto& items = *bin->state().items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].duration, "00:12");
    EXPECT_EQ(items[1].duration, "00:20");
    EXPECT_FALSE(items[1].isVideo);
    EXPECT_EQ(items[2].duration, "--:--");
    EXPECT_EQ(items[3].duration, "--:--");
    // What a project file keeps of the item, and so what a restart shows.
    EXPECT_EQ(MediaItem::fromJson(items[1].toJson()), items[1]);
    bin->restore(items, {});
    EXPECT_EQ((*bin->state().items)[0].duration, "00:12");
}

TEST_F(Bin, MovingItemsBetweenFoldersAndRenamingFolders) {
    AssetsCubit bin;
    bin.restore({MediaItem{.id = "a", .name = "A"}, MediaItem{.id = "b", .name = "B", .folderId = "fld_0"}},
                {BinFolder{"fld_0", "Shots"}, BinFolder{"fld_1", "Music"}});
    auto visibleIn = [&](std::optional<std::string> folder) {
        bin.setCurrentFolder(std::move(folder));
        return names(bin.state().visibleItems());
    };
    bin.moveItemToFolder("a", "fld_1");
    EXPECT_EQ(visibleIn("fld_1"), std::vector<std::string>{"A"});
    EXPECT_EQ(visibleIn("fld_0"), std::vector<std::string>{"B"});
    EXPECT_EQ(visibleIn(std::nullopt), (std::vector<std::string>{"A", "B"})) << "the root shows every item";
    bin.moveItemToFolder("b", std::nullopt);
    EXPECT_FALSE(bin.state().items->back().folderId) << "none moves it to the root";
    EXPECT_TRUE(visibleIn("fld_0").empty());

    // Trimming covers tabs and the no-break space U+00A0 as well as plain blanks.
    bin.renameFolder("fld_0", "  \tB-roll \u00a0");
    EXPECT_EQ(bin.state().folders->front().name, "B-roll");
    bin.renameFolder("fld_1", " ");
    EXPECT_EQ(bin.state().folders->back().name, "") << "a blank name is taken as it is";

    // An unknown id still emits, with lists equal to the old ones; the order of the lists stays.
    for (auto change : std::vector<std::function<void()>>{[&] { bin.renameFolder("nope", "x"); },
                                                           [&] { bin.moveItemToFolder("nope", "fld_0"); }}) {
        // The copy keeps the old list pointers. The first check compares those pointers, the next
        // two compare what they point to.
        const auto before = bin.state();
        change();
        EXPECT_TRUE(bin.state().items != before.items || bin.state().folders != before.folders) << "a new state";
        EXPECT_EQ(*bin.state().items, *before.items);
        EXPECT_EQ(*bin.state().folders, *before.folders);
    }
    // The move and the rename survive the document.
    const auto item = MediaItem::fromJson(bin.state().items->front().toJson());
    EXPECT_EQ(item.folderId, "fld_1");
}

}  // namespace
