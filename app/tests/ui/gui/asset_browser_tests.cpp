// The media bin's widget in a real window over real holders without an engine: the empty bin,
// tiles with their thumbnails and fallback icons, taps, the desktop drop and the tabs that turn it
// off, and a bin of thousands that draws only what shows.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

#include "../logic/shell_fixture.hpp"
#include "bloc/editor/source_cubit.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/recording_message_bar.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/widget/editor/bin/asset_browser_paint.hpp"
#include "ui/widget/editor/bin/asset_browser_parts.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"
#include "test_paths.hpp"

namespace talvo::testing {
namespace {

namespace t = ui::testing;
using namespace ui::editor;
using bloc::editor::AssetTab;
using bloc::editor::MediaItem;

// Fixture for one bin at a time in a 260 by 400 window. A test calls make(), which builds the
// widget and lets it settle, then drives it through the holders or by pointer input and reads the
// results from the grid, the timeline state and the recording fakes.
class BinGui : public ShellTest {
protected:
    // The context dereferences holders, which belongs to the base fixture, so it is built only
    // once the base SetUp has run.
    void SetUp() override {
        ShellTest::SetUp();
        context = std::make_unique<ui::support::EditorContext>(ui::support::EditorContext{
            *holders, preferences, {}, files, window, opener, bar, layered.modals(), hooks, loop});
    }
    // Takes things down in reverse: the bin leaves its container and is deleted before the context
    // it was built from, and the context goes before the base fixture. A test that has already
    // deleted its bin must leave the pointer null, or this would delete it twice.
    void TearDown() override {
        if (bin) page.remove(*bin);
        delete bin;
        bin = nullptr;
        context.reset();
        ShellTest::TearDown();
    }
    // Overwrites the bin pointer without deleting what it held, so a test that wants a second bin
    // must first remove and delete the first. References returned by the earlier call dangle from
    // then on.
    AssetBrowser& make(AssetBrowserOptions options = {}) {
        bin = new AssetBrowser(*context, options);
        bin->set_size_request(260, 400);
        page.pack_start(*bin, true, true);
        bin->show();
        layered.testWindow().present();
        settleUi();
        return *bin;
    }
    // Waits until the loop has no pending work and no thumbnail is being decoded, then pumps once
    // more for the toolkit's own events. It dereferences bin, so it can only run while one exists.
    // The wait's result is dropped, so a timeout shows up only in the expectations that follow.
    void settleUi() {
        t::pumpUntil(loop, [&] { return loop.pending() == 0 && bin->grid().decodesRunning() == 0; });
        t::pump();
    }
    // Name and path follow from the id: "take" gives "take.mp4" and "/media/take.mp4". No such
    // file is written. The duration text says four seconds, but the tests expect clips of 5.0
    // seconds, so it must not be taken as the clip length.
    MediaItem itemWith(std::string id, std::optional<std::string> thumb, std::vector<std::int32_t> tags = {},
                       std::int32_t rating = 0) {
        MediaItem m;
        m.id = std::move(id);
        m.name = m.id + ".mp4";
        m.path = "/media/" + m.name;
        m.thumbnailPath = std::move(thumb);
        m.tags = std::move(tags);
        m.rating = rating;
        m.duration = "00:04";
        return m;
    }
    // Writes a picture of a single colour, given as 0xAARRGGBB, under the test's root folder and
    // returns its full path, ready to serve as a thumbnail path.
    std::string png(const std::string& name, int w, int h, std::uint32_t argb) {
        auto s = t::makeSurface(w, h, argb);
        const std::string path = (root / name).string();
        s->write_to_png(path);
        return path;
    }
    // Binary mode keeps bytes such as "\r\n" as given on every platform. The stream is a temporary
    // that closes at the end of its statement, so the file is complete when the path is returned.
    std::string bytes(const std::string& name, const std::string& content) {
        const std::string path = (root / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::size_t clipCount() { return timeline().state()->clips->size(); }
    // The tile of the item, in the grid's coordinates.
    BinRect tileOf(std::size_t index) {
        // Tiles that add media share the list with item tiles, so the kind is checked along with
        // the index. An index without a tile gives a default rectangle rather than a failure.
        for (const auto& tile : bin->grid().layout().tiles())
            if (tile.kind == BinTileKind::item && tile.index == index) return tile.rect;
        return {};
    }

    RecordingFilePicker files;
    RecordingSystemOpener opener;
    t::RecordingMessageBar bar;
    ui::support::EditorHooks hooks;
    Gtk::Box page{Gtk::ORIENTATION_VERTICAL};
    // Takes page in its constructor, so page has to be declared above it. Members are destroyed in
    // reverse, which also ends the window before the box it shows.
    t::LayeredWindow layered{260, 400, page};
    std::unique_ptr<ui::support::EditorContext> context;
    // Owned by the fixture through a raw pointer, and null whenever no bin exists. TearDown relies
    // on that.
    AssetBrowser* bin = nullptr;
};

TEST_F(BinGui, EmptyBinShowsTheAddTilesAndTheHint) {
    auto& b = make();
    EXPECT_EQ(b.title().get_text(), "Media");
    EXPECT_EQ(b.grid().layout().tiles().size(), 2u);
    ASSERT_TRUE(b.grid().layout().hint());
    t::shoot(b, "bin_empty");
    // A filter that hides every item shows the same.
    assets().addMedia("/media/a.mp4");
    // The query does not match "a.mp4", so the library holds one item while the grid is left with
    // none.
    assets().setQuery("zzz");
    settleUi();
    EXPECT_EQ(b.grid().items().size(), 0u);
    EXPECT_EQ(b.grid().layout().tiles().size(), 2u);
    EXPECT_TRUE(b.grid().layout().hint());
    // Media-only: no title tile.
    page.remove(*bin);
    // The pointer is cleared and the old bin deleted before make() replaces it. From here on b
    // must not be used.
    delete bin;
    bin = nullptr;
    auto& media = make({.mediaOnly = true});
    EXPECT_EQ(media.grid().layout().tiles().size(), 1u);
}

// One readable picture stands against five ways to have none: damaged content, too large, a
// missing file, an empty file and no path at all. Each of the five must fall back without
// disturbing the good one.
TEST_F(BinGui, TilesShowTheirThumbnailOrTheFallbackIcon) {
    const std::string good = png("good.png", 192, 108, 0xFFD03020);
    // Begins with a genuine PNG signature, so a check of the first bytes alone would accept it and
    // only decoding fails.
    const std::string corrupt = bytes("corrupt.png", "\x89PNG\r\n\x1a\nnot a picture at all");
    // The width alone goes one pixel over the cap, while two rows keep the file small and quick to
    // write.
    const std::string huge = png("huge.png", kThumbPixelCap + 1, 2, 0xFF00FF00);
    const std::string empty = bytes("empty.jpg", "");
    // The order matters: "good" comes first, and both tileOf(0) and items()[0] below depend on it.
    assets().restore({itemWith("good", good, {0, 9}, 3), itemWith("corrupt", corrupt), itemWith("huge", huge),
                      itemWith("missing", (root / "gone.jpg").string()), itemWith("empty", empty),
                      itemWith("none", std::nullopt)},
                     {});
    // Selected before the bin exists, so the bin has to pick up the selection from the state it
    // finds when it is built.
    assets().select("good");
    auto& b = make();
    // An idle decoder is not enough, since none may have started yet. The wait therefore also asks
    // for the good thumbnail itself.
    t::pumpUntil(loop, [&] { return b.grid().shownThumbnail("good") && b.grid().decodesRunning() == 0; });
    settleUi();
    auto shot = t::shoot(b, "bin_tiles");
    EXPECT_TRUE(b.grid().shownThumbnail("good"));
    for (const char* id : {"corrupt", "huge", "missing", "empty", "none"}) EXPECT_FALSE(b.grid().shownThumbnail(id)) << id;
    // Tiles are in the grid's coordinates but the shot covers the whole bin, so the grid's origin
    // is added to each sample point.
    const auto origin = t::boundsIn(b.grid(), b);
    const BinRect tile = tileOf(0);
    const int cx = origin.get_x() + static_cast<int>(tile.x + tile.w / 2);
    const int cy = origin.get_y() + static_cast<int>(tile.y + kTilePictureHeight / 2);
    EXPECT_LE(t::colourDistance(t::pixelAt(shot, cx - 20, cy), 0xFFD03020), 12);
    // Selected: the accent along the picture box's edge.
    EXPECT_LE(t::colourDistance(t::pixelAt(shot, cx, origin.get_y() + static_cast<int>(tile.y) + 1), kBinAccent), 30);
    // Tags 0 and 9 (colour 1): dots from the top right, in the item's order.
    const int dotY = origin.get_y() + static_cast<int>(tile.y + 4 + kTagDot / 2);
    // The rightmost dot is centred half a dot inside a margin of 4 pixels and belongs to the last
    // tag, 9. The dot for tag 0 sits kTagDot + 2 pixels to its left.
    const int lastDot = origin.get_x() + static_cast<int>(tile.x + tile.w - 4 - kTagDot / 2);
    EXPECT_LE(t::colourDistance(t::pixelAt(shot, lastDot, dotY), tagColour(9)), 30);
    EXPECT_LE(t::colourDistance(t::pixelAt(shot, lastDot - static_cast<int>(kTagDot + 2), dotY), tagColour(0)), 30);
    // A new thumbnail path keeps the old picture on screen until the new one is decoded.
    const auto before = b.grid().shownThumbnail("good");
    const std::string second = png("second.png", 192, 108, 0xFF2040D0);
    assets().setItemThumbnail("good", second);
    // Waits only for the new path to reach the grid. Calling settleUi() here would also wait for
    // the decode, and the old picture could be gone before it is compared.
    t::pumpUntil(loop, [&] { return b.grid().items().size() == 6 && b.grid().items()[0].thumbnailPath == second; });
    EXPECT_EQ(b.grid().shownThumbnail("good"), before);
    // Losing the picture altogether would end this wait too, which is why the next line checks
    // that one is shown.
    t::pumpUntil(loop, [&] { return b.grid().shownThumbnail("good") != before; });
    EXPECT_TRUE(b.grid().shownThumbnail("good"));
}

TEST_F(BinGui, TapsOpenItemsAndTheAddTileImports) {
    assets().restore({itemWith("take", std::nullopt)}, {});
    auto& b = make();
    const BinRect tile = tileOf(0);
    t::click(b.grid(), tile.x + 20, tile.y + 20);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return clipCount() == 1; }));
    EXPECT_DOUBLE_EQ((*timeline().state()->clips)[0]->duration, 5.0);
    ASSERT_TRUE(holders->source().state());
    EXPECT_EQ(holders->source().state()->path, "/media/take.mp4");

