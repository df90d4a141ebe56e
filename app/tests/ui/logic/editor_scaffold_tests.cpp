// The editor frame's controller: titles and seeds, the start-up sequence over a recovery copy, the
// delayed recovery write, the teardown write and the timeline's notices in the message bar.
#include <sys/stat.h>

#include <cerrno>

#include "bloc/editor/editor_layout_cubit.hpp"
#include "bloc/editor/multicam_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/project_cubit.hpp"
#include "bloc/editor/render_queue_cubit.hpp"
#include "shell_fixture.hpp"
#include "service/project/small_stores.hpp"
#include "ui/widget/editor/shell/project_actions_model.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
using bloc::editor::ActiveProject;
using ui::view::windowTitle;

TEST(EditorTitle, NamesTheProjectAndMarksUnsavedWork) {
    EnglishTexts english;
    struct Case {
        std::optional<std::string> path;
        bool dirty;
        std::string title;
    } cases[] = {
        {std::nullopt, false, "Untitled — Talvo"},
        {std::nullopt, true, "Untitled • — Talvo"},
        {"/data/films/trip.apv", true, "trip • — Talvo"},
        {"/data/a.b.apv", false, "a.b — Talvo"},
        {"/data/.apv", false, ".apv — Talvo"},
        // Bytes that are no UTF-8 are shown replaced, never passed on as they are.
        {"/data/\xff<b>x.apv", false, "\xef\xbf\xbd<b>x — Talvo"},
    };
    for (const auto& c : cases) EXPECT_EQ(windowTitle(ActiveProject{c.path, c.dirty}), c.title) << c.title;
}

TEST(EditorTitle, ApvExtensionIsAddedUnlessPresentInAnyCase) {
    using ui::editor::withApvExtension;
    EXPECT_EQ(withApvExtension("clip"), "clip.apv");
    EXPECT_EQ(withApvExtension("clip.APV"), "clip.APV");
    EXPECT_EQ(withApvExtension("clip.apv.bak"), "clip.apv.bak.apv");
}

TEST_F(ShellTest, SeedIsStoredOnceAndReplacedWhenOutOfRange) {
    auto clockA = [] { return std::int64_t{0x7123456789}; };
    auto clockB = [] { return std::int64_t{42}; };
    const auto first = ui::view::seedForSession(*preferences, clockA);
    EXPECT_EQ(first, 0x7123456789 & 0x7FFFFFFF);
    EXPECT_EQ(ui::view::seedForSession(*preferences, clockB), first);
    EXPECT_EQ(preferences->projectSeed(), first);
    for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{1} << 31, std::int64_t{1} << 40}) {
        preferences->setProjectSeed(bad);
        EXPECT_EQ(ui::view::seedForSession(*preferences, clockB), 42) << bad;
        EXPECT_EQ(preferences->projectSeed(), 42);
    }
    store->setString(platform::prefkeys::kProjectSeed, "seven");
    EXPECT_EQ(ui::view::seedForSession(*preferences, clockB), 42);
}

TEST_F(ShellTest, StartWithoutCopyIsUntitledAndClean) {
    start();
    EXPECT_EQ(window.title(), "Untitled — Talvo");
    EXPECT_FALSE(active().state().dirty);
    EXPECT_FALSE(fs::exists(recoveryFile()));
}

// How many media items the recovery copy on disk holds; none without a readable copy.
std::optional<std::size_t> itemsInCopy(const fs::path& file) {
    try {
        const auto doc = json::Json::parse(readFile(file));
        return doc.at("assets").size();
    } catch (...) {
        return std::nullopt;
    }
}

