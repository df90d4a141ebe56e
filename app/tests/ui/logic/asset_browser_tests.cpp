// The media bin without a display: where its tiles lie, the tag palette, names shown, the bin's
// actions over real holders without an engine, the drag payload's one probe and the bound on
// thumbnail jobs.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "../support/recording_message_bar.hpp"
#include "bloc/editor/assets_cubit.hpp"
#include "bloc/editor/source_cubit.hpp"
#include "shell_fixture.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/support/format_model.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/bin/asset_browser_model.hpp"
#include "ui/widget/editor/bin/bin_drag_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using bloc::editor::MediaItem;
using pyrane::core::Completer;
using pyrane::core::Task;
using service::engine::MediaProbe;

// Nothing is ever shown through this host. The widget handed to open is destroyed when the call
// ends and the callback is dropped uncalled, so a test that needs a dialog's answer has to get it
// another way, as the title test does through a hook.
class NoModals final : public ui::support::ModalHost {
public:
    bool capturesKeys() const override { return false; }
    std::size_t depth() const override { return 0; }

protected:
    ui::support::ModalId open(std::unique_ptr<Gtk::Widget>, const ui::support::ModalOptions&,
                              std::function<void()>) override {
        return 0;
    }
    void close(ui::support::ModalId) override {}
};

TEST(BinGrid, TilesWrapAndTheEmptyBinShowsTheAddTilesAndTheHint) {
    // 260 px: two item tiles a row (6 + 96 + 6 + 96 = 204; a third would end at 306).
    const BinGridLayout grid(260, 5, true);
    // Five items, then the add-media and add-title tiles.
    ASSERT_EQ(grid.tiles().size(), 7u);
    EXPECT_FALSE(grid.hint());
    const double rowStep = kTileHeight + kBinGap;
    // The add tiles flow on from the items. Item 4 is alone on the third row, so add media takes x
    // = 6 + 96 + 6 = 108 and ends at 188. A title tile beside it would run from 194 to 274, past
    // the 260 px, so it wraps to a row of its own.
    const struct {
        std::size_t tile;
        BinTileKind kind;
        double x, y, w;
    } expected[] = {
        {0, BinTileKind::item, 6, 6, 96},          {1, BinTileKind::item, 108, 6, 96},
        {2, BinTileKind::item, 6, 6 + rowStep, 96}, {4, BinTileKind::item, 6, 6 + 2 * rowStep, 96},
        {5, BinTileKind::addMedia, 108, 6 + 2 * rowStep, 80}, {6, BinTileKind::addTitle, 6, 6 + 3 * rowStep, 80},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.tile);
        const BinTile& t = grid.tiles()[e.tile];
        EXPECT_EQ(t.kind, e.kind);
        EXPECT_DOUBLE_EQ(t.rect.x, e.x);
        EXPECT_DOUBLE_EQ(t.rect.y, e.y);
        EXPECT_DOUBLE_EQ(t.rect.w, e.w);
    }
    EXPECT_EQ(grid.tiles()[4].index, 4u);
    // The last row counts at full item height although only the add-title tile stands in it.
    EXPECT_DOUBLE_EQ(grid.height(), 6 + 3 * rowStep + kTileHeight + kBinMargin);

    // Empty: the add tiles, then the hint on its own line; media-only has no title tile.
    for (bool tabbed : {true, false}) {
        const BinGridLayout empty(260, 0, tabbed);
        ASSERT_EQ(empty.tiles().size(), tabbed ? 2u : 1u);
        EXPECT_EQ(empty.tiles()[0].kind, BinTileKind::addMedia);
        ASSERT_TRUE(empty.hint());
        // The hint may not overlap the add tiles, so it starts at or below their bottom edge.
        EXPECT_GE(empty.hint()->y, empty.tiles()[0].rect.y + kAddTileHeight);
    }
    // Narrower than one tile: still one tile a row.
    EXPECT_DOUBLE_EQ(BinGridLayout(40, 2, false).tiles()[1].rect.y, 6 + rowStep);
}