    const std::string picked = existing("picked.mkv");
    // The picker's answer is set before the click, because the tap on the tile is what asks for
    // it.
    files.answers = {picked};
    BinRect add;
    for (const auto& tl : b.grid().layout().tiles())
        if (tl.kind == BinTileKind::addMedia) add = tl.rect;
    t::click(b.grid(), add.x + 10, add.y + 10);
    // Importing does two things: the file joins the library at the end of the list, and it also
    // becomes a second clip on the timeline.
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return clipCount() == 2; }));
    EXPECT_EQ(assets().state().items->size(), 2u);
    EXPECT_EQ(b.grid().items().back().path, picked);
}

TEST_F(BinGui, DesktopDropsAddMediaAndReportTheRestWhileTheMediaTabShows) {
    auto& b = make();
    EXPECT_TRUE(b.dropEnabled());
    // Only the first is accepted: its "%20" decodes to a space and its upper-case extension counts
    // as video. The sound, the text file and the web address make the three that are reported, the
    // last one despite ending in ".mp4".
    b.dropUris({"file:///m/take%20one.MP4", "file:///m/song.mp3", "file:///m/notes.txt", "https://x/y.mp4"});
    settleUi();
    ASSERT_EQ(assets().state().items->size(), 1u);
    EXPECT_EQ(assets().state().items->front().path, "/m/take one.MP4");
    ASSERT_EQ(bar.shown.size(), 1u);
    EXPECT_EQ(bar.shown[0], "Skipped unsupported files: 3");
    EXPECT_EQ(clipCount(), 0u);  // the drop never touches the timeline

    assets().setTab(AssetTab::audio);
    settleUi();
    EXPECT_FALSE(b.dropEnabled());
    EXPECT_EQ(b.title().get_text(), "Audio");
    EXPECT_FALSE(b.grid().get_mapped());
    ASSERT_NE(b.hosted(), nullptr);
    t::shoot(b, "bin_audio_tab");
    // A video that the media tab would accept, so the unchanged count comes from the tab and not
    // from the file type.
    b.dropUris({"file:///m/other.mov"});
    EXPECT_EQ(assets().state().items->size(), 1u);

    assets().setTab(AssetTab::media);
    settleUi();
    EXPECT_TRUE(b.dropEnabled());
    EXPECT_EQ(b.hosted(), nullptr);
    EXPECT_TRUE(b.grid().get_mapped());

    // A bin made while another tab shows (the compact layout's sheet) starts on that tab.
    assets().setTab(AssetTab::effects);
    settleUi();
    page.remove(*bin);
    delete bin;
    bin = nullptr;
    auto& sheet = make();
    EXPECT_EQ(sheet.title().get_text(), "Effects");
    EXPECT_FALSE(sheet.grid().get_mapped());
    EXPECT_FALSE(sheet.dropEnabled());
    ASSERT_NE(sheet.hosted(), nullptr);
    EXPECT_TRUE(sheet.hosted()->get_mapped());
}