// Edits closer together than the quiet time still reach the copy: none waits longer than the
// limit, and each write holds every edit before it.
TEST_F(ShellTest, ContinuousEditingIsWrittenAtLeastEveryFiveSeconds) {
    start();
    const auto step = 700ms;
    std::vector<pyrane::core::Duration> madeAt;
    const auto begin = loop.now();
    std::size_t seen = 0;
    for (int i = 0; loop.now() - begin < 20s; ++i) {
        assets().addMedia("/media/item" + std::to_string(i) + ".webm");
        madeAt.push_back(loop.now() - begin);
        loop.runUntilIdle();
        for (auto left = step; left > 0ms; left -= 100ms) {
            loop.advance(100ms);
            const auto now = loop.now() - begin;
            // Every edit older than the limit is in the copy (a write under way may land late).
            const auto due = static_cast<std::size_t>(
                std::count_if(madeAt.begin(), madeAt.end(), [&](auto t) { return t + ui::view::kAutosaveLimit <= now; }));
            if (due == 0) continue;
            ASSERT_TRUE(loop.runUntil([&] { return itemsInCopy(recoveryFile()).value_or(0) >= due; }, 20s))
                << due << " edits due at " << now.count();
            const std::size_t held = *itemsInCopy(recoveryFile());
            EXPECT_GE(held, seen) << "a later copy holds less";
            EXPECT_LE(held, madeAt.size());
            seen = held;
        }
    }
    EXPECT_GE(madeAt.size(), 28u);
    // Quiet at last: the copy holds everything.
    loop.advance(ui::view::kAutosaveDelay);
    ASSERT_TRUE(loop.runUntil([&] { return itemsInCopy(recoveryFile()) == madeAt.size(); }, 20s));
}

// Five edits a second apart: one write, at the limit after the first, holding all five.
TEST_F(ShellTest, FiveEditsOneSecondApartWriteOnceAtTheLimitHoldingAllFive) {
    start();
    for (int i = 0; i < 5; ++i) {
        assets().addMedia("/media/item" + std::to_string(i) + ".webm");
        settle();
        loop.advance(i < 4 ? 920ms : 800ms);
        EXPECT_FALSE(fs::exists(recoveryFile())) << "written after edit " << i;
    }
    EXPECT_TRUE(model->autosavePending());
    EXPECT_TRUE(active().state().dirty);
    EXPECT_EQ(window.title(), "Untitled • — Talvo");
    loop.advance(200ms);
    ASSERT_TRUE(loop.runUntil([&] { return itemsInCopy(recoveryFile()) == 5u; }, 20s));
    EXPECT_FALSE(model->autosavePending());
}

// A save changes no content, yet the copy names the file from then on; and a write falling due
// while a restore settles waits until the restored copy's file is known.
TEST_F(ShellTest, TheCopyNamesTheProjectFileAfterASaveAndAfterARestore) {
    start();
    assets().addMedia("/media/a.webm");
    loop.advance(ui::view::kAutosaveDelay);
    ASSERT_TRUE(loop.runUntil([&] { return itemsInCopy(recoveryFile()) == 1u; }, 20s));
    const std::string named = (home / "named.apv").string();
    active().saved(named);
    ASSERT_TRUE(loop.runUntil([&] {
        auto doc = readFile(recoveryFile());
        return doc.find("named.apv") != std::string::npos && project::detail::lanes().tails.empty();
    }, 20s));
    EXPECT_EQ(readCopy()->activePath, named);
    EXPECT_FALSE(fs::exists(project::ProjectStore::backupPathFor(named))) << "a save leaves no backup behind";

    // The restore's first frame comes late; an edit made meanwhile is due before it.
    rebuild();
    writeCopy(copyWithClip("/films/trip.apv"));
    const std::string before = readFile(recoveryFile());
    auto p = ports();
    p.afterNextFrame = [this](std::function<void()> f) { loop.postDelayed(3s, std::move(f)); };
    model = std::make_unique<ui::view::EditorScaffoldModel>(p);
    model->start();
    ASSERT_TRUE(loop.runUntil([&] { return !timeline().current().clips->empty(); }, 20s));
    assets().addMedia("/media/b.webm");
    loop.advance(ui::view::kAutosaveDelay + 500ms);
    settle();
    EXPECT_EQ(readFile(recoveryFile()), before) << "written before the restore named its file";
    ASSERT_TRUE(until([&] { return model->loadSettled() && itemsInCopy(recoveryFile()) == 1u; }));
    settle();
    EXPECT_EQ(readCopy()->activePath, "/films/trip.apv");
}

