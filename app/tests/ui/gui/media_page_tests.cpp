// The Media page in a whole editor shell: its monitor following the bin (selection, titles,
// filters, the source closed elsewhere, leaving the page), the compact layout, the storage panel's
// rows and taps, and on the real engine a bin file's picture in the monitor.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <sys/stat.h>
#include <unistd.h>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/source_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/platform/preferences.hpp"
#include "service/platform/app_preferences.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "tests/ui/support/shell_widget.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/bin/bin_organise.hpp"
#include "ui/widget/editor/pages/media_page.hpp"
#include "ui/widget/editor/pages/media_page_model.hpp"
#include "ui/widget/editor/monitor/video_preview.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
using bloc::editor::MediaItem;
using pyrane::platform::tr;

// The page under test hangs on a raw pointer: openPage puts it in the shell in place of the base
// fixture's own page, and closePage puts that one back and deletes it. Tests change the cubits or
// click widgets, let the loop settle, and then compare the source cubit's state with what the page
// shows.
class MediaPageGui : public ShellWidgetTest {
protected:
    // No ffmpeg per added file: a thumbnail job still running when a test ends would answer into
    // the next test's loop.
    void configure(ui::view::EditorShellOptions& options) override {
        options.holders.thumbnails = [](std::string) {
            return pyrane::core::Task<std::optional<std::string>>::fromValue(std::nullopt);
        };
    }
    void TearDown() override {
        // The page goes first, because closing it still needs the shell and the loop that the base
        // fixture holds. A test that has already closed its page makes this a no-op.
        closePage();
        ShellWidgetTest::TearDown();
    }
    // Expects no page to be open, since a second call would overwrite the only pointer to the
    // first. It settles before returning, so callers see the page after its opening work has run.
    ui::editor::MediaPage& openPage() {
        media = new ui::editor::MediaPage(shell->editorContext());
        shell->setChild(media);
        media->show();
        settle();
        return *media;
    }
    void closePage() {
        if (!media) return;
        // The shell takes its former child back before the delete, so it never holds a widget that
        // is being destroyed. Nulling the pointer afterwards is what lets TearDown call this
        // again.
        shell->setChild(&page);
        delete media;
        media = nullptr;
        settle();
    }
    // Runs the loop until nothing is pending, then pumps the toolkit once more for what that work
    // left behind. The result of the wait is dropped, so running out of time does not fail here
    // but in the expectation that follows.
    void settle() { t::pumpUntil(*vl, [&] { return vl->pending() == 0; }, 10s, 16ms), t::pump(); }
    bloc::editor::AssetsCubit& assets() { return shell->editorContext().holders.assets(); }
    bloc::editor::SourceCubit& source() { return shell->editorContext().holders.source(); }
    // Settles first, so a caller may change something and ask at once. A source that is set but
    // not a preview counts as nothing shown, just like no source at all.
    std::optional<std::string> shownPath() {
        settle();
        const auto& s = source().state();
        return s && s->preview ? std::optional(s->path) : std::nullopt;
    }
    // An item without a path stands for a title: it is not a video and gives the monitor no file
    // to show. The id doubles as the name.
    static MediaItem item(std::string id, std::optional<std::string> path) {
        MediaItem m;
        m.id = id;
        m.name = id;
        m.path = std::move(path);
        m.isVideo = m.path.has_value();
        return m;
    }
    ui::editor::MediaPage* media = nullptr;
};

TEST_F(MediaPageGui, TheMonitorFollowsTheBin) {
    assets().restore({item("title", std::nullopt), item("a", "/m/a.mp4"), item("b", "/m/b.mp4")}, {});
    auto& p = openPage();
    // The steps build on each other, so their order matters: "b", selected in the third, is still
    // selected when the filter is cleared in the fifth, which is why the monitor returns to b.mp4
    // and not to a.mp4.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::optional<std::string> shown;
    } steps[] = {
        {"opened with nothing selected: the first visible item", [] {}, "/m/a.mp4"},
        {"a title selected: the first item with a path", [&] { assets().select("title"); }, "/m/a.mp4"},
        {"another item selected", [&] { assets().select("b"); }, "/m/b.mp4"},
        {"a filter leaving no file: the empty monitor", [&] { assets().setQuery("title"); }, std::nullopt},
        {"the filter cleared", [&] { assets().clearFilters(); }, "/m/b.mp4"},
        {"closed elsewhere, then the items change: the same item again",
         [&] {
             source().clear();
             // Settled in between, so that the page meets the closed source and the changed items
             // as two separate events.
             settle();
             assets().setItemRating("b", 2);
         },
         "/m/b.mp4"},
    };
    for (auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        // This comes before the monitor check because shownPath is what settles the loop after the
        // change.
        EXPECT_EQ(shownPath(), s.shown);
        EXPECT_EQ(p.monitorShown(), s.shown.has_value());
    }
    assets().setQuery("title");
    settle();
    shot("media_page_empty_monitor");
    // Leaving the page gives the monitor back to the programme.
    assets().clearFilters();
    // A source must be open at this point, or the check after closing would pass without the page
    // having released anything.
    ASSERT_TRUE(shownPath());
    closePage();
    EXPECT_FALSE(source().state());
}

