/*
 * Checks how a project becomes a document, reaches the disk and comes back into an editor session.
 * ProjectSnapshot is the form in between: takeSnapshot reads it from the session's holders,
 * ProjectStore writes it as a project file, a backup or a recovery copy, and restoreSnapshot puts
 * it back. A project file that cannot be read is left alone, while a recovery copy in that
 * condition is renamed to make room for the next save. Several tests run the autosave writer as a
 * process of its own and kill it, because locks and half-written files only show their effect
 * across processes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "bloc/editor/active_project_cubit.hpp"
#include "bloc/editor/project_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "pyrane/platform/preferences.hpp"
#include "service/project/project_store.hpp"
#include "service/project/session_document.hpp"
#include "state_fixture.hpp"
#include "tests/support/recording_engine.hpp"

using namespace talvo::project;
using namespace talvo::bloc::editor;
namespace json = talvo::json;
namespace tl = talvo::bloc::editor::timeline;
using talvo::testing::readFile;
using talvo::testing::StateTest;
using talvo::testing::writeFile;

namespace {

// A snapshot with something of every list, so a round trip shows each reader and writer.
ProjectSnapshot fullSnapshot() {
    ProjectSnapshot s;
    s.settings = s.settings.copyWith({.name = "Trip", .notes = "n"});
    tl::TimelineClip clip;
    clip.id = "c1";
    clip.trackId = "v1";
    clip.path = "/m/a.mp4";
    clip.duration = 4;
    // Lists in a snapshot are shared and constant, so a change means building a new list and never
    // editing the old one.
    s.clips = tl::makeList<tl::TimelineClip>({std::make_shared<const tl::TimelineClip>(clip)});
    MediaItem item{.id = "added_0", .name = "a.mp4", .path = "/m/a.mp4", .tags = {3, 1}, .rating = 4, .folderId = "fld_0"};
    s.assets = std::make_shared<const std::vector<MediaItem>>(std::vector{item});
    s.folders = std::make_shared<const std::vector<BinFolder>>(std::vector{BinFolder{"fld_0", "B-roll"}});
    s.guides = tl::makeList<tl::Guide>({std::make_shared<const tl::Guide>(tl::Guide{2.5, "g"})});
    s.rangeMarkers = tl::makeList<tl::RangeMarker>({std::make_shared<const tl::RangeMarker>(tl::RangeMarker{1, 2, "r"})});
    SubtitleCue cue;
    cue.start = 1;
    cue.end = 2;
    cue.text = "hi";
    s.subtitles = std::make_shared<const std::vector<SubtitleCue>>(std::vector{cue});
    s.subtitleStyle.box = true;
    s.multicam.angles = {MulticamAngle{"/m/a.mp4", "A", 10, true, 0.5}};
    s.multicam.cuts = {MulticamCut{1, 0}};
    s.multicam.audioAngle = kNoAudioAngle;
    MediaTranscript t;
    t.path = "/m/a.mp4";
    s.transcripts = std::make_shared<const std::vector<MediaTranscriptPtr>>(
        std::vector<MediaTranscriptPtr>{std::make_shared<const MediaTranscript>(t)});
    TranscriptEdit e;
    e.id = "e1";
    e.sourcePath = "/m/a.mp4";
    s.transcriptEdits = tl::makeList<TranscriptEdit>({std::make_shared<const TranscriptEdit>(e)});
    s.activePath = "/p/trip.apv";
    return s;
}

// The least that counts as the user's work: with a single clip the snapshot is not empty, so a
// save keeps a recovery copy where an empty one would delete it.
ProjectSnapshot oneClip() {
    ProjectSnapshot s;
    tl::TimelineClip clip;
    clip.id = "c1";
    clip.trackId = "v1";
    s.clips = tl::makeList<tl::TimelineClip>({std::make_shared<const tl::TimelineClip>(clip)});
    return s;
}

struct Project : StateTest {
    // This is the first name a session tries. A session that finds it held by another goes on to
    // autosave-2.json and so forth.
    fs::path recovery() const { return dataDir() / "autosave.json"; }
};

// The holders of one editor session, on the test's loop.
struct Session {
    ProjectCubit project;
    // Built without an engine; a test that needs one hands it over later through begin.
    TimelineCubit timeline{nullptr};
    AssetsCubit assets;
    SubtitlesCubit subtitles;
    SubtitleStyleCubit style;
    MulticamCubit multicam;
    MediaTranscriptsCubit transcripts;
    ActiveProjectCubit active;
    TranscriptCubit timelineTranscript;
    // Paths such as /m/a.mp4 are made up, so a test function answers whether the media is there
    // instead of the disk.
    Session() { timeline.setMediaPresence(talvo::testing::fakeMediaThere); }
    // The result refers to this session's own members, so a restore through it changes them, and
    // the session has to outlive it.
    SessionHolders holders() {
        return {project, timeline, assets, subtitles, style, multicam, transcripts, &active, &timelineTranscript};
    }
    // Two sessions are compared by this text, which covers whatever a save would write.
    std::string document() { return takeSnapshot(holders()).toJson().dump(); }
};

TEST(ProjectDocument, ReadsWholeOrNotAtAll) {
    const std::string settings = R"("settings":{})";
    struct Row {
        const char* name;
        std::string doc;
        bool readable;
    };
    // Most wrong types fail the whole read, so no half-read project reaches the editor. Two cases
    // are milder: a null list counts as empty, and a style or multicam value that is not an object
    // gives the default. Inside a proper multicam object an angle without a path fails again.
    const Row rows[] = {
        {"no version", "{" + settings + "}", true},
        {"version 1", R"({"version":1,)" + settings + "}", true},
        {"no settings", R"({"version":1})", false},
        {"settings as text", R"({"settings":"x"})", false},
        {"tracks as an object", R"({"settings":{},"tracks":{}})", false},
        {"null lists are empty", R"({"settings":{},"tracks":null,"clips":null})", true},
        {"cue without a number start", R"({"settings":{},"subtitles":[{"start":"1","end":2}]})", false},
        {"cue element not an object", R"({"settings":{},"subtitles":[3]})", false},
        {"item without an id", R"({"settings":{},"assets":[{"name":"a"}]})", false},
        {"item with a number name", R"({"settings":{},"assets":[{"id":"a","name":1}]})", false},
        {"folder without an id", R"({"settings":{},"folders":[{"name":"a"}]})", false},
        {"angle without a path", R"({"settings":{},"multicam":{"angles":[{"label":"A"}]}})", false},
        {"transcript of the wrong type", R"({"settings":{},"transcripts":["x"]})", false},
        {"style as text is the default", R"({"settings":{},"subtitleStyle":"big"})", true},
        {"multicam as an array is the default", R"({"settings":{},"multicam":[1]})", true},
        {"active path as a number", R"({"settings":{},"activePath":3})", false},
    };
    for (const auto& r : rows) {
        // Parsed outside the expectation, so that only the step from tree to snapshot is being
        // judged.
        auto tree = json::parse(r.doc);
        if (r.readable) EXPECT_NO_THROW(ProjectSnapshot::fromJson(tree)) << r.name;
        else EXPECT_THROW(ProjectSnapshot::fromJson(tree), json::DecodeError) << r.name;
    }

    auto d = ProjectSnapshot::fromJson(json::parse(R"({"settings":{},"subtitleStyle":"big","multicam":[1]})"));
    EXPECT_EQ(d.settings, ProjectSettings{});
    EXPECT_EQ(d.subtitleStyle, SubtitleStyle{});
    EXPECT_EQ(d.multicam, MulticamState{});
    EXPECT_TRUE(d.clips->empty() && d.assets->empty() && d.subtitles->empty() && d.transcripts->empty());
    EXPECT_FALSE(d.activePath);
    EXPECT_TRUE(d.isEmpty());

    // The version is looked at before anything else, even a broken "settings".
    try {
        // Both the version and the settings are wrong here. Reading the settings first would throw
        // a DecodeError, which the handler below does not catch, and the test would fail.
        ProjectSnapshot::fromJson(json::parse(R"({"version":2,"settings":"broken"})"));
        ADD_FAILURE() << "a newer document was read";
    } catch (const ProjectVersionException& e) {
        EXPECT_EQ(e.version(), 2);
        EXPECT_STREQ(e.what(), "ProjectVersionException(file v2 > supported v1)");
    }
}

TEST(ProjectDocument, WritesOnlyWhatIsSetAndReadsItBack) {
    auto minimal = oneClip().toJson();
    std::vector<std::string> keys;
    for (const auto& [k, _] : minimal.items()) keys.push_back(k);
    // The order of the keys is part of the check. Folders, guides and subtitles are written even
    // when empty, while range markers, multicam, transcripts and the active path are left out when
    // there is nothing to say.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "settings", "tracks", "clips", "assets", "folders", "guides",
                                              "subtitles", "subtitleStyle"}));
    EXPECT_FALSE(minimal["settings"].contains("notes"));

    for (const auto& s : {oneClip(), fullSnapshot()}) {
        auto text = s.toJson().dump();
        // Comparing text with text finds a field that the reader drops, since it would be missing
        // the second time. A field that the writer drops would be missing both times, which is why
        // the values are compared directly below.
        EXPECT_EQ(ProjectSnapshot::fromJson(json::parse(text)).toJson().dump(), text);
    }
    auto back = ProjectSnapshot::fromJson(fullSnapshot().toJson());
    EXPECT_EQ(back.multicam, fullSnapshot().multicam);
    EXPECT_EQ(*back.assets, *fullSnapshot().assets);
    EXPECT_EQ(back.activePath, "/p/trip.apv");
}

TEST_F(Project, SavesTheRecoveryCopyAndItsBackupAlike) {
    const fs::path project = home / "trip.apv";
    await(ProjectStore::save(fullSnapshot(), project));
    ASSERT_TRUE(fs::exists(recovery()));
    EXPECT_EQ(readFile(recovery()), readFile(home / "trip.apv~"));
    auto loaded = await(ProjectStore::load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->toJson(), fullSnapshot().toJson());

    // Bin folders, multicam angles or a subtitle style alone are the user's work and keep a copy.
    auto empty = fullSnapshot();
    // From here on the clips and assets are gone, and each pass keeps just one of the three other
    // kinds of work. The subtitles, guides and transcripts stay in throughout.
    empty.clips = tl::emptyList<tl::TimelineClip>();
    empty.assets = std::make_shared<const std::vector<MediaItem>>();
    for (const char* alone : {"folders", "angles", "style"}) {
        auto kept = empty;
        if (alone != std::string("folders")) kept.folders = std::make_shared<const std::vector<BinFolder>>();
        if (alone != std::string("angles")) kept.multicam = {};
        if (alone != std::string("style")) kept.subtitleStyle = {};
        ASSERT_FALSE(kept.isEmpty()) << alone;
        await(ProjectStore::save(kept, project));
        auto loaded = await(ProjectStore::load());
        ASSERT_TRUE(loaded) << alone;
        EXPECT_EQ(loaded->toJson(), kept.toJson());
    }

    // Tracks, subtitles and guides alone are not worth a copy: both files go.
    empty.folders = std::make_shared<const std::vector<BinFolder>>();
    empty.multicam = {};
    empty.subtitleStyle = {};
    // Saving a snapshot that counts as empty is also a delete: it removes the recovery copy and
    // the backup beside the project.
    await(ProjectStore::save(empty, project));
    EXPECT_FALSE(fs::exists(recovery()));
    EXPECT_FALSE(fs::exists(home / "trip.apv~"));
    EXPECT_FALSE(await(ProjectStore::load()));

    EXPECT_TRUE(await(ProjectStore::saveTo(project, fullSnapshot())));
    EXPECT_EQ(await(ProjectStore::loadFrom(project))->toJson(), fullSnapshot().toJson());
    // The parent folder is not created on the way; the save answers false.
    EXPECT_FALSE(await(ProjectStore::saveTo(home / "missing" / "x.apv", fullSnapshot())));
    await(ProjectStore::save(oneClip(), project));
    // The backup and the recovery copy are cleared by separate calls, and neither call touches the
    // project file.
    await(ProjectStore::clearBackup(project));
    EXPECT_FALSE(fs::exists(home / "trip.apv~"));
    await(ProjectStore::clear());
    EXPECT_FALSE(fs::exists(recovery()));
    EXPECT_EQ(ProjectStore::backupPathFor("/a/b.apv"), fs::path("/a/b.apv~"));
}

TEST_F(Project, AProjectOpenedThroughALinkIsSavedToItsFileWithTheBackupBesideIt) {
    const fs::path real = home / "real" / "proj.apv";
    fs::create_directories(real.parent_path());
    ASSERT_TRUE(await(ProjectStore::saveTo(real, oneClip())));
    const std::string before = readFile(real);
    const fs::path link = home / "lnk.apv";
    // The target is relative, so it is resolved from the folder of the link and not from the
    // current folder.
    fs::create_symlink("real/proj.apv", link);

    ASSERT_TRUE(await(ProjectStore::saveTo(link, fullSnapshot())));
    await(ProjectStore::save(fullSnapshot(), link));
    // Renaming a finished file over the link's own name would have turned the link into a plain
    // file and left the real project old.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(await(ProjectStore::loadFrom(real))->toJson(), fullSnapshot().toJson());
    EXPECT_NE(readFile(real), before);
    EXPECT_EQ(readFile(home / "real" / "proj.apv~"), readFile(recovery()));
    // Looks at the directory entry itself, so even a link pointing nowhere would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "lnk.apv~")));
    EXPECT_EQ(ProjectStore::backupPathFor(link), home / "real" / "proj.apv~");
    await(ProjectStore::clearBackup(link));
    EXPECT_FALSE(fs::exists(home / "real" / "proj.apv~"));
    EXPECT_TRUE(fs::exists(real));
}

TEST_F(Project, ASpecialFileWhereACopyStandsIsSetAsideAndTheCopyWritten) {
    using enum talvo::project::ProjectLoadError;
    fs::create_directories(dataDir());
    // A FIFO would hold a reader until a writer came; a folder is no document either.
    ASSERT_EQ(::mkfifo(recovery().c_str(), 0600), 0);
    // Loading reports the FIFO and moves it to the ".unreadable" name in the same step, which
    // leaves the usual name free for the save below.
    EXPECT_EQ(await(ProjectStore::load()).error(), unreadable);
    EXPECT_EQ(fs::status(recovery().string() + ".unreadable").type(), fs::file_type::fifo);
    await(ProjectStore::save(oneClip()));
    EXPECT_EQ(await(ProjectStore::load())->toJson(), oneClip().toJson());

    const fs::path fifo = home / "fifo.apv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(await(ProjectStore::loadFrom(fifo)).error(), unreadable);
    fs::create_directories(home / "folder.apv");
    EXPECT_EQ(await(ProjectStore::loadFrom(home / "folder.apv")).error(), unreadable);

    // Saved over without a load first: still set aside, not written through.
    fs::remove(recovery());
    fs::remove(recovery().string() + ".unreadable");
    const fs::path other = dataHome / "other";
    // A different data folder gives the store a recovery name that it has not loaded from. The
    // path is captured by value because the function is kept beyond this block.
    talvo::project::AppDataDir::supportRoot = [other] { return other; };
    fs::create_directories(other / "talvo");
    ASSERT_EQ(::mkfifo((other / "talvo" / "autosave.json").c_str(), 0600), 0);
    await(ProjectStore::save(oneClip()));
    EXPECT_EQ(fs::status(other / "talvo" / "autosave.json.unreadable").type(), fs::file_type::fifo);
    EXPECT_EQ(await(ProjectStore::load())->toJson(), oneClip().toJson());
}

TEST_F(Project, ANewerRecoveryCopyIsSetAsideNotOverwritten) {
    const std::string newer = R"({"version":2,"settings":{},"future":true})";
    writeFile(recovery(), newer);
    // An earlier file set aside does not block the name: the newer document takes its place.
    writeFile(recovery().string() + ".unreadable", "older");
    // Saving without a load first still keeps it.
    await(ProjectStore::save(oneClip()));
    EXPECT_EQ(readFile(recovery().string() + ".unreadable"), newer);
    EXPECT_TRUE(await(ProjectStore::load()));

    // A broken copy found by load goes aside before the next (empty) save deletes anything.
    fs::remove(recovery().string() + ".unreadable");
    const fs::path other = dataHome / "other";
    talvo::project::AppDataDir::supportRoot = [other] { return other; };
    const fs::path broken = other / "talvo" / "autosave.json";
    writeFile(broken, "{\"settings\":");
    EXPECT_FALSE(await(ProjectStore::load()));
    // An empty save deletes the recovery copy, so the broken text survives only because the load
    // before it had already renamed the file.
    await(ProjectStore::save(ProjectSnapshot{}));
    EXPECT_EQ(readFile(broken.string() + ".unreadable"), "{\"settings\":");
}

// A document and the exact bytes its active path must have after reading.
struct Row {
    std::string doc;
    std::string path;
};

TEST_F(Project, FileNamesOfAnyBytesComeBackUnchanged) {
    // Linux names are bytes: Latin-1, a lone continuation byte, a control byte and a "%" that
    // looks like an escape, beside a name that is UTF-8 already.
    const std::string names[] = {"/m/caf\xE9 take.mov", "/m/\x80%41\x01\xFF.mp4", "/p/\xE9t\xE9.apv",
                                 "/m/\xC3\xA9t\xC3\xA9 100%.mov"};
    // The odd names are spread over clips, title pictures, bin items, angles, transcripts,
    // transcript cuts and the active path, so each of these readers and writers has to keep bytes
    // that are not UTF-8.
    auto s = fullSnapshot();
    tl::TimelineClip clip = *s.clips->front();
    clip.path = names[0];
    tl::TitleSpec title;
    tl::TitleItem picture;
    picture.imagePath = names[1];
    title.items = {picture};
    clip.title = title;
    s.clips = tl::makeList<tl::TimelineClip>({std::make_shared<const tl::TimelineClip>(clip)});
    MediaItem item = s.assets->front();
    item.path = names[1];
    item.thumbnailPath = names[3];
    s.assets = std::make_shared<const std::vector<MediaItem>>(std::vector{item});
    s.multicam.angles[0].path = names[0];
    MediaTranscript t = *s.transcripts->front();
    t.path = names[1];
    s.transcripts = std::make_shared<const std::vector<MediaTranscriptPtr>>(
        std::vector<MediaTranscriptPtr>{std::make_shared<const MediaTranscript>(t)});
    TranscriptEdit e = *s.transcriptEdits->front();
    e.sourcePath = names[0];
    // The removed clips inside a cut carry paths too, and these go through the same reading and
    // writing as the clips on the timeline.
    e.removed = {clip};
    s.transcriptEdits = tl::makeList<TranscriptEdit>({std::make_shared<const TranscriptEdit>(e)});
    s.activePath = names[2];

    const fs::path file = home / "bytes.apv";
    ASSERT_TRUE(await(ProjectStore::saveTo(file, s)));
    auto loaded = await(ProjectStore::loadFrom(file));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->clips->front()->path, names[0]);
    EXPECT_EQ(loaded->clips->front()->title->items.at(0).imagePath, names[1]);
    EXPECT_EQ(loaded->assets->front().path, names[1]);
    EXPECT_EQ(loaded->assets->front().thumbnailPath, names[3]);
    EXPECT_EQ(loaded->multicam.angles[0].path, names[0]);
    EXPECT_EQ(loaded->transcripts->front()->path, names[1]);
    EXPECT_EQ(loaded->transcriptEdits->front()->sourcePath, names[0]);
    EXPECT_EQ(loaded->transcriptEdits->front()->removed.at(0).path, names[0]);
    EXPECT_EQ(loaded->activePath, names[2]);
    EXPECT_EQ(loaded->toJson(), s.toJson());
    // A readable form stays under the old key, each broken byte as U+FFFD; a UTF-8 name is
    // written once, as before.
    const std::string text = readFile(file);
    EXPECT_NE(text.find("\"activePath\":\"/p/\xEF\xBF\xBDt\xEF\xBF\xBD.apv\""), std::string::npos) << text;
    // The exact form writes a byte that is not UTF-8 as a percent sign and two hex digits, so E9
    // becomes %E9. On reading, this form wins over the readable text.
    EXPECT_NE(text.find(R"("activePathBytes":"/p/%E9t%E9.apv")"), std::string::npos) << text;
    EXPECT_EQ(text.find("thumbnailPathBytes"), std::string::npos);

    // An older document, or one whose exact form is broken, reads its text as it stands.
    const Row rows[] = {
        {R"({"settings":{},"activePath":"/p/\ufffd.apv"})", "/p/\xEF\xBF\xBD.apv"},
        {R"({"settings":{},"activePath":"/p/a.apv","activePathBytes":"/p/%E"})", "/p/a.apv"},
        {R"({"settings":{},"activePath":"/p/a.apv","activePathBytes":"/p/%G1"})", "/p/a.apv"},
        {R"({"settings":{},"activePath":"/p/a.apv","activePathBytes":7})", "/p/a.apv"},
        {R"({"settings":{},"activePath":"/p/a.apv","activePathBytes":"/p/%00%e9"})", std::string("/p/\0\xE9", 5)},
    };
    // An escape cut short as in "%E", one with a letter that is no hex digit, or a value that is
    // not text makes the reader fall back to the plain key. Small hex digits and a zero byte are
    // accepted, and the expected string for that row needs its length of 5 because it would
    // otherwise end at the zero.
    for (const auto& r : rows) EXPECT_EQ(ProjectSnapshot::fromJson(json::parse(r.doc)).activePath, r.path) << r.doc;
}

TEST_F(Project, BadFilesSayWhyAndStayAsTheyWere) {
    using enum talvo::project::ProjectLoadError;
    struct Row {
        const char* name;
        std::string bytes;
        talvo::project::ProjectLoadError error;
    };
    // The brackets balance, so this is proper JSON, and only its depth of more than 70 levels gets
    // it refused.
    std::string deep = R"({"settings":{},"guides":)" + std::string(70, '[') + std::string(70, ']') + "}";
    // The version decides before the rest is looked at, so the rows with version 2 and 1e30 count
    // as newer although the second has no settings. The value 1e30 fits no integer type and must
    // still come out as newer, not as damaged.
    const Row rows[] = {
        {"invalid UTF-8", "{\"settings\":{\"name\":\"\xff\xfe\"}}", damaged},
        {"deep nesting", deep, damaged},
        {"not an object", "[1,2]", damaged},
        {"trailing junk", R"({"settings":{}} x)", damaged},
        {"no settings", R"({"version":1})", damaged},
        {"cut short", R"({"settings":{"name":"a)", damaged},
        {"newer version", R"({"version":2,"settings":{}})", newerVersion},
        {"far newer version", R"({"version":1e30})", newerVersion},
        {"empty", "", damaged},
    };
    for (const auto& r : rows) {
        const fs::path file = home / "bad.apv";
        writeFile(file, r.bytes);
        auto loaded = await(ProjectStore::loadFrom(file));
        ASSERT_FALSE(loaded) << r.name;
        EXPECT_EQ(loaded.error(), r.error) << r.name;
        // Loading a project file only reports: it does not rename, repair or shorten what the user
        // picked.
        EXPECT_EQ(readFile(file), r.bytes) << r.name;
    }
    // Over the size limit: a sparse file is refused without being parsed.
    const fs::path big = home / "big.apv";
    writeFile(big, R"({"settings":{}})");
    // The file grows with zeros to one byte over the limit and takes hardly any disk space. Had it
    // been parsed, the zeros after the document would have made it damaged instead of unreadable.
    fs::resize_file(big, kMaxProjectBytes + 1);
    EXPECT_EQ(await(ProjectStore::loadFrom(big)).error(), unreadable);
    EXPECT_EQ(fs::file_size(big), kMaxProjectBytes + 1);
    EXPECT_EQ(await(ProjectStore::loadFrom(home / "none.apv")).error(), missing);
    EXPECT_EQ(await(ProjectStore::loadFrom(home)).error(), unreadable);
    // The superuser may read a file whatever its permissions, so this part would fail when the
    // tests run as root.
    if (::geteuid() != 0) {
        const fs::path locked = home / "locked.apv";
        writeFile(locked, R"({"settings":{}})");
        fs::permissions(locked, fs::perms::none);
        EXPECT_EQ(await(ProjectStore::loadFrom(locked)).error(), unreadable);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(readFile(locked), R"({"settings":{}})");
    }
    // The recovery copy says the same, and is only set aside, never lost.
    writeFile(recovery(), R"({"version":3,"settings":{}})");
    EXPECT_EQ(await(ProjectStore::load()).error(), newerVersion);
    EXPECT_EQ(readFile(recovery().string() + ".unreadable"), R"({"version":3,"settings":{}})");
    // The first load has renamed the copy, so the second finds nothing and says missing instead of
    // repeating the error.
    EXPECT_EQ(await(ProjectStore::load()).error(), missing);
}

// The writer's sequence number, from the snapshot's name.
long sequenceOf(const ProjectSnapshot& s) { return std::stol(s.settings.name.substr(4)); }

// Kills the writer at arbitrary moments and checks that the copy on disk is a whole one and at
// most one save ahead of what the writer had reported.
TEST_F(Project, TheRecoveryCopySurvivesAKilledWriter) {
    // A fixed seed gives the same row of delays in each run, though the moment the kill lands
    // still depends on the machine.
    std::mt19937 random(38);
    for (int round = 0; round < 30; ++round) {
        // Each round has a data folder of its own.
        const fs::path data = root / ("round" + std::to_string(round));
        fs::create_directories(data);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child only rewires its output and becomes the writer. If that fails, it leaves
        // through _exit, so it does not run the exit handlers or flush the buffers it inherited
        // from the test.
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl(TALVO_AUTOSAVE_WRITER, TALVO_AUTOSAVE_WRITER, "50", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // Kill it between writes or in the middle of one: anywhere in its first few saves.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::string reported;
        char buf[4096];
        // What the writer printed before its death is still in the pipe. The loop ends because the
        // last write end is closed: the parent closed its own above, and the child is gone.
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) reported.append(buf, static_cast<std::size_t>(n));
        ::close(out[0]);
        long last = -1;
        for (std::size_t at = 0; at < reported.size();) {
            auto nl = reported.find('\n', at);
            // A last line without its line break may have been cut by the kill, so it is not
            // counted. From "3", a break and "4", the last reported save is 3.
            if (nl == std::string::npos) break;
            last = std::stol(reported.substr(at, nl - at));
            at = nl + 1;
        }
        auto loaded = await(ProjectStore::load());
        // Nothing was reported, so there may be no copy at all. If there is one, it can only be
        // from save 0, finished just before its report.
        if (last < 0) {
            if (loaded) {
                EXPECT_EQ(sequenceOf(*loaded), 0) << "round " << round;
            }
        } else {
            ASSERT_TRUE(loaded) << "round " << round << " lost the copy of save " << last;
            const long got = sequenceOf(*loaded);
            // The report follows the save, so a kill between the two leaves a copy one ahead of
            // the last number read.
            EXPECT_TRUE(got == last || got == last + 1) << "round " << round << ": " << got << " after " << last;
            // The number of assets grows with each save, 8600 for save 3, so a copy mixed from two
            // saves or missing its end would show here.
            EXPECT_EQ(loaded->assets->size(), 8000u + 200u * static_cast<std::size_t>(got));
        }
    }
}

// A session of its own: the autosave writer in another process, its output read line by line.
struct WriterProcess {
    pid_t pid = -1;
    int out = -1;
    std::string pending;
    // If the pipe cannot be made, both numbers stay at -1; line() then answers nothing and kill()
    // does nothing.
    explicit WriterProcess(std::vector<std::string> args) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], 1);
            ::close(pipeFds[0]);
            // execv wants pointers that are not const. Those to the arguments point into the
            // vector this constructor owns, which stays in place until the new program takes over.
            std::vector<char*> argv{const_cast<char*>(TALVO_AUTOSAVE_WRITER)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(TALVO_AUTOSAVE_WRITER, argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // Only the read end is kept. With the write end closed in this process, the end of the
        // child shows up as the end of the output.
        out = pipeFds[0];
    }
    // The next line it prints (none when it ends first).
    std::optional<std::string> line() {
        char buf[256];
        for (;;) {
            if (auto nl = pending.find('\n'); nl != std::string::npos) {
                std::string l = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return l;
            }
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            pending.append(buf, static_cast<std::size_t>(n));
        }
    }
    void kill() {
        // Needed for more than tidiness: a signal sent to process -1 goes to every process this
        // user may signal. Setting the number back to -1 below also lets the destructor call this
        // again after an explicit kill.
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~WriterProcess() {
        kill();
        if (out >= 0) ::close(out);
    }
};

TEST_F(Project, SessionsSideBySideKeepCopiesOfTheirOwnAndBothComeBackAfterAKill) {
    // Saves 0..4 of each, then it waits for its kill: nothing is left half written.
    WriterProcess a({"10", "5", "alpha"});
    // Waiting for all five lines means that the first session already holds autosave.json when the
    // second starts, so the second has to take autosave-2.json.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(a.line());
    WriterProcess b({"10", "5", "beta"});
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(b.line());
    a.kill();
    b.kill();
    EXPECT_TRUE(fs::is_regular_file(dataDir() / "autosave.json"));
    EXPECT_TRUE(fs::is_regular_file(dataDir() / "autosave-2.json"));

    // Two sessions start again: each restores one copy, neither restores one the other holds.
    WriterProcess c({"restore"});
    // The line is read before the next process starts, so this session has chosen and locked its
    // copy by then.
    const auto first = c.line();
    WriterProcess d({"restore"});
    const auto second = d.line();
    ASSERT_TRUE(first && second);
    // A set, because what counts is that both copies come back once each, not which session got
    // which.
    const std::set<std::string> restored{*first, *second};
    EXPECT_EQ(restored, (std::set<std::string>{"alpha 4\tautosave.json", "beta 4\tautosave-2.json"}))
        << *first << " / " << *second;
    // A third finds both held and takes a fresh copy.
    WriterProcess e({"restore"});
    EXPECT_EQ(e.line(), "none\tautosave-3.json");

    // One session at a time restores each copy left, one start after the other.
    c.kill();
    d.kill();
    e.kill();
    WriterProcess f({"restore"});
    EXPECT_EQ(f.line(), "alpha 4\tautosave.json");
    // The session before is still running and holds the first copy, so this one moves on to the
    // second.
    WriterProcess g({"restore"});
    EXPECT_EQ(g.line(), "beta 4\tautosave-2.json");
}

TEST_F(Project, LeftoverTemporaryCopiesGoAtStartUnlessASessionHoldsThem) {
    fs::create_directories(dataDir());
    const fs::path mine = dataDir() / "autosave.json.tmp", other = dataDir() / "autosave-2.json.tmp";
    writeFile(dataDir() / "autosave-2.json", oneClip().toJson().dump());
    writeFile(mine, std::string(1000, 'x'));
    writeFile(other, std::string(1000, 'y'));
    // A live writer holds its temporary file.
    const fs::path live = dataDir() / "autosave-3.json.tmp";
    writeFile(dataDir() / "autosave-3.json", oneClip().toJson().dump());
    writeFile(live, "being written");
    // Opening for reading is enough for flock. Such a lock belongs to this one opening of the
    // file, so it stands in the way of the store even though both are in the same process.
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // Asking for the file name is what chooses the copy and clears the leftovers. An existing copy
    // is preferred to an unused name, so autosave-2.json is taken although autosave.json is free:
    // only a temporary file stood there.
    EXPECT_EQ(ProjectStore::recoveryFile(), dataDir() / "autosave-2.json");
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(readFile(live), "being written");
    ::close(held);
    EXPECT_EQ(await(ProjectStore::load())->toJson(), oneClip().toJson());
}

TEST_F(Project, LeftoverTemporaryProjectFilesGoUnlessASaveHoldsThem) {
    // The three cases are a leftover nobody holds, one under a lock, and one whose project is
    // reached through a link, where the temporary file stands beside the real file.
    const fs::path cut = home / "cut.apv", held = home / "held.apv", real = home / "real" / "linked.apv";
    for (const auto& f : {cut, held, real}) writeFile(f.string() + ".tmp", std::string(4096, 'x'));
    fs::create_symlink("real/linked.apv", home / "link.apv");
    const int lock = ::open((held.string() + ".tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    // A folder of that name is no leftover of this program's.
    fs::create_directories(home / "odd.apv.tmp");
    // The caller passes project paths and the store adds ".tmp" itself. A project without a
    // leftover, such as none.apv, is simply passed over.
    await(ProjectStore::removeLeftoverTemporaries({cut, held, home / "link.apv", home / "odd.apv", home / "none.apv"}));
    EXPECT_FALSE(fs::exists(cut.string() + ".tmp"));
    EXPECT_FALSE(fs::exists(real.string() + ".tmp"));
    EXPECT_TRUE(fs::exists(held.string() + ".tmp"));
    EXPECT_TRUE(fs::is_directory(home / "odd.apv.tmp"));
    ::close(lock);
}

TEST_F(Project, WithoutLocksACopyIsNamedAfterItsProcessAndADeadOnesCopyIsTakenOver) {
    // Makes each attempt to lock fail with "no locks available", as on a file system that does not
    // support them. Process ids then have to tell whose copy is whose.
    ProjectStore::lockSeam = [](int) { return ENOLCK; };
    // A process that has ended, and one that is alive (this one's parent).
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const fs::path left = dataDir() / ("autosave-pid-" + std::to_string(gone) + ".json");
    const fs::path living = dataDir() / ("autosave-pid-" + std::to_string(::getppid()) + ".json");
    writeFile(left, oneClip().toJson().dump());
    writeFile(living, fullSnapshot().toJson().dump());
    // Without locks the file is named after this very process, so two running sessions cannot pick
    // the same name.
    const fs::path own = dataDir() / ("autosave-pid-" + std::to_string(::getpid()) + ".json");
    EXPECT_EQ(ProjectStore::recoveryFile(), own);
    // The dead process's document is now loaded as this session's own, and its old file is gone,
    // so no other session can restore it a second time.
    EXPECT_EQ(await(ProjectStore::load())->toJson(), oneClip().toJson());
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(living));
    await(ProjectStore::save(fullSnapshot()));
    EXPECT_EQ(await(ProjectStore::loadFrom(own))->toJson(), fullSnapshot().toJson());
    // The function is static and would otherwise go on to the tests that follow.
    ProjectStore::lockSeam = nullptr;
}

TEST_F(Project, AFullDataFolderIsToldOnceAndTheOldCopyStaysWhole) {
    await(ProjectStore::save(oneClip()));
    const std::string before = readFile(recovery());
    EXPECT_FALSE(ProjectStore::takeCannotKeep());
    // Each write now fails as on a full disk, without having to fill one.
    pyrane::platform::atomicWriteFault = [](const fs::path&) { return ENOSPC; };
    await(ProjectStore::save(fullSnapshot()));
    await(ProjectStore::save(fullSnapshot()));
    pyrane::platform::atomicWriteFault = nullptr;
    // Two saves have failed, but there is one cause to collect. Taking it also clears it, so the
    // question further down is answered with nothing and the user is told once.
    const auto cause = ProjectStore::takeCannotKeep();
    ASSERT_TRUE(cause);
    EXPECT_EQ(cause->value(), ENOSPC);
    EXPECT_FALSE(ProjectStore::takeCannotKeep());
    EXPECT_EQ(readFile(recovery()), before);
    // The failed writes must not leave a temporary file behind, which would take up space on a
    // disk that is already full.
    EXPECT_FALSE(fs::exists(recovery().string() + ".tmp"));
}

TEST_F(Project, TheSessionGoesIntoItsHoldersAndComesBackAlike) {
    auto full = fullSnapshot();
    full.tracks = tl::defaultTracks();  // a document without tracks opens with the default ones
    Session a;
    EXPECT_TRUE(await(restoreSnapshot(a.holders(), full, RestoreKind::projectFile)));
    // The active path is set in a step of its own after the restore. Without it the document text
    // would lack that key and the comparison would fail.
    a.active.finishLoad(full.activePath);
    EXPECT_EQ(a.document(), full.toJson().dump());
    // Compares the pointers, not the clips: taking a snapshot shares the timeline's list instead
    // of copying it.
    EXPECT_EQ(takeSnapshot(a.holders()).clips, a.timeline.current().clips) << "the holders' lists, shared";

    // Through the recovery copy into a second session: the same document.
    await(ProjectStore::save(takeSnapshot(a.holders())));
    auto loaded = await(ProjectStore::load());
    ASSERT_TRUE(loaded);
    Session b;
    EXPECT_TRUE(await(restoreSnapshot(b.holders(), *loaded, RestoreKind::recoveryCopy)));
    b.active.finishLoad(loaded->activePath);
    EXPECT_EQ(b.document(), a.document());
}

TEST_F(Project, ClipsARestoreCouldNotPlaceAreSavedAfterThePlacedOnesAndTriedAgain) {
    auto engine = std::make_shared<talvo::testing::RecordingEngine>();
    Session a;
    ASSERT_TRUE(await(a.timeline.begin(engine, engine)));
    ProjectSnapshot doc;
    tl::TimelineTrack v1;
    v1.id = "v1";
    v1.label = "V1";
    doc.tracks = tl::makeList<tl::TimelineTrack>({std::make_shared<const tl::TimelineTrack>(v1)});
    // Each clip lasts 2 s and the starts are 0, 2 and 4, so the clips lie end to end and the
    // offline one belongs in the middle.
    auto clip = [](std::string id, double start, std::string path) {
        tl::TimelineClip c;
        c.id = std::move(id);
        c.trackId = "v1";
        c.start = start;
        c.duration = 2;
        c.path = std::move(path);
        return std::make_shared<const tl::TimelineClip>(c);
    };
    // The relative path gets no media root: that clip stays offline.
    doc.clips = tl::makeList<tl::TimelineClip>({clip("c1", 0, "/m/a.mp4"), clip("c2", 2, "b.mp4"), clip("c3", 4, "/m/c.mp4")});
    // The restore still succeeds when a clip cannot be placed. That clip moves to the offline list
    // and is not dropped.
    EXPECT_TRUE(await(restoreSnapshot(a.holders(), doc, RestoreKind::projectFile)));
    ASSERT_EQ(a.timeline.current().clips->size(), 2u);
    ASSERT_EQ(a.timeline.current().offlineClips->size(), 1u);

    const auto saved = takeSnapshot(a.holders());
    std::vector<std::string> paths;
    for (const auto& c : *saved.clips) paths.push_back(c->path.value_or(""));
    // By start time c2 would be second, but the saved list puts the placed clips first and the
    // offline ones behind them.
    EXPECT_EQ(paths, (std::vector<std::string>{"/m/a.mp4", "/m/c.mp4", "b.mp4"}));
    EXPECT_EQ((*saved.clips)[2]->id, "c2");
    EXPECT_EQ(saved.toJson()["clips"].size(), 3u);

    // Read back and restored again, the offline clip is tried again and kept again.
    const auto reread = ProjectSnapshot::fromJson(saved.toJson());
    EXPECT_TRUE(await(restoreSnapshot(a.holders(), reread, RestoreKind::projectFile)));
    // Still one and not two: a restore replaces the offline list of the same session and does not
    // add to it.
    ASSERT_EQ(a.timeline.current().offlineClips->size(), 1u);
    EXPECT_EQ(takeSnapshot(a.holders()).clips->size(), 3u);
}

TEST_F(Project, TheRecoveryCopyKeepsMulticamAndTranscriptsItDoesNotHoldAndAFileReplacesThem) {
    // Gives a session one angle, one transcript and one timeline segment, so that it shows whether
    // a restore keeps or empties them.
    auto fill = [](Session& s) {
        s.multicam.addAngle({"/m/cam.mp4", "Cam", 30, true});
        s.transcripts.put(std::make_shared<const MediaTranscript>(MediaTranscript{.path = "/m/cam.mp4"}));
        s.timelineTranscript.setSegments({TranscriptSegment{.start = 0, .end = 1, .text = "x"}});
    };
    auto bare = oneClip();  // no angles, no transcripts
    bare.settings = bare.settings.copyWith({.name = "Bare"});

    Session recovered;
    fill(recovered);
    // With a recovery copy, lists that the document does not hold leave the session's own in
    // place. The name still changes, which shows that the restore did take place.
    EXPECT_TRUE(await(restoreSnapshot(recovered.holders(), bare, RestoreKind::recoveryCopy)));
    EXPECT_EQ(recovered.project.state().name, "Bare");
    EXPECT_EQ(recovered.multicam.state().angles.size(), 1u);
    EXPECT_EQ(recovered.transcripts.state()->size(), 1u);
    EXPECT_EQ(recovered.timelineTranscript.state()->size(), 1u);

    Session opened;
    fill(opened);
    // The same document opened as a project file stands for the whole project, so lists missing
    // from it are emptied.
    EXPECT_TRUE(await(restoreSnapshot(opened.holders(), bare, RestoreKind::projectFile)));
    EXPECT_TRUE(opened.multicam.state().angles.empty());
    EXPECT_TRUE(opened.transcripts.state()->empty());
    EXPECT_TRUE(opened.timelineTranscript.state()->empty());

    // A recovery copy with tracks and guides but no clips and no assets restores nothing.
    ProjectSnapshot empty;
    empty.guides = tl::makeList<tl::Guide>({std::make_shared<const tl::Guide>(tl::Guide{1, "g"})});
    Session untouched;
    const auto before = untouched.timeline.state();
    // False means that nothing was applied: the timeline state and the project name are as they
    // were before the call.
    EXPECT_FALSE(await(restoreSnapshot(untouched.holders(), empty, RestoreKind::recoveryCopy)));
    EXPECT_EQ(untouched.timeline.state(), before);
    EXPECT_EQ(untouched.project.state().name, "Talvo Project");
}

TEST_F(Project, CutsAfterARestoredDocumentTakeFreshIds) {
    auto s = oneClip();
    TranscriptEdit old;
    // Had the numbering begun at 0 again, the eighth new cut would have been given this same id.
    old.id = "tcut_7";
    old.sourcePath = "/m/a.mp4";
    s.transcriptEdits = tl::makeList<TranscriptEdit>({std::make_shared<const TranscriptEdit>(old)});
    Session session;
    await(restoreSnapshot(session.holders(), s, RestoreKind::projectFile));
    // Eight cuts: the ids run on past the restored one, so restoring one never drops another.
    tl::TimelineClip long_;
    long_.id = "c2";
    long_.trackId = "v1";
    // Long enough for all eight cuts of one second each.
    long_.duration = 100;
    session.timeline.commit(tl::makeList<tl::TimelineClip>({std::make_shared<const tl::TimelineClip>(long_)}));
    for (int i = 0; i < 8; ++i) session.timeline.cutTranscriptRange({{"/m/a.mp4", 0, 1, "w", 1, 2}});
    std::set<std::string> ids;
    for (const auto& e : *session.timeline.current().transcriptEdits) ids.insert(e->id);
    // One restored id and eight new ones. The set holds a repeated id only once, so a clash would
    // give fewer than nine.
    EXPECT_EQ(ids.size(), 9u);
}

}  // namespace