// An unreadable copy is set aside with a word naming where it went, once.
TEST_F(ShellTest, ACopySetAsideIsSaidOnceNamingWhereItIs) {
    writeFile(recoveryFile(), "{\"version\": 2, \"clips\": []}");
    fs::path aside = recoveryFile();
    aside += project::kUnreadableSuffix;
    start();
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(messages, std::vector<std::string>{"The recovery copy could not be read and was kept as " + aside.string() + "."});
    assets().addMedia("/media/a.webm");
    loop.advance(ui::view::kAutosaveDelay);
    settle();
    rebuild();
    messages.clear();
    start();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(assets().state().items->size(), 1u);
}

TEST_F(ShellTest, FolderAndMulticamEditsAloneAreSavedAndMarkUnsaved) {
    start();
    const std::function<void()> edits[] = {
        [&] { assets().addFolder("takes"); },
        [&] { assets().renameFolder(assets().state().folders->front().id, "selects"); },
        [&] {
            holders->multicam().addAngle({"/media/a.webm", "A", 10, true});
            holders->multicam().addAngle({"/media/b.webm", "B", 10, true});
        },
        [&] { holders->multicam().switchTo(1, 2.0); },
    };
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        SCOPED_TRACE(i);
        active().saved("/projects/a.apv");
        settle();
        ASSERT_FALSE(active().state().dirty);
        edits[i]();
        settle();
        EXPECT_TRUE(model->autosavePending());
        EXPECT_TRUE(active().state().dirty);
        EXPECT_EQ(window.title(), "a • — Talvo");
        loop.advance(3s);
        // The timer's write goes through the write queue and a worker: done once the file holds it.
        ASSERT_TRUE(until([&] {
            auto onDisk = copyOnDisk();
            return !model->autosavePending() && onDisk && *onDisk->folders == *assets().state().folders &&
                   onDisk->multicam == holders->multicam().state();
        }));
    }
    auto copy = readCopy();
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->folders->size(), 1u);
    EXPECT_EQ(copy->folders->front().name, "selects");
    EXPECT_EQ(copy->multicam, holders->multicam().state());
    ASSERT_EQ(copy->multicam.cuts.size(), 1u);
    EXPECT_EQ(copy->multicam.activeAngle, 1);
}

TEST_F(ShellTest, CopyOfTracksAndGuidesOnlyRestoresNothing) {
    auto copy = copyWithClip();
    copy.clips = bloc::editor::timeline::emptyList<bloc::editor::TimelineClip>();
    copy.guides = std::make_shared<const std::vector<bloc::editor::timeline::Ptr<bloc::editor::timeline::Guide>>>(
        std::vector{std::make_shared<const bloc::editor::timeline::Guide>(bloc::editor::timeline::Guide{4, "g"})});
    writeCopy(copy);
    start();
    EXPECT_TRUE(timeline().current().guides->empty());
    EXPECT_EQ(timeline().current().tracks->size(), 4u);  // the defaults
    EXPECT_FALSE(active().state().dirty);
}