TEST_F(MediaPageGui, StoragePanelListsAFavouriteAndAddsATappedFile) {
    const auto folder = root / "shoot";
    fs::create_directories(folder);
    for (const char* f : {"b.mp4", "C.mov", "notes.txt", "a.wav"}) writeFile(folder / f, "x");
    // A folder named like a clip: only three rows are expected later, so neither it nor the text
    // file may be listed.
    fs::create_directories(folder / "sub.mp4");
    auto& p = openPage();
    ASSERT_NE(p.storage(), nullptr);
    EXPECT_NE(find("media-storage-empty"), nullptr);
    picker->answers = {folder.string()};
    t::clickCentre(*placed("media-storage-add"));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return t::findAllByName(*p.storage(), "media-storage-file").size() == 3; },
                             20s, 16ms));
    std::vector<std::string> names;
    for (auto* row : t::findAllByName(*p.storage(), "media-storage-file")) {
        // A row may hold several labels; the one with a dot in its text is taken for the file
        // name.
        for (auto* label : t::findAll<Gtk::Label>(*row))
            if (label->get_text().find('.') != Glib::ustring::npos) names.push_back(label->get_text());
    }
    // The order ignores case: compared byte by byte, "C.mov" would come before "a.wav".
    EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "b.mp4", "C.mov"}));
    // The same folder again adds no second row; it is listed afresh on a worker, which settling
    // the loop does not wait for.
    picker->answers = {folder.string()};
    t::clickCentre(*placed("media-storage-add"));
    EXPECT_EQ(t::findAllByName(*p.storage(), "media-storage-folder").size(), 1u);
    // Three rows alone would prove nothing, as the first listing already had them; the busy mark
    // must be gone as well.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] {
        return !t::findByName(*p.storage(), "media-storage-busy") &&
               t::findAllByName(*p.storage(), "media-storage-file").size() == 3;
    }, 20s, 16ms));
    // A tap adds the file once, selected, and the monitor follows.
    auto rows = t::findAllByName(*p.storage(), "media-storage-file");
    t::clickCentre(*rows[1]);
    settle();
    // The rows are looked up again, so the test does not rely on the widgets outliving the first
    // tap. Index 1 is b.mp4 in the order checked above.
    t::clickCentre(*t::findAllByName(*p.storage(), "media-storage-file")[1]);
    settle();
    ASSERT_EQ(assets().state().items->size(), 1u);
    EXPECT_EQ(assets().state().items->front().path, (folder / "b.mp4").string());
    EXPECT_EQ(shownPath(), (folder / "b.mp4").string());
    shot("media_page");
    t::shoot(*p.storage(), "media_storage_panel");
}