TEST(BinGrid, OnlyTheTilesInViewAreVisitedAmongThousands) {
    const BinGridLayout grid(260, 2000, true);
    const double rowStep = kTileHeight + kBinGap;
    // The two arguments are the top and bottom of the view in grid coordinates. The answer is a
    // half-open range of tile positions, so the tile at "to" is not visited.
    const auto [from, to] = grid.visible(500 * rowStep, 500 * rowStep + 300);
    EXPECT_EQ(from, 1000u);  // row 500, two tiles a row
    // The bound does not grow with the 2000 items. Both ends are unsigned, so a range with its
    // ends swapped would wrap to a huge number and fail here too.
    EXPECT_LE(to - from, 10u);
    for (std::size_t i = from; i < to; ++i) EXPECT_LT(grid.tiles()[i].rect.y, 500 * rowStep + 300);
    // Hits: a tile, the gap between tiles, and past the end.
    ASSERT_NE(grid.at(110, 500 * rowStep + 10), nullptr);
    // The second column covers x from 108 to 204, so 110 falls in it, and row 500 holds items 1000
    // and 1001.
    EXPECT_EQ(grid.at(110, 500 * rowStep + 10)->index, 1001u);
    // The first column ends at 6 + 96 = 102 and the second begins at 108, so 104 hits neither.
    EXPECT_EQ(grid.at(104, 500 * rowStep + 10), nullptr);
    EXPECT_EQ(grid.at(110, grid.height() + 10), nullptr);
}

TEST(BinGrid, TagColoursThumbnailWidthAndShownNames) {
    // The palette repeats every eight tags, and in both directions: 8 gives the colour of 0, 13
    // that of 5, and -1 that of 7. A plain % in C++ would leave -1 negative, so the tag has to be
    // brought into range before it picks a colour.
    const struct {
        std::int32_t tag;
        std::uint32_t colour;
    } tags[] = {{0, 0xFFE53935}, {3, 0xFF43A047}, {7, 0xFF6D4C41}, {8, 0xFFE53935}, {13, 0xFF1E88E5}, {-1, 0xFF6D4C41}};
    for (const auto& t : tags) EXPECT_EQ(tagColour(t.tag), t.colour) << t.tag;
    // The width is 96 px times the display scale, so 1.25 gives 120. A scale that is zero,
    // negative or not a number counts as 1, which keeps the decoder from being asked for an empty
    // picture.
    const struct {
        double scale;
        int width;
    } widths[] = {{1, 96}, {2, 192}, {1.5, 144}, {1.25, 120}, {0, 96}, {NAN, 96}, {-2, 96}};
    for (const auto& w : widths) EXPECT_EQ(thumbDecodeWidth(w.scale), w.width) << w.scale;
    EXPECT_EQ(ui::support::displayName("take one.MP4"), "take one.MP4");
    EXPECT_EQ(ui::support::displayName("Zażółć.mov"), "Zażółć.mov");
    // A lone 0xE9 byte is not valid UTF-8, though file names on Linux may hold it. The shown name
    // must be valid for the toolkit and still keep its readable start.
    const std::string shown = ui::support::displayName("caf\xe9.mov");
    EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr)) << shown;
    EXPECT_EQ(shown.rfind("caf", 0), 0u);
}

class BinActions : public ShellTest {
protected:
    void SetUp() override {
        // The base goes first because the context below dereferences holders.
        ShellTest::SetUp();
        // The members are filled by position, so this list must follow the order in which
        // EditorContext declares them.
        context = std::make_unique<ui::support::EditorContext>(ui::support::EditorContext{
            *holders, preferences, {}, files, window, opener, messages_, modals, hooks, loop});
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, so the context is gone before the base takes down
        // what it was built from.
        context.reset();
        ShellTest::TearDown();
    }
    void run(Task<> task) {
        await(task);
        settle();
    }
    // Each clip is copied out of the state, so a list taken here does not change with later
    // actions.
    std::vector<bloc::editor::TimelineClip> clips() {
        std::vector<bloc::editor::TimelineClip> out;
        for (const auto& c : *timeline().state()->clips) out.push_back(*c);
        return out;
    }
    MediaItem item(const std::string& path) { return assets().addMedia(path); }

    RecordingFilePicker files;
    RecordingSystemOpener opener;
    ui::testing::RecordingMessageBar messages_;
    NoModals modals;
    // The title test sets its hook after the context is built, so the context has to refer to this
    // object and not to a copy of it.
    ui::support::EditorHooks hooks;
    // Stands for the view that started an action. It lives as long as the test; the case of a
    // closed view ends a token of its own.
    ui::support::LifeToken view;
    std::unique_ptr<ui::support::EditorContext> context;
};