TEST_F(ShellTest, WithoutAnEngineTheTimelineRunsAtTheProjectsRate) {
    using service::engine::TimeGrid;
    const struct {
        const char* what;
        std::int32_t num, den;
        TimeGrid grid;
        std::int32_t keptNum, keptDen;  // what the settings hold afterwards
    } cases[] = {
        {"25", 25, 1, {25, 1}, 25, 1},
        {"29.97", 30000, 1001, {30000, 1001}, 30000, 1001},
        {"the source's, none known", 0, 0, {30, 1}, 0, 0},
        {"no frames a second", -5, 1, {30, 1}, 30, 1},
        {"more than timecodes count", 1000, 1, {30, 1}, 30, 1},
        {"a rate over nothing", 30, 0, {30, 1}, 30, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rebuild();
        auto copy = copyWithClip();
        copy.settings.fpsNum = c.num;
        copy.settings.fpsDen = c.den;
        writeCopy(copy);
        start();
        EXPECT_EQ(timeline().grid(), c.grid);
        EXPECT_EQ(holders->project().state().fpsNum, c.keptNum);
        EXPECT_EQ(holders->project().state().fpsDen, c.keptDen);
        EXPECT_EQ(timeline().current().clips->size(), 1u) << "nothing else is lost";
    }
    // A rate saved in the project settings.
    holders->project().publish(holders->project().state().copyWith({.fpsNum = 50, .fpsDen = 1}));
    settle();
    EXPECT_EQ(timeline().grid(), (TimeGrid{50, 1}));
    // A new frame without a copy runs at the new-project rate.
    rebuild();
    fs::remove(recoveryFile());
    start();
    EXPECT_EQ(timeline().grid(), (TimeGrid{30, 1}));
}

TEST_F(ShellTest, CopyWithoutAnglesOrTranscriptsLeavesThoseHolders) {
    holders->multicam().addAngle({"/media/a.webm", "A", 10, true});
    writeCopy(copyWithClip());
    start();
    EXPECT_EQ(timeline().current().clips->size(), 1u);
    EXPECT_EQ(holders->multicam().state().angles.size(), 1u);
}

TEST_F(ShellTest, ClipCopiedWhileTheStoredClipboardLoadsStays) {
    // A stored clipboard with one clip, and a clip of the user's on the timeline.
    auto stored = *copyWithClip().clips->front();
    stored.label = "stored";
    await(project::ClipboardStore::save({stored}));
    writeCopy(copyWithClip());
    model = std::make_unique<ui::view::EditorScaffoldModel>(ports());
    model->start();
    // The start-up sequence is waiting for the recovery copy when the user copies a clip.
    loop.runUntil([&] { return !timeline().current().clips->empty(); });
    timeline().select(timeline().current().clips->front()->id);
    timeline().copySelected();
    ASSERT_TRUE(until([&] { return model->started().done(); }));
    ASSERT_EQ(timeline().clipboard_.size(), 1u);
    EXPECT_EQ(timeline().clipboard_.front().label, "take");
}

TEST_F(ShellTest, DebugClipWithoutEngineIsFiveSilentSecondsAndDoesNotPlay) {
    environment[ui::view::kDebugClipVariable] = (home / "missing.webm").string();
    start();
    const auto& clips = *timeline().current().clips;
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0]->label, "debug");
    EXPECT_DOUBLE_EQ(clips[0]->duration, 5);
    loop.advance(ui::view::kDebugPlayDelay);
    settle();
    EXPECT_FALSE(holders->playback().state().isPlaying);
}

TEST_F(ShellTest, RangeMarkersAndPathSurviveATeardown) {
    start();
    assets().addMedia("/media/a.webm");
    timeline().addRangeMarker({1, 2, "best", "highlight"});
    active().saved("/films/trip.apv");
    settle();
    model->teardown();
    await(ui::view::EditorScaffoldModel::lastTeardownWrite());
    auto copy = readCopy();
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->rangeMarkers->size(), 1u);
    EXPECT_EQ(copy->rangeMarkers->front()->label, "best");
    EXPECT_EQ(copy->activePath, "/films/trip.apv");
}