TEST_F(BinGui, ABinOfThousandsDrawsOnlyTheTilesInView) {
    std::vector<MediaItem> items;
    for (int i = 0; i < 2000; ++i) items.push_back(itemWith("i" + std::to_string(i), std::nullopt));
    assets().restore(items, {});
    auto& b = make();
    t::shoot(b, "bin_thousands");
    EXPECT_GT(b.grid().paintedTiles(), 0u);
    // The bound is far below the 2000 items, so painting the whole list would fail here. It is
    // checked again after scrolling, when the view no longer starts at the top.
    EXPECT_LE(b.grid().paintedTiles(), 20u);
    t::wheel(b.grid(), 50, 50, 0, 1);
    settleUi();
    EXPECT_GT(b.grid().offset(), 0);
    t::shoot(b, "bin_thousands_scrolled");
    EXPECT_LE(b.grid().paintedTiles(), 20u);
}

// Real pointer input: xdotool drags the files from the drag-source program onto the bin, so the
// drop arrives through the desktop's drag protocol.
TEST_F(BinGui, RealDesktopDropAddsTheMediaAndReportsTheRest) {
    auto& b = make();
    const std::string take = bytes("take one.MP4", "x"), song = bytes("song.mp3", "x"), notes = bytes("notes.txt", "x");
    int gx = 0, gy = 0;
    // The pointer script works in screen coordinates, so the drop point is the grid window's
    // origin plus 120 by 150 pixels.
    b.grid().get_window()->get_origin(gx, gy);
    const int sx = 1400, sy = 100, tx = gx + 120, ty = gy + 150;
    Glib::Pid source = 0, pointer = 0;
    Glib::spawn_async("", std::vector<std::string>{std::string(talvo::test_paths::binaryDir()) + "/tests/talvo_drag_source", std::to_string(sx),
                                                   std::to_string(sy), take, song, notes},
                      Glib::SPAWN_DEFAULT, Glib::SlotSpawnChildSetup(), &source);
    // Waits for the source window, presses at 1440, 130 and nudges the pointer 15 pixels each way
    // to get past the drag threshold. It then moves over the grid, moves 4 pixels more so that the
    // target sees motion, and releases. The pauses give both programs time to answer.
    const std::string script = "xdotool search --sync --onlyvisible --name talvo-drag-source >/dev/null && sleep 0.3 && "
                               "xdotool mousemove " + std::to_string(sx + 40) + " " + std::to_string(sy + 30) +
                               " mousedown 1 sleep 0.2 mousemove_relative 15 15 sleep 0.2 mousemove " +
                               std::to_string(tx) + " " + std::to_string(ty) + " sleep 0.4 mousemove " +
                               std::to_string(tx + 4) + " " + std::to_string(ty + 4) + " sleep 0.4 mouseup 1";
    Glib::spawn_async("", std::vector<std::string>{"sh", "-c", script}, Glib::SPAWN_SEARCH_PATH, Glib::SlotSpawnChildSetup(), &pointer);
    // The hover is seen per event: on a loaded machine the whole gesture can arrive between two
    // rounds of the wait.
    bool sawOverlay = false, shotOverlay = false;
    std::optional<t::EventWatch> watch(std::in_place, [&] { sawOverlay = sawOverlay || b.hovering(); });
    const bool dropped = t::pumpUntil(loop, [&] {
        if (b.hovering() && !shotOverlay) {
            shotOverlay = true;
            t::shoot(layered.window(), "bin_drop_hover");
        }
        // The item and the message may arrive in separate rounds, so both are awaited.
        return assets().state().items->size() == 1 && !bar.shown.empty();
    }, std::chrono::seconds(90));
    // The watch and both processes are ended before the assertion, because a failed ASSERT_TRUE
    // leaves the test at once and would skip this.
    watch.reset();
    ::kill(source, SIGTERM);
    ::kill(pointer, SIGTERM);
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(sawOverlay);
    EXPECT_FALSE(b.hovering());
    EXPECT_EQ(assets().state().items->front().path, take);
    EXPECT_EQ(assets().state().items->front().name, "take one.MP4");
    EXPECT_EQ(bar.shown, (std::vector<std::string>{"Skipped unsupported files: 2"}));
    t::shoot(b, "bin_after_drop");
}