TEST_F(MediaPageGui, FavouritesThatCannotBeListedSayNoMediaAndOddNamesAddByTheirBytes) {
    writeFile(root / "file.mp4", "x");
    // A plain open of a pipe for reading blocks until a writer comes, so this favourite would show
    // up a listing that hangs on it.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    const auto odd = root / "odd";
    // A lone E9 byte before a dot is not valid UTF-8, though it is a legal file name on Linux. The
    // dot also ends the hex escape.
    const std::string bytes = "caf\xE9.mp4";
    writeFile(odd / bytes, "x");
    auto& p = openPage();
    // Gives an empty string while there is no hint label, so it can be polled before the hint
    // appears.
    const auto hint = [&] {
        auto* label = dynamic_cast<Gtk::Label*>(t::findByName(*p.storage(), "media-storage-hint"));
        return label ? std::string(label->get_text()) : std::string();
    };
    for (const auto& bad : {root / "missing", root / "file.mp4", root / "pipe"}) {
        SCOPED_TRACE(bad.string());
        picker->answers = {bad.string()};
        t::clickCentre(*placed("media-storage-add"));
        ASSERT_TRUE(t::pumpUntil(*vl, [&] { return hint() == tr("media_storage_no_media"); }, 20s, 16ms)) << hint();
    }
    EXPECT_EQ(t::findAllByName(*p.storage(), "media-storage-folder").size(), 3u);
    picker->answers = {odd.string()};
    t::clickCentre(*placed("media-storage-add"));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return t::findAllByName(*p.storage(), "media-storage-file").size() == 1; },
                             20s, 16ms));
    auto* row = t::findAllByName(*p.storage(), "media-storage-file").front();
    bool shown = false;
    for (auto* label : t::findAll<Gtk::Label>(*row)) shown = shown || label->get_text() == Glib::filename_display_name(bytes);
    EXPECT_TRUE(shown);
    t::clickCentre(*row);
    settle();
    ASSERT_EQ(assets().state().items->size(), 1u);
    // The stored path keeps the raw byte; only the labels use the display form. A converted path
    // would no longer name the file on disk.
    EXPECT_EQ(assets().state().items->front().path, (odd / bytes).string());
    // The source bar names the file in its display form: raw bytes would reach the toolkit as
    // broken text.
    auto* label = dynamic_cast<Gtk::Label*>(find("source-bar-label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->get_text(), Glib::filename_display_name(bytes));
}

TEST_F(MediaPageGui, CompactLayoutPutsTheMonitorOverTheBin) {
    auto& p = openPage();
    window.resize(700, 700);
    // A resize is only a request, so the new layout is waited for.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return p.layout() == ui::EditorSize::compact; }, 10s, 16ms));
    EXPECT_EQ(p.storage(), nullptr);
    ASSERT_NE(p.storageButton(), nullptr);
    Gtk::Widget* workspace = t::findByName(p, "media-workspace");
    ASSERT_NE(workspace, nullptr);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] {
        // Worked out anew on each poll, because the workspace's own height may still be changing;
        // one pixel is allowed for rounding.
        const double want = ui::editor::compactMonitorHeight(workspace->get_allocated_height());
        return std::abs(p.monitorArea().get_allocated_height() - want) <= 1;
    }, 10s, 16ms)) << p.monitorArea().get_allocated_height() << " of " << workspace->get_allocated_height() << " asked " << static_cast<ui::editor::detail::FixedHeight&>(p.monitorArea()).height();
    shot("media_page_compact");
}

// Over the real engine: a file in the bin is previewed in the page's monitor.
class MediaPageEngine : public MediaPageGui {
protected:
    bool overEngine() const override { return true; }
    // The clip is made on the first call and reused for the rest of the process. The folder has to
    // be declared first, since the lambda that fills it reads it.
    static const std::string& clip() {
        static const fs::path dir = talvo::ui::testing::runFolder("media-page");
        static const std::string file = [] {
            fs::create_directories(dir);
            return t::makeMediaFixture(dir, "take.webm", {.seconds = 2}).string();
        }();
        return file;
    }
};

TEST_F(MediaPageEngine, TheMonitorShowsTheBinFilesPicture) {
    // Added before the page opens, so the page finds it as the first visible item without a
    // selection.
    assets().addMedia(clip());
    auto& p = openPage();
    auto& playback = shell->editorContext().holders.playback();
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return p.monitorShown() && playback.state().picture; }));
    // Samples every seventh pixel across the middle half of the picture, leaving out the edges,
    // and counts those far enough from black. A picture of 280 by 140 gives 20 columns by 10 rows,
    // so 200 samples.
    const auto lit = [&] {
        t::pump();
        auto pixels = t::shoot(p.monitor().pictureArea(), "media_page_engine_picture");
        int count = 0;
        const int w = pixels->get_width(), h = pixels->get_height();
        for (int y = h / 4; y < 3 * h / 4; y += 7)
            for (int x = w / 4; x < 3 * w / 4; x += 7) count += t::colourDistance(t::pixelAt(pixels, x, y), 0xFF000000) > 60;
        return count;
    };
    // The surface is checked first, so no picture is taken before there is one. A few stray bright
    // samples are not enough: more than 20 are needed.
    EXPECT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return p.monitor().pictureSurface() && lit() > 20; }, 60s));
    shot("media_page_engine");
}

}  // namespace
}  // namespace talvo::testing