// A recovered copy whose edits are in no file shows as unsaved, so opening another project asks
// first and nothing overwrites the only copy unasked.
TEST_F(ShellTest, RecoveredEditsShowUnsavedUnlessTheirFileHoldsThem) {
    const auto same = (home / "same.apv").string();
    const auto other = (home / "other.apv").string();
    ASSERT_TRUE(await(project::ProjectStore::saveTo(same, copyWithClip())));
    auto changed = copyWithClip();
    changed.settings.name = "changed";
    ASSERT_TRUE(await(project::ProjectStore::saveTo(other, changed)));
    struct Case {
        std::optional<std::string> path;
        bool dirty;
    } cases[] = {{std::nullopt, true}, {same, false}, {other, true}, {(home / "gone.apv").string(), true}, {home.string(), true}};
    for (const auto& c : cases) {
        rebuild();
        window.titles.clear();
        writeCopy(copyWithClip(c.path));
        start();
        EXPECT_EQ(timeline().current().clips->size(), 1u);
        EXPECT_EQ(active().state().dirty, c.dirty) << c.path.value_or("(no path)");
        EXPECT_EQ(active().state().activePath, c.path);
    }
    EXPECT_EQ(window.title(), "home • — Talvo");
}

// The first change of a slow start (the engine's default tracks) must not write the still empty
// session over the recovery copy before it has been read.
TEST_F(ShellTest, NoRecoveryWriteBeforeTheCopyIsRestored) {
    writeCopy(copyWithClip());
    pyrane::core::Completer<std::optional<service::engine::EditorEngine>> engineStart(loop);
    openEngine = [&](std::uint64_t, service::engine::TimeGrid) { return engineStart.task(); };
    model = std::make_unique<ui::view::EditorScaffoldModel>(ports());
    model->start();
    timeline().addTrack(bloc::editor::timeline::TrackKind::video);
    loop.runUntilIdle();
    loop.advance(3s);
    settle();
    EXPECT_TRUE(fs::exists(recoveryFile()));
    engineStart.complete(std::nullopt);
    ASSERT_TRUE(until([&] { return model->started().done() && model->loadSettled(); }));
    EXPECT_EQ(timeline().current().clips->size(), 1u);
    // The write that fell due meanwhile runs once the copy is back.
    settle();
    auto copy = readCopy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->clips->size(), 1u);
}

// A frame torn down and built again (a refresh of the application) must read what the old one wrote.
TEST_F(ShellTest, NextFrameWaitsForTheTeardownWrite) {
    start();
    for (int i = 0; i < 40; ++i) assets().addMedia("/media/item" + std::to_string(i) + ".webm");
    loop.runUntilIdle();
    model->teardown();
    model.reset();
    holders->close();
    makeHolders();
    start();
    EXPECT_EQ(assets().state().items->size(), 40u);
}

TEST_F(ShellTest, UnreadableCopiesGiveAnEmptyEditorAndAreKeptAside) {
    std::string deep(100, '[');
    deep += std::string(100, ']');
    const std::string broken[] = {copyWithClip().toJson().dump().substr(0, 40), "not json at all",
                                  "{\"version\": 2, \"clips\": []}", deep};
    int round = 0;
    for (const auto& text : broken) {
        rebuild();
        // A data folder of its own each time: the store looks at a recovery copy once per process.
        ::setenv("XDG_DATA_HOME", (root / ("data" + std::to_string(++round))).c_str(), 1);
        fs::path aside = recoveryFile();
        aside += project::kUnreadableSuffix;
        writeFile(recoveryFile(), text);
        // Stores of the queue and the clipboard that cannot be read are passed over.
        writeFile(recoveryFile().parent_path() / "render_queue.json", "{");
        writeFile(recoveryFile().parent_path() / "clipboard.json", "[1, {\"x\"");
        start();
        EXPECT_TRUE(timeline().current().clips->empty()) << text.substr(0, 20);
        EXPECT_TRUE(holders->renderQueue().state().jobs.empty());
        EXPECT_FALSE(timeline().hasClipboard());
        EXPECT_TRUE(fs::exists(aside)) << text.substr(0, 20);
        EXPECT_EQ(readFile(aside), text);
    }
}