// A tile dragged with the real pointer onto the timeline beside the bin: the private target
// carries the payload's token, and the clip lands on the row under the pointer at its frame.
TEST_F(BinGui, ATileDraggedOntoTheTimelineBecomesAClipAtThePointer) {
    MediaItem pathless = itemWith("pathless", std::nullopt);
    pathless.path.reset();
    assets().restore({itemWith("take", std::nullopt), pathless}, {});
    // Widened so that the 260 pixel bin leaves the timeline more than the 300 pixels awaited
    // below.
    layered.testWindow().resize(1000, 420);
    Gtk::Box row{Gtk::ORIENTATION_HORIZONTAL};
    // Built by hand instead of through make(), which would pack it straight into page. Here it
    // shares a row with the timeline.
    bin = new AssetBrowser(*context, {});
    bin->set_size_request(260, -1);
    // This local hides the fixture's timeline() accessor, so the holder has to be reached as
    // this->timeline() in this test.
    ui::editor::timeline::Timeline timeline(
        ui::editor::timeline::TimelineDeps{this->timeline(), holders->playback(), loop, {}}, 400);
    row.pack_start(*bin, false, false);
    row.pack_start(timeline.widget(), true, true);
    page.pack_start(row, true, true);
    row.show_all();
    layered.testWindow().present();
    settleUi();
    auto& area = *timeline.parts().area;
    auto& canvas = area.canvas();
    // Positions are read only after the canvas has its real width, since origins taken before
    // layout would send the pointer to the wrong place.
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return canvas.get_allocated_width() > 300; }));
    int bx = 0, by = 0, cx = 0, cy = 0;
    bin->grid().get_window()->get_origin(bx, by);
    canvas.get_window()->get_origin(cx, cy);
    const BinRect tile = tileOf(0), lone = tileOf(1);
    const double rowHeight = area.layout().rowHeight, pps = area.layout().pps, fps = area.layout().fps;
    // One and a half row heights down is the middle of the second row: with rows of 40 pixels, 60.
    const int dropX = 203, dropY = static_cast<int>(rowHeight + rowHeight / 2);  // V1
    // Starts the gesture and returns at once, so the caller can keep pumping events while it runs.
    // The pointer first stops 6 pixels short and then moves onto the exact drop point, so the last
    // motion before the release is at the position checked later.
    auto dragWith = [&](const BinRect& from) {
        const int fx = bx + static_cast<int>(from.x + 30), fy = by + static_cast<int>(from.y + 20);
        const std::string script = "xdotool mousemove " + std::to_string(fx) + " " + std::to_string(fy) +
                                   " mousedown 1 sleep 0.2 mousemove_relative 20 10 sleep 0.2 mousemove " +
                                   std::to_string(cx + dropX - 6) + " " + std::to_string(cy + dropY) +
                                   " sleep 0.4 mousemove " + std::to_string(cx + dropX) + " " +
                                   std::to_string(cy + dropY) + " sleep 0.4 mouseup 1";
        Glib::Pid pointer = 0;
        Glib::spawn_async("", std::vector<std::string>{"sh", "-c", script}, Glib::SPAWN_SEARCH_PATH,
                          Glib::SlotSpawnChildSetup(), &pointer);
        return pointer;
    };
    // An item without a file cannot be dragged: nothing lands.
    bool exited = false;
    Glib::Pid first = dragWith(lone);
    auto watch = Glib::signal_child_watch().connect([&](Glib::Pid, int) { exited = true; }, first);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return exited; }, std::chrono::seconds(30)));
    settleUi();
    EXPECT_EQ(clipCount(), 0u);
    // A refused drag must not leave an entry behind either.
    EXPECT_EQ(bin_drags::size(), 0u);

    bool sawDrag = false, shotDrag = false;
    std::optional<t::EventWatch> dragWatch(std::in_place, [&] { sawDrag = sawDrag || bin->grid().draggedId(); });
    Glib::Pid second = dragWith(tile);
    const bool placed = t::pumpUntil(loop, [&] {
        if (!shotDrag && bin->grid().draggedId()) {
            shotDrag = true;
            t::shoot(layered.window(), "bin_tile_drag");
        }
        // Stops at the first clip. The full count is checked after settling, when the sound's clip
        // has landed as well.
        return clipCount() >= 1;
    }, std::chrono::seconds(90));
    dragWatch.reset();
    ::kill(second, SIGTERM);
    ASSERT_TRUE(placed);
    settleUi();
    EXPECT_TRUE(sawDrag);
    const auto& clip = *(*this->timeline().state()->clips)[0];
    EXPECT_EQ(clip.trackId, "v1");
    // The pixel becomes seconds through the scroll offset and pps, then a frame through fps. At 50
    // pixels per second, 30 fps and no scroll, 203 gives 4.06 s, or 121.8, which rounds to frame
    // 122. Both sides are rounded because they are compared as whole frames.
    EXPECT_EQ(std::llround(clip.start * fps), std::llround((dropX + area.hOffset()) / pps * fps));
    EXPECT_DOUBLE_EQ(clip.duration, 5.0);  // no engine: the payload's 5 s, with its sound
    EXPECT_EQ(clipCount(), 2u);
    EXPECT_FALSE(bin->grid().draggedId());
    EXPECT_EQ(bin_drags::size(), 0u);
    t::shoot(layered.window(), "bin_tile_dropped");
    // The row is local while page belongs to the fixture, so the row is taken out before it goes
    // out of scope. The bin is then freed here and its pointer cleared, which makes TearDown skip
    // it.
    page.remove(row);
    row.remove(*bin);
    delete bin;
    bin = nullptr;
}