TEST_F(BinActions, EngineLessTapsAppendFiveSecondClipsWithoutSound) {
    const MediaItem take = item("/media/take.mp4");
    // Moves the selection away first, so the check below shows that openItem itself selects the
    // item.
    assets().select("none");
    run(openItem(*context, take, false, view.watch()));
    run(openItem(*context, take, false, view.watch()));
    EXPECT_EQ(assets().state().selectedId, take.id);
    const auto placed = clips();
    ASSERT_EQ(placed.size(), 2u);  // no linked audio clips
    EXPECT_DOUBLE_EQ(placed[0].duration, 5.0);
    // The second clip starts where the first one ends, 0 + 5 s, so the same item opened twice is
    // placed twice, end to end.
    EXPECT_DOUBLE_EQ(placed[1].start, 5.0);
    EXPECT_EQ(placed[1].path, "/media/take.mp4");
    const auto& source = holders->source().state();
    ASSERT_TRUE(source);
    EXPECT_DOUBLE_EQ(source->duration, 5.0);
    // Without an engine an opened item counts as silent, which is why no linked audio clips
    // appear. The drag payload differs: with no probe it keeps its sound.
    EXPECT_FALSE(source->hasAudio);
    EXPECT_FALSE(source->preview);
}

TEST_F(BinActions, PreviewsAndPathlessItemsNeverTouchTheTimeline) {
    const MediaItem take = item("/media/take.mp4");
    // With the flag set to true the item is opened as a preview, which fills the source and leaves
    // the timeline alone.
    run(openItem(*context, take, true, view.watch()));
    EXPECT_TRUE(clips().empty());
    ASSERT_TRUE(holders->source().state());
    EXPECT_TRUE(holders->source().state()->preview);

    // Emptied so that the checks below can tell whether the next calls set a source.
    holders->source().clear();
    MediaItem pathless = take;
    pathless.id = "restored_1";
    // An item without a path can still be selected, but there is nothing to open or place.
    pathless.path.reset();
    run(openItem(*context, pathless, false, view.watch()));
    EXPECT_EQ(assets().state().selectedId, "restored_1");
    EXPECT_FALSE(holders->source().state());
    EXPECT_TRUE(clips().empty());

    // A view gone by the time the probe answers stops there.
    ui::support::LifeToken gone;
    gone.end();
    // The same call with a live view places a clip, as the first test shows, so only the ended
    // token holds it back here.
    run(openItem(*context, take, false, gone.watch()));
    EXPECT_FALSE(holders->source().state());
    EXPECT_TRUE(clips().empty());
}

TEST_F(BinActions, PickingAFileAlreadyInTheBinSelectsItAndAppendsAnotherClip) {
    const MediaItem first = item("/media/a.mov");
    item("/media/b.mov");
    const std::string added = existing("c.webm");
    // One answer for each addMedia call, in order: a path the bin already holds, a cancelled
    // chooser, and a new file. The new one comes from existing() because a path that is no file is
    // refused.
    files.answers = {std::string("/media/a.mov"), std::nullopt, added};
    run(addMedia(*context, false, view.watch()));
    // The pick is matched to the bin by its path, so no third item appears. The old item is
    // selected and one clip is placed.
    EXPECT_EQ(assets().state().items->size(), 2u);
    EXPECT_EQ(assets().state().selectedId, first.id);
    EXPECT_EQ(clips().size(), 1u);
    ASSERT_EQ(files.opens.size(), 1u);
    EXPECT_TRUE(files.opens[0].filter.media);

    run(addMedia(*context, false, view.watch()));  // cancelled
    EXPECT_EQ(assets().state().items->size(), 2u);
    EXPECT_EQ(clips().size(), 1u);

    run(addMedia(*context, true, view.watch()));  // the Media page: into the bin only
    EXPECT_EQ(assets().state().items->size(), 3u);
    EXPECT_EQ(assets().state().items->back().path, added);
    EXPECT_EQ(assets().state().selectedId, assets().state().items->back().id);
    EXPECT_EQ(clips().size(), 1u);
}