TEST_F(ShellTest, NoticesReachTheBarOneMessageEach) {
    start();
    auto& notices = timeline().notices();
    notices.report({.kind = bloc::editor::timeline::NoticeKind::offline, .what = "burst", .count = 5000});
    notices.report({.kind = bloc::editor::timeline::NoticeKind::skipped, .what = "media", .path = "/m/\xff.webm"});
    notices.report({.kind = bloc::editor::timeline::NoticeKind::skipped, .what = "blend"});
    notices.report({.kind = bloc::editor::timeline::NoticeKind::refused, .what = "edit"});
    loop.runUntilIdle();
    EXPECT_EQ(messages, (std::vector<std::string>{"5000 clips could not be placed.",
                                                  "\xef\xbf\xbd.webm could not be added to the project.",
                                                  "This blend mode is not available.", "The edit could not be made."}));
    model->teardown();
    notices.report({.kind = bloc::editor::timeline::NoticeKind::refused, .what = "late"});
    loop.runUntilIdle();
    EXPECT_EQ(messages.size(), 4u);
}

TEST_F(ShellTest, AProgrammeTheEngineCannotPreviewIsSaidOncePerFailure) {
    start();
    auto& playback = holders->playback();
    auto failWith = [&](std::optional<std::string> error, std::optional<std::string> file = std::nullopt) {
        playback.emit(playback.state().copyWith({.videoPath = file, .error = error, .clearVideoPath = !file}));
        loop.runUntilIdle();
    };
    failWith("te_preview_open: compile");
    failWith("te_preview_open: compile");  // the same failure again, as other fields change
    EXPECT_EQ(messages, (std::vector<std::string>{"The program cannot be previewed: te_preview_open: compile"}));
    failWith("te_preview_open: sequence.video");
    failWith("a file's own failure", "/m/a.webm");  // a source shown instead of the programme has its own word
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages.back(), "The program cannot be previewed: te_preview_open: sequence.video");
}

TEST_F(ShellTest, OutOfRangeLayoutPreferencesAreClamped) {
    store->setDouble(platform::prefkeys::kTimelineHeight, 99999);
    store->setDouble(platform::prefkeys::kBinWidth, -5);
    rebuild();
    EXPECT_EQ(holders->layout().state().timelineHeight, bloc::editor::kTimelineHeightRange.max);
    EXPECT_EQ(holders->layout().state().binWidth, bloc::editor::kBinWidthRange.min);
}

TEST_F(ShellTest, HoldersAreMadeOnceInTheirOrderAndClosedTogether) {
    holders->transcriptReview();
    EXPECT_EQ(holders->creationOrder(), (std::vector<std::string_view>{"TimelineCubit", "MediaTranscriptsCubit",
                                                                       "TranscriptEditCubit", "TranscriptReviewCubit"}));
    holders->timeline();
    EXPECT_EQ(holders->creationOrder().size(), 4u);
    holders->close();
    EXPECT_TRUE(holders->timeline().isClosed());
    EXPECT_THROW(holders->playback(), std::logic_error);
}

TEST(KeyRoute, EmptyTablePassesEveryKeyAndAModalBlocksIt) {
    ui::view::KeyRoute route;
    EXPECT_EQ(route.route({.keyval = 's', .ctrl = true}), ui::view::KeyResult::ignored);
    route.add([](const ui::view::KeyPress& k) -> std::optional<ui::view::KeyResult> {
        if (k.keyval == 's' && k.ctrl) return ui::view::KeyResult::handled;
        return std::nullopt;
    });
    EXPECT_EQ(route.route({.keyval = 's', .ctrl = true}), ui::view::KeyResult::handled);
    bool modal = true;
    route.setBlocked([&] { return modal; });
    EXPECT_EQ(route.route({.keyval = 's', .ctrl = true}), ui::view::KeyResult::ignored);
}

}  // namespace
}  // namespace talvo::testing
