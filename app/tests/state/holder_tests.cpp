/*
 * Checks the editor's smaller state holders and the rules they rest on: source in and out points,
 * the open project's name and dirty flag, project settings, preferences, panel sizes and the
 * naming of exported sections. Tests on stored values use a preferences file in the fixture's data
 * directory and reopen it to see what really reached the disk. Delayed saving is driven by the
 * virtual loop, so time moves only when a test advances it. Most rules are written as tables of
 * inputs and expected results.
 */
#include <sys/stat.h>

#include "bloc/editor/active_project_cubit.hpp"
#include "bloc/editor/editor_layout_cubit.hpp"
#include "bloc/editor/project_cubit.hpp"
#include "bloc/editor/source_cubit.hpp"
#include "service/platform/app_preferences.hpp"
#include "service/project/export_preset.hpp"
#include "state_fixture.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::platform;
using namespace talvo::project;
namespace json = talvo::json;
using talvo::testing::StateTest;
using talvo::testing::writeFile;

namespace {

struct Holders : StateTest {
    fs::path prefsFile() const { return dataHome / "prefs.json"; }
    // Opens the file anew on each call, so a value read through it comes from disk and not from
    // another store's memory.
    std::shared_ptr<pyrane::platform::PreferencesStore> openStore() {
        return pyrane::platform::PreferencesStore::open(prefsFile()).value();
    }
    // Tells whether the file was written: saving puts a new file in place of the old one, which
    // shows as another inode. A missing file gives 0.
    ino_t inodeOf(const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

TEST(SourceMonitor, InAndOutPointsKeepATenthOfASecondApart) {
    struct Row {
        double duration, in, out;
        bool setIn;
        double value, expectIn, expectOut;
    };
    // With out at 3, setting in to 5 stops at 2.9; with in at 2, setting out to 1 stops at 2.1.
    // Values beyond the clip stop at 0 or at its length. A clip of 0.05 s is shorter than the gap
    // itself, so its points stay at 0 and 0.05.
    const Row rows[] = {
        {10, 0, 3, true, 5, 2.9, 3},     {10, 0, 3, true, -1, 0, 3},      {0.05, 0, 0.05, true, 1, 0, 0.05},
        {10, 2, 10, false, 1, 2, 2.1},   {10, 2, 10, false, 12, 2, 10},   {0.05, 0, 0.05, false, 0, 0, 0.05},
    };
    pyrane::core::VirtualEventLoop loop;
    for (const auto& r : rows) {
        SourceCubit c(loop);
        c.setSource("/m/a.mp4", "a", r.duration, true, false);
        // A new source starts with in at 0 and out at its full length, so only rows that differ
        // from that need a call.
        if (r.in != 0) c.setIn(r.in);
        if (r.out != r.duration) c.setOut(r.out);
        ASSERT_NEAR(c.state()->inPoint, r.in, 1e-9);
        ASSERT_NEAR(c.state()->outPoint, r.out, 1e-9);
        if (r.setIn) c.setIn(r.value);
        else c.setOut(r.value);
        EXPECT_NEAR(c.state()->inPoint, r.expectIn, 1e-9) << r.value;
        EXPECT_NEAR(c.state()->outPoint, r.expectOut, 1e-9) << r.value;
    }
    SourceCubit c(loop);
    // Without a source there is nothing to trim, and the call leaves the state empty.
    c.setIn(3);
    EXPECT_FALSE(c.state());
    // A negative length is taken as 0, and the out point follows it.
    c.setSource("/m/b.mp4", "b", -4, false, true);
    EXPECT_EQ(c.state()->duration, 0);
    EXPECT_EQ(c.state()->outPoint, 0);
    c.clear();
    EXPECT_FALSE(c.state());
}

TEST(ActiveProjectHolder, NameDirtyFlagAndLoading) {
    // Only a final .apv is cut, so trip.final.apv keeps its inner dot. A file called just .apv
    // keeps its whole name, as nothing would be left.
    const std::pair<const char*, const char*> names[] = {
        {"/home/u/films/trip.final.apv", "trip.final"}, {"/home/u/.apv", ".apv"}, {"/home/u/notes", "notes"},
        {"plain.apv", "plain"}};
    for (auto [path, name] : names) EXPECT_EQ(ActiveProject{path}.name(), name) << path;
    EXPECT_EQ(ActiveProject{}.name(), std::nullopt);

    pyrane::core::VirtualEventLoop loop;
    ActiveProjectCubit c(loop);
    int heard = 0;
    auto sub = c.listen([&](const ActiveProject&) { ++heard; });
    c.beginLoad();
    // A change reported between beginLoad and finishLoad comes from the loading itself and must
    // not mark the project dirty.
    c.touch();
    c.finishLoad("/p/a.apv");
    EXPECT_FALSE(c.state().dirty);
    c.touch();
    EXPECT_TRUE(c.state().dirty);
    // Listeners are told through the loop, so pending notices are delivered before the count is
    // taken.
    loop.runUntilIdle();
    const int before = heard;
    c.touch();  // already dirty: nothing new
    loop.runUntilIdle();
    EXPECT_EQ(heard, before);
    c.saved("/p/b.apv");
    EXPECT_EQ(c.state(), (ActiveProject{"/p/b.apv", false}));
}

TEST(ProjectHolder, SettingsNotesLabelAndJson) {
    pyrane::core::VirtualEventLoop loop;
    ProjectCubit c(loop);
    EXPECT_EQ(c.state().name, "Talvo Project");
    EXPECT_EQ(c.state().resolutionLabel(), "1920×1080");
    c.setNotes("cut the intro");
    EXPECT_EQ(c.state().notes, "cut the intro");
    // A width of 0 alone is enough for the label to switch from numbers to the word, though the
    // height is still 1080.
    EXPECT_EQ(ProjectSettings{}.copyWith({.width = 0}).resolutionLabel(), "Źródło");
    EXPECT_EQ(ProjectSettings{}.copyWith({.width = 1280, .height = 720}).resolutionLabel(), "1280×720");

    // Empty notes are left out of the output, while the object read below shows that the key is
    // understood.
    EXPECT_EQ(ProjectSettings{}.toJson().dump(),
              R"({"name":"Talvo Project","width":1920,"height":1080,"fpsNum":30,"fpsDen":1})");
    // Rates of 0/0 are kept as read; numbers are truncated.
    auto read = ProjectSettings::fromJson(json::parse(R"({"fpsNum":0,"fpsDen":0,"width":1279.9,"notes":"n"})"));
    EXPECT_EQ(read, ProjectSettings{}.copyWith({.width = 1279, .fpsNum = 0, .fpsDen = 0, .notes = "n"}));
    EXPECT_THROW(ProjectSettings::fromJson(json::parse(R"({"width":"wide"})")), json::DecodeError);
    // 4294967296 is 2 to the power of 32. A number too large for the field is an error and isn't
    // cut to fit, unlike the fraction in 1279.9.
    EXPECT_THROW(ProjectSettings::fromJson(json::parse(R"({"height":4294967296})")), json::DecodeError);
}

TEST_F(Holders, PreferencesWithoutAStoreOrOfTheWrongTypeGiveTheDefaults) {
    AppPreferences none;
    EXPECT_TRUE(none.hardwareEncoding());
    EXPECT_TRUE(none.mediaFavorites().empty());
    EXPECT_EQ(none.projectSeed(), std::nullopt);
    EXPECT_EQ(none.timelineHeight(), std::nullopt);
    EXPECT_EQ(none.publishRender(), std::nullopt);
    // With no store the setter does nothing, and the value isn't remembered in memory either.
    none.setProjectSeed(5);
    EXPECT_EQ(none.projectSeed(), std::nullopt);

    // Each value read below has the wrong type for its key and falls back to the default without
    // an error. The locale key belongs to someone else and is there to show that later writes
    // leave it alone.
    writeFile(prefsFile(), R"({"export.hardware":"yes","media.favorites":[1,2],"project.seed":"x",
                               "layout.binWidth":"wide","preview.quality":7,"locale":"pl_PL"})");
    AppPreferences wrong(openStore());
    EXPECT_TRUE(wrong.hardwareEncoding());
    EXPECT_TRUE(wrong.mediaFavorites().empty());
    EXPECT_EQ(wrong.projectSeed(), std::nullopt);
    EXPECT_EQ(wrong.binWidth(), std::nullopt);
    EXPECT_EQ(previewQualityFromName(wrong.previewQuality()), PreviewQuality::automatic);

    // A seed stored by one start is read by the next, and other owners' keys survive.
    auto first = AppPreferences::init(openStore());
    EXPECT_EQ(AppPreferences::instance(), first);
    first->setProjectSeed(0x1234);
    first->setPreviewQuality(PreviewQuality::balanced);
    // Opened while the first object is still alive, so the seed and the quality must already be in
    // the file when the setters return.
    AppPreferences second(openStore());
    EXPECT_EQ(second.projectSeed(), 0x1234);
    EXPECT_EQ(previewQualityFromName(second.previewQuality()), PreviewQuality::balanced);
    EXPECT_EQ(openStore()->getString("locale"), "pl_PL");
    // Replaces the shared instance, so that later tests don't reach this test's store through it.
    AppPreferences::init(nullptr);
}

TEST(PreviewQualityRule, NamesAndMaxSides) {
    // Names are matched with exact case, and an unknown one means automatic.
    EXPECT_EQ(previewQualityFromName(std::string("Balanced")), PreviewQuality::automatic);
    EXPECT_EQ(previewQualityFromName(std::nullopt), PreviewQuality::automatic);
    EXPECT_EQ(previewQualityFromName(std::string("performance")), PreviewQuality::performance);
    struct Row {
        PreviewQuality q;
        unsigned processors;
        int side;
    };
    // The processor count matters for automatic alone: 8 or more give 1280, 4 gives 854 and 3
    // gives 640. The named qualities keep their size, as full does on a single processor.
    const Row rows[] = {{PreviewQuality::full, 1, 1280},        {PreviewQuality::balanced, 16, 854},
                        {PreviewQuality::performance, 16, 640}, {PreviewQuality::automatic, 16, 1280},
                        {PreviewQuality::automatic, 8, 1280},   {PreviewQuality::automatic, 4, 854},
                        {PreviewQuality::automatic, 3, 640}};
    for (const auto& r : rows) {
        EXPECT_EQ(resolvePreviewMaxSide(r.q, r.processors), r.side);
        EXPECT_EQ(resolvePreviewMaxSide(r.q, r.processors, true), r.side);
    }
}

TEST_F(Holders, LayoutRestoresClampedSizesAndSavesOnce400msAfterTheLastResize) {
    writeFile(prefsFile(), R"({"layout.timelineHeight":900,"layout.binWidth":10,"layout.aiWidth":300})");
    auto prefs = std::make_shared<AppPreferences>(openStore());
    EditorLayoutCubit c(prefs, loop);
    // Stored sizes are clamped when read: 900 comes down to 640 and 10 goes up to 180. 300 is
    // within range and kept, and binHeight, missing from the file, gets its default.
    EXPECT_EQ(c.state().timelineHeight, 640);
    EXPECT_EQ(c.state().binWidth, 180);
    EXPECT_EQ(c.state().aiWidth, 300);
    EXPECT_EQ(c.state().binHeight, 128);
    EXPECT_TRUE(c.state().aiVisible);
    EXPECT_FALSE(c.state().scopesVisible);

    const auto before = inodeOf(prefsFile());
    // Thirty steps of -10 take the height from 640 to 340. Each resize restarts the delay, so 300
    // ms of dragging writes nothing.
    for (int i = 0; i < 30; ++i) {
        c.resizeTimeline(-10);
        loop.advance(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(c.state().timelineHeight, 340);
    // The last pass already moved the clock 10 ms beyond the final resize. Another 389 makes 399,
    // still too early, and the next millisecond completes the 400.
    loop.advance(std::chrono::milliseconds(389));
    EXPECT_EQ(inodeOf(prefsFile()), before);
    loop.advance(std::chrono::milliseconds(1));
    const auto written = inodeOf(prefsFile());
    EXPECT_NE(written, before);
    loop.advance(std::chrono::seconds(2));
    EXPECT_EQ(inodeOf(prefsFile()), written);  // one write for the burst
    auto back = openStore();
    // One save writes all the sizes, including those that were not touched or came from defaults.
    EXPECT_EQ(back->getDouble("layout.timelineHeight"), 340);
    EXPECT_EQ(back->getDouble("layout.transcriptTimelineHeight"), 150);
    EXPECT_EQ(back->getDouble("layout.binHeight"), 128);
    EXPECT_EQ(back->getDouble("layout.binWidth"), 180);
    EXPECT_EQ(back->getDouble("layout.aiWidth"), 300);

    c.resizeTimeline(-1000);
    EXPECT_EQ(c.state().timelineHeight, 120);
    c.toggleAi();
    c.toggleScopes();
    EXPECT_FALSE(c.state().aiVisible);
    EXPECT_TRUE(c.state().scopesVisible);
    // Only 100 ms of the delay have passed, so the new height can reach the file only if close()
    // writes the pending save.
    loop.advance(std::chrono::milliseconds(100));
    c.close();
    EXPECT_EQ(openStore()->getDouble("layout.timelineHeight"), 120);
}

TEST_F(Holders, ClosingWithNothingPendingWritesNothing) {
    auto prefs = std::make_shared<AppPreferences>(openStore());
    {
        EditorLayoutCubit c(prefs, loop);
        c.resizeAi(1000);
        loop.advance(std::chrono::milliseconds(400));
        const auto written = inodeOf(prefsFile());
        // The file didn't exist before, so a nonzero inode proves the delayed save took place and
        // close() has nothing left to do.
        ASSERT_NE(written, 0u);
        c.close();
        EXPECT_EQ(inodeOf(prefsFile()), written);
    }
    EditorLayoutCubit untouched(prefs, loop);
    const auto now = inodeOf(prefsFile());
    untouched.close();
    EXPECT_EQ(inodeOf(prefsFile()), now);
    // A null preferences object is allowed: sizes start from the defaults, and a resize followed
    // by the full delay passes without a store to write to.
    EditorLayoutCubit withoutStore(nullptr, loop);
    EXPECT_EQ(withoutStore.state().timelineHeight, 320);
    withoutStore.resizeBinWidth(5);
    loop.advance(std::chrono::seconds(1));
}

TEST(SectionExport, SectionsAndTheirFileNames) {
    // Cut points are sorted, repeated ones merged and those at either end dropped: 10, 10, 4, 30
    // over a length of 30 leaves cuts at 4 and 10, hence three sections. No cuts give one whole
    // section, and a length of 0 gives none.
    EXPECT_EQ(exportSections({10, 10, 4, 30}, 30), (std::vector<Section>{{0, 4}, {4, 10}, {10, 30}}));
    EXPECT_EQ(exportSections({0, 5}, 10), (std::vector<Section>{{0, 5}, {5, 10}}));
    EXPECT_TRUE(exportSections({1, 2}, 0).empty());
    EXPECT_EQ(exportSections({}, 7), (std::vector<Section>{{0, 7}}));
    // The number goes before the last extension, or at the end if there is none. The dot in
    // my.renders belongs to a directory and isn't taken for an extension.
    const std::pair<std::pair<const char*, int>, const char*> rows[] = {
        {{"renders/clip.mp4", 2}, "renders/clip_2.mp4"},
        {{"renders/clip", 3}, "renders/clip_3"},
        {{"/home/u/my.renders/clip", 1}, "/home/u/my.renders/clip_1"},
        {{"/home/u/my.renders/a.b.mkv", 4}, "/home/u/my.renders/a.b_4.mkv"}};
    for (const auto& [in, out] : rows) EXPECT_EQ(sectionOutputPath(in.first, in.second), out);

    EXPECT_EQ(ExportPreset{.name = "p"}.toJson().dump(), R"({"name":"p","video":"h264","audio":"aac","container":"mp4"})");
    // An empty object is valid and yields the defaults, whereas a value of the wrong type, as on
    // the next line, throws.
    EXPECT_EQ(ExportPreset::fromJson(json::parse(R"({})")), ExportPreset{});
    EXPECT_THROW(ExportPreset::fromJson(json::parse(R"({"vb":true})")), json::DecodeError);
}

}  // namespace