// What the chooser answers that is no file (gone, a folder, a name shown in place of bytes it
// could not encode) never becomes a bin item, and the user is told.
TEST_F(BinActions, APickedNameThatIsNoFileIsNoBinItemAndIsSaid) {
    fs::create_directories(home / "takes");
    // Only the folder was created above. In the last name the bytes EF BF BD are the UTF-8 form of
    // U+FFFD, the replacement character.
    const std::string picked[] = {(home / "gone.webm").string(), (home / "takes").string(),
                                  (home / "bad\xef\xbf\xbd\xef\xbf\xbdname.webm (invalid encoding)").string()};
    for (const auto& path : picked) {
        SCOPED_TRACE(path);
        files.answers = {path};
        // Notices add up over the loop, so each pick is measured against the count just before it.
        const auto before = timeline().notices().count();
        run(addMedia(*context, false, view.watch()));
        EXPECT_TRUE(assets().state().items->empty());
        EXPECT_TRUE(clips().empty());
        ASSERT_EQ(timeline().notices().count(), before + 1);
        EXPECT_EQ(timeline().notices().latest()->path, path);
    }
    // The notice keeps the full path, but its text shows only the last part of it.
    EXPECT_EQ(ui::view::noticeText(*timeline().notices().latest()),
              "bad\xef\xbf\xbd\xef\xbf\xbdname.webm (invalid encoding) could not be added to the project.");
}

TEST_F(BinActions, TitlesComeFromTheTitleEditor) {
    run(addTitle(*context, view.watch()));  // no editor: nothing
    std::vector<bloc::editor::timeline::TitleSpec> asked;
    std::deque<std::optional<bloc::editor::timeline::TitleSpec>> answers;
    // Records what the editor was opened with and replies from the queue. The queue needs one
    // answer for each call, since front() on an empty deque is undefined, and the captured locals
    // limit the hook to this test's body.
    hooks.editTitle = [&](ui::support::EditorContext&, bloc::editor::timeline::TitleSpec spec) {
        asked.push_back(spec);
        auto a = answers.front();
        answers.pop_front();
        return Task<std::optional<bloc::editor::timeline::TitleSpec>>::fromValue(a);
    };
    bloc::editor::timeline::TitleSpec edited = defaultTitle();
    edited.text = "Opening";
    // First the user cancels, which must place no clip, then confirms the edited title.
    answers = {std::nullopt, edited};
    run(addTitle(*context, view.watch()));
    EXPECT_TRUE(clips().empty());
    run(addTitle(*context, view.watch()));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "Your text");
    EXPECT_DOUBLE_EQ(asked[0].fontSize, 80);
    EXPECT_EQ(asked[0].shadowColor, 0x96000000u);
    ASSERT_EQ(clips().size(), 1u);
    // A title is placed at 4 s, not at the 5 s of media without a known length.
    EXPECT_DOUBLE_EQ(clips()[0].duration, 4.0);
}

// A probe under the test's control. Each call notes the path and leaves its task open until the
// test completes the matching entry in pending, so a test can look at a drag both before and after
// the answer.
struct ProbeScript : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    std::vector<std::string> asked;
    std::vector<Completer<std::optional<MediaProbe>>> pending;
    MediaProbeFn probe() {
        return [this](std::string path) {
            asked.push_back(path);
            pending.emplace_back(loop);
            return pending.back().task();
        };
    }
};