// Needs no window or fixture: both painters draw straight onto image surfaces, whose pixels and
// sizes are then checked.
TEST(BinPaint, DropOverlayAndDragChip) {
    auto overlay = t::makeSurface(260, 300, 0xFF1C1C21);
    paintDropOverlay(Cairo::Context::create(overlay), 260, 300, "Drop video or images to add them to the library");
    t::writeShot(overlay, "bin_drop_overlay");
    // Samples the middle of the left edge, where the accent border runs. The next sample lies well
    // inside it, where the background must still show through almost unchanged.
    EXPECT_LE(t::colourDistance(t::pixelAt(overlay, 1, 150), kBinAccent), 20);
    EXPECT_LE(t::colourDistance(t::pixelAt(overlay, 20, 20), 0xFF1C1C21), 20);  // a light wash only
    const std::string name = "take one <b>bold</b>.MP4";
    const ChipSize size = dragChipSize(name);
    // The chip is measured first and the surface made to exactly that size, starting fully
    // transparent.
    auto chip = t::makeSurface(size.width, size.height, 0);
    paintDragChip(Cairo::Context::create(chip), true, name);
    t::writeShot(chip, "bin_drag_chip");
    EXPECT_GT(size.width, 100);
    // Plain text: the tags are drawn, not read as markup.
    EXPECT_GT(dragChipSize("<b>x</b>").width, dragChipSize("x").width + 20);
}

}  // namespace
}  // namespace talvo::testing