TEST_F(ProbeScript, TwoEnsureProbeCallsShareOneProbe) {
    auto drag = BinDrag::make("/m/take.mp4", "take", probe());
    auto first = drag->ensureProbe();
    auto second = drag->ensureProbe();
    loop.runUntilIdle();
    // The second call came while the first probe was still open, and it waits on that one.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(first.done());
    pending[0].complete(MediaProbe{4.0, false});
    loop.runUntilIdle();
    EXPECT_TRUE(first.done() && second.done());
    EXPECT_EQ(drag->duration, 4.0);
    EXPECT_FALSE(drag->hasAudio);
    // Once an answer is in, a further call must not probe again.
    drag->ensureProbe();
    loop.runUntilIdle();
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(ProbeScript, AnswersWithoutALengthKeepFiveSecondsAndSound) {
    // A length that is zero, negative or not a number counts as no answer at all. The "no sound"
    // that comes with it is dropped too, which is why hasAudio is still true below.
    const std::optional<MediaProbe> answers[] = {MediaProbe{0.0, false}, MediaProbe{-1.0, false},
                                                 MediaProbe{NAN, false}, std::nullopt};
    for (std::size_t i = 0; i < std::size(answers); ++i) {
        SCOPED_TRACE(i);
        auto drag = BinDrag::make("/m/a.mp4", "a", probe());
        auto probing = drag->ensureProbe();
        loop.runUntilIdle();
        pending.back().complete(answers[i]);
        loop.runUntilIdle();
        ASSERT_TRUE(probing.done());
        EXPECT_FALSE(drag->duration);
        EXPECT_TRUE(drag->hasAudio);
        // The stored length stays empty, and the 5 s appear only when the placed length is asked
        // for.
        EXPECT_DOUBLE_EQ(drag->placedDuration(), 5.0);
    }
    // No probe at all (no engine): the same.
    auto unprobed = BinDrag::make("/m/a.mp4", "a", {});
    // With no probe to wait for, the task is done at once, before any loop runs.
    EXPECT_TRUE(unprobed->ensureProbe().done());
    EXPECT_TRUE(unprobed->hasAudio);
}

TEST(MediaProbes, SoundOnlyFilesAndStillsAreToldApart) {
    struct Case {
        const char* what;
        const char* json;
        // A length is value * num / den: 300 * 1 / 25 = 12 s, 882000 / 44100 = 20 s, and 1 / 25 =
        // 0.04 s for the photo. The placed length differs from it only for the still.
        double duration, placed;
        // The photo has the same video block as the camera file, so its size and rate cannot mark
        // it as a still. A null audio or video entry means the file has none.
        bool video, audio, still;
    } cases[] = {
        {"camera file",
         R"({"audio":{"channels":2,"sample_rate":48000},"duration":{"den":25,"num":1,"value":300},)"
         R"("video":{"height":48,"rate":{"den":1,"num":25},"width":64}})",
         12, 12, true, true, false},
        {"music", R"({"audio":{"channels":2,"sample_rate":44100},"duration":{"den":44100,"num":1,"value":882000},"video":null})",
         20, 20, false, true, false},
        // One picture: as long as it is placed, 5 s at first.
        {"photo", R"({"audio":null,"duration":{"den":25,"num":1,"value":1},"video":{"height":48,"rate":{"den":1,"num":25},"width":64}})",
         0.04, 5, true, false, true},
    };
    for (const auto& c : cases) {
        const auto p = MediaProbe::fromJson(talvo::json::Json::parse(c.json));
        EXPECT_NEAR(p.duration, c.duration, 1e-9) << c.what;
        EXPECT_NEAR(p.placedLength(), c.placed, 1e-9) << c.what;
        EXPECT_EQ(p.hasVideo, c.video) << c.what;
        EXPECT_EQ(p.hasAudio, c.audio) << c.what;
        EXPECT_EQ(p.still, c.still) << c.what;
    }
}

TEST_F(ProbeScript, ADragOfMusicOrOfAStillCarriesWhatItsDropNeeds) {
    auto music = BinDrag::make("/m/music.wav", "music", probe()), photo = BinDrag::make("/m/photo.jpg", "photo", probe());
    auto a = music->ensureProbe(), b = photo->ensureProbe();
    loop.runUntilIdle();
    ASSERT_EQ(pending.size(), 2u);
    MediaProbe sound{20.0, true};
    // Switched off by hand for the music only. The photo's probe leaves it as it is, and that drag
    // reports a picture.
    sound.hasVideo = false;
    MediaProbe still{0.04, false};
    still.still = true;
    pending[0].complete(sound);
    pending[1].complete(still);
    loop.runUntilIdle();
    EXPECT_FALSE(music->hasVideo);
    EXPECT_DOUBLE_EQ(music->placedDuration(), 20.0);
    EXPECT_TRUE(photo->hasVideo);
    // The still's own 0.04 s is not used, as a clip that short could hardly be seen or grabbed.
    EXPECT_DOUBLE_EQ(photo->placedDuration(), 5.0);
}

TEST(BinTiles, DurationsAsTheTileShowsThem) {
    // Seconds are rounded to the nearest, so 19.98 reads 00:20 and 0.2 reads 00:00. Hours appear
    // once they are needed: 3725 = 3600 + 2 * 60 + 5. An unknown, negative or non-finite length
    // shows dashes.
    const std::pair<std::optional<double>, const char*> cases[] = {
        {12.0, "00:12"}, {20.0, "00:20"}, {19.98, "00:20"}, {0.2, "00:00"}, {3725.0, "1:02:05"},
        {std::nullopt, "--:--"}, {-1.0, "--:--"}, {NAN, "--:--"}, {INFINITY, "--:--"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(bloc::editor::tileDuration(seconds), text) << text;
}

TEST(MediaChooser, TheFilterIsNamedAndTakesVideoSoundAndStillsInEitherCase) {
    const auto filter = ui::support::chooserFilter({.media = true});
    EXPECT_EQ(filter.name, "media_files_filter");
    // GLib's pattern match heeds case, so the filter must carry patterns that cover both spellings
    // of an extension.
    auto takes = [&](const char* name) {
        return std::any_of(filter.patterns.begin(), filter.patterns.end(),
                           [&](const std::string& p) { return g_pattern_match_simple(p.c_str(), name); });
    };
    for (const char* name : {"cam.mkv", "CAM.MP4", "clip.webm", "music.wav", "MUSIC.WAV", "song.mp3", "take.FLAC",
                             "voice.m4a", "logo.png", "PHOTO.JPG", "scan.tiff"})
        EXPECT_TRUE(takes(name)) << name;
    EXPECT_FALSE(takes("notes.txt"));
    for (const char* kind : {"video/*", "audio/*", "image/*"})
        EXPECT_NE(std::find(filter.mimeTypes.begin(), filter.mimeTypes.end(), kind), filter.mimeTypes.end()) << kind;
    // A filter of extensions keeps its listed name.
    EXPECT_EQ(ui::support::chooserFilter({.extensions = {"apv"}}).name, "*.apv");
    EXPECT_TRUE(ui::support::chooserFilter({}).name.empty());
}

TEST(BinDrags, TokensNameTheirPayloadWhileTheDragRuns) {
    auto a = BinDrag::make("/m/a.mp4", "a", {}), b = BinDrag::make("/m/b.mp4", "b", {});
    const std::string ta = bin_drags::add(a), tb = bin_drags::add(b);
    EXPECT_NE(ta, tb);
    EXPECT_EQ(bin_drags::find(ta), a);
    EXPECT_EQ(bin_drags::find(tb), b);
    // A made-up token finds nothing, even while two drags are registered.
    EXPECT_EQ(bin_drags::find("bindrag:1"), nullptr);
    bin_drags::remove(ta);
    EXPECT_EQ(bin_drags::find(ta), nullptr);
    bin_drags::remove(tb);
    // The registry is shared by the whole process, so this also needs other tests to leave no drag
    // behind.
    EXPECT_EQ(bin_drags::size(), 0u);
}

TEST(ThumbnailJobs, AtMostThreeRunAndEveryRequestIsAnswered) {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    std::vector<std::string> started;
    std::vector<Completer<std::optional<std::string>>> jobs;
    auto bounded = boundedThumbnailer([&](std::string path) {
        started.push_back(path);
        // The completer is stored before the throw, so jobs and started keep the same positions
        // even for the job that never returns a task.
        jobs.emplace_back(loop);
        // Fails in the call itself, unlike the job failed further down through its task. Both must
        // end as an empty answer and free their place.
        if (path == "/m/throws.mp4") throw std::runtime_error("no ffmpeg");
        return jobs.back().task();
    });
    std::vector<Task<std::optional<std::string>>> answers;
    for (int i = 0; i < 500; ++i) answers.push_back(bounded("/m/" + std::to_string(i) + ".mp4"));
    answers.push_back(bounded("/m/throws.mp4"));
    loop.runUntilIdle();
    EXPECT_EQ(started.size(), 3u);
    // Finishing one starts the next, in request order; a failed job answers none.
    jobs[1].fail(std::make_exception_ptr(std::runtime_error("ffmpeg died")));
    loop.runUntilIdle();
    ASSERT_EQ(started.size(), 4u);
    EXPECT_EQ(started[3], "/m/3.mp4");
    EXPECT_TRUE(answers[1].done());
    // The failure reaches the caller as an empty result, not as an exception.
    EXPECT_EQ(answers[1].result(), std::nullopt);
    // The bound is read anew on each pass, because finishing one job starts another and so
    // lengthens jobs. Job 1 is skipped as it has already failed.
    for (std::size_t done = 0; done < jobs.size(); ++done) {
        if (done == 1) continue;
        jobs[done].complete("/thumbs/" + std::to_string(done) + ".jpg");
        loop.runUntilIdle();
        std::size_t running = 0;
        // Requests start in order, so request i is the i-th started, and a started one without an
        // answer is still running.
        for (std::size_t i = 0; i < started.size() && i < answers.size(); ++i) running += !answers[i].done();
        EXPECT_LE(running, 3u);
    }
    // All 500 files and the one that throws were tried.
    EXPECT_EQ(started.size(), 501u);
    for (std::size_t i = 0; i < answers.size(); ++i) ASSERT_TRUE(answers[i].done()) << i;
    EXPECT_EQ(answers[0].result(), "/thumbs/0.jpg");
    EXPECT_EQ(answers[499].result(), "/thumbs/499.jpg");
    EXPECT_EQ(answers[500].result(), std::nullopt);
}

}  // namespace
}  // namespace talvo::testing
