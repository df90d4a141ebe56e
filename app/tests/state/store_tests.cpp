/*
 * Checks how small pieces of application state reach disk and come back: recent and pinned
 * projects, thumbnails, the clipboard, export and effect presets, and the render queue. A typical
 * test starts a store operation, drives the fixture's loop until its task is done, then compares
 * the loaded value or the raw bytes in the data folder with what was expected. The stores share
 * that folder through AppDataDir, so many tests plant a file by hand and see how the next load or
 * save treats it. Several start operations back to back without waiting, because changes to one
 * file must take effect in call order.
 */
#include <sys/stat.h>

#include "service/project/app_data_dir.hpp"
#include "service/project/render_queue_store.hpp"
#include "service/project/small_stores.hpp"
#include "state_fixture.hpp"

using namespace talvo::project;
using talvo::testing::readFile;
using talvo::testing::StateTest;
using talvo::testing::writeFile;

namespace {

using Stores = StateTest;

// Every field but the id is fixed, so clips built here differ just by name and a loaded clip can
// be compared whole with the saved one.
TimelineClip clipNamed(std::string id) {
    TimelineClip c;
    c.id = std::move(id);
    c.trackId = "v1";
    c.start = 1;
    c.duration = 2;
    return c;
}

}  // namespace

// The fixture creates the data home but not the application's folder inside it, so the first
// lookup has to make the missing levels. Asking for a file makes no file, it just answers the
// path.
TEST_F(Stores, DataFolderIsMadeOnDemandAndNamedSubFoldersToo) {
    EXPECT_FALSE(fs::exists(dataDir()));
    EXPECT_EQ(await(AppDataDir::dir()), dataDir());
    EXPECT_TRUE(fs::is_directory(dataDir()));
    // A second lookup finds the folder already there, which must count as success and give the
    // same path.
    EXPECT_EQ(await(AppDataDir::dir()), dataDir());
    EXPECT_EQ(await(AppDataDir::dir("reports")), dataDir() / "reports");
    EXPECT_TRUE(fs::is_directory(dataDir() / "reports"));
    EXPECT_EQ(await(AppDataDir::file("a.json")), dataDir() / "a.json");
    EXPECT_FALSE(fs::exists(dataDir() / "a.json"));

    // An empty root leaves no place to build the folder in. The task has already failed when the
    // call returns, with no turn of the loop. The fixture's teardown puts the normal lookup back.
    AppDataDir::supportRoot = [] { return fs::path(); };
    auto none = AppDataDir::dir();
    EXPECT_TRUE(none.failed());
    none.error();
}

// The target must keep its 0600 mode across a replacement, although the new content first goes to
// a neighbouring ".tmp" file that must be gone afterwards.
TEST_F(Stores, AtomicWriteReplacesKeepsPermissionsAndFailsCleanlyIntoAMissingFolder) {
    auto target = await(AppDataDir::file("x.json"));
    await(AppDataDir::writeAtomic(target, "first"));
    ::chmod(target.c_str(), 0600);
    await(AppDataDir::writeAtomic(target, "żółw"));
    EXPECT_EQ(readFile(target), "żółw");
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Two folder levels are absent here. The write must fail and leave them absent, since making
    // folders is the job of the lookup, not of the write.
    auto missing = dataDir() / "no" / "such" / "f.json";
    auto write = AppDataDir::writeAtomicBytes(missing, "bytes");
    // The loop is driven by hand because the fixture's await would ask the failed task for its
    // result.
    ASSERT_TRUE(loop.runUntil([&] { return write.done(); }));
    EXPECT_TRUE(write.failed());
    write.error();
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST_F(Stores, WritesOfOneTargetRunInOrderAndTheLatestWins) {
    auto target = await(AppDataDir::file("clipboard.json"));
    std::vector<pyrane::core::Task<>> writes;
    // Lengths shrink from 20000 bytes of 'a' to 1000 bytes of 't' ('a' + 19). A write that
    // finished late, or a longer text left under a shorter one, would therefore show in the final
    // comparison.
    for (int i = 0; i < 20; ++i) writes.push_back(AppDataDir::writeAtomic(target, std::string(1000 * (20 - i), 'a' + i)));
    ASSERT_TRUE(loop.runUntil([&] { return std::all_of(writes.begin(), writes.end(), [](auto& w) { return w.done(); }); }));
    for (auto& w : writes) EXPECT_FALSE(w.failed());
    EXPECT_EQ(readFile(target), std::string(1000, 'a' + 19));
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));

    std::vector<TimelineClip> last{clipNamed("last")};
    auto first = ClipboardStore::save({clipNamed("first"), clipNamed("second")});
    auto second = ClipboardStore::save(last);
    // Waiting for the second save alone is enough: saves of one file run in order, so the first
    // must be done by then.
    await(second);
    EXPECT_TRUE(first.done());
    EXPECT_EQ(await(ClipboardStore::load()), last);
}

// Nine projects are added to a list that holds eight, so p0 falls off the end, p8 stands first and
// p1 last. Adding p4 again moves it to the front and leaves the length at eight.
TEST_F(Stores, RecentListKeepsEightMovesRepeatsFirstAndPrunesVanishedFiles) {
    std::vector<std::string> paths;
    for (int i = 0; i < 9; ++i) paths.push_back(existing("p" + std::to_string(i) + ".apv"));
    for (const auto& p : paths) await(RecentProjectsStore::add(p));
    auto recent = await(RecentProjectsStore::load());
    ASSERT_EQ(recent.size(), 8u);
    EXPECT_EQ(recent.front(), paths[8]);
    EXPECT_EQ(recent.back(), paths[1]);
    await(RecentProjectsStore::add(paths[4]));
    recent = await(RecentProjectsStore::load());
    EXPECT_EQ(recent.size(), 8u);
    EXPECT_EQ(recent.front(), paths[4]);
    EXPECT_EQ(std::count(recent.begin(), recent.end(), paths[4]), 1);

    // A deleted project is not shown, and the next change drops it from the file.
    fs::remove(paths[7]);
    recent = await(RecentProjectsStore::load());
    EXPECT_EQ(std::count(recent.begin(), recent.end(), paths[7]), 0);
    // Loading filters its answer without touching the file, so the vanished p7 is still in the
    // text until the next add writes the pruned list.
    EXPECT_NE(readFile(dataDir() / kRecentFile).find("p7.apv"), std::string::npos);
    await(RecentProjectsStore::add(paths[0]));
    EXPECT_EQ(readFile(dataDir() / kRecentFile).find("p7.apv"), std::string::npos);
    await(RecentProjectsStore::remove(paths[0]));
    recent = await(RecentProjectsStore::load());
    EXPECT_EQ(std::count(recent.begin(), recent.end(), paths[0]), 0);
    // The file stays a bare array, and is replaced whole rather than rewritten in place.
    EXPECT_EQ(readFile(dataDir() / kRecentFile).front(), '[');
    // Rewriting in place would keep the inode number. A new file renamed over the old one has
    // another, because both exist at the same moment before the rename.
    struct stat before {}, after {};
    ASSERT_EQ(::stat((dataDir() / kRecentFile).c_str(), &before), 0);
    await(RecentProjectsStore::add(paths[1]));
    ASSERT_EQ(::stat((dataDir() / kRecentFile).c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_FALSE(fs::exists(dataDir() / (std::string(kRecentFile) + ".tmp")));

    // Elements that are not paths are skipped one by one, so 42 and null do not cost the valid
    // entry beside them. That entry survives pruning because p2 is still on disk.
    writeFile(dataDir() / kRecentFile, "[42, \"" + paths[2] + "\", null]");
    EXPECT_EQ(await(RecentProjectsStore::load()), Paths{paths[2]});
}

// File names on Linux are bytes and need not be UTF-8, while JSON text must be. The lone E9 byte
// makes two of these names invalid, and they must still load back byte for byte.
TEST_F(Stores, ProjectNamesOfAnyBytesStayInTheLists) {
    const auto latin = existing("caf\xE9.apv"), plain = existing("plain.apv"), mixed = existing("\xC3\xA9t\xE9 50%.apv");
    for (const auto& p : {latin, plain, mixed}) await(RecentProjectsStore::add(p));
    EXPECT_EQ(await(RecentProjectsStore::load()), (Paths{mixed, plain, latin}));
    await(RecentProjectsStore::togglePin(latin));
    EXPECT_EQ(await(RecentProjectsStore::loadPinned()), Paths{latin});
    // The file stays a bare array and UTF-8: texts for the names that are, objects for the rest.
    const std::string text = readFile(dataDir() / kRecentFile);
    EXPECT_EQ(text.front(), '[');
    EXPECT_NE(text.find("\"" + plain + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("caf%E9.apv\"}"), std::string::npos) << text;
    // One invalid byte switches the whole name to escapes, so even the valid pair C3 A9 is written
    // as %C3%A9. The percent sign in "50%" is escaped as well, otherwise decoding could not tell
    // it from the start of an escape.
    EXPECT_NE(text.find("%C3%A9t%E9 50%2"), std::string::npos) << text;
}

// Each change reads the list, edits it and writes it back. If two overlapped, the later write
// would be based on the old list and lose the earlier change, so both a and b must be present at
// the end.
TEST_F(Stores, QuickChangesOfOneListKeepEveryChange) {
    auto a = existing("a.apv"), b = existing("b.apv"), c = existing("c.apv");
    auto first = RecentProjectsStore::add(a);
    auto second = RecentProjectsStore::add(b);
    await(second);
    EXPECT_TRUE(first.done());
    EXPECT_EQ(await(RecentProjectsStore::load()), (Paths{b, a}));

    auto p1 = RecentProjectsStore::togglePin(a);
    auto p2 = RecentProjectsStore::togglePin(c);
    auto p3 = RecentProjectsStore::togglePin(b);
    // Pins go to the front, so toggling a, c, b gives {a}, then {c, a}, then {b, c, a}. Each task
    // answers the list as it stood after its own change, which is why p1 still gives {a}.
    EXPECT_EQ(await(p3), (Paths{b, c, a}));
    EXPECT_EQ(await(p1), Paths{a});
    EXPECT_EQ(await(RecentProjectsStore::togglePin(c)), (Paths{b, a}));
    EXPECT_EQ(await(RecentProjectsStore::loadPinned()), (Paths{b, a}));
}

// These list steps are plain functions without files or tasks, so the test needs no fixture.
// Unpinning removes an entry, a new pin goes first, pinned paths lead the display while the rest
// keep their order, and adding "a" to {a, b, a} removes both old copies before placing one in
// front.
TEST(ListSteps, PinningAndDisplayOrder) {
    EXPECT_EQ(togglePinned({"a", "b"}, "a"), Paths{"b"});
    EXPECT_EQ(togglePinned({"a", "b"}, "c"), (Paths{"c", "a", "b"}));
    EXPECT_EQ(orderForDisplay({"B"}, {"A", "B", "C"}), (Paths{"B", "A", "C"}));
    EXPECT_EQ(addRecent({"a", "b", "a"}, "a"), (Paths{"a", "b"}));
    EXPECT_EQ(keepExisting({"a", "b", "c"}, [](const std::string& p) { return p != "b"; }), (Paths{"a", "c"}));
    // Known digest of "abc".
    EXPECT_EQ(thumbKeyFor("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// The project path need not exist, as the thumbnail is found by the digest of the path text alone.
// Saving empty bytes must leave the lookup without an answer, not with an empty file.
TEST_F(Stores, ThumbnailsLiveUnderTheirPathsDigestAndEmptyPicturesAreNotStored) {
    const std::string project = "/home/u/films/trip.apv";
    EXPECT_EQ(await(RecentProjectsStore::findThumb(project)), std::nullopt);
    await(RecentProjectsStore::saveThumb(project, ""));
    EXPECT_EQ(await(RecentProjectsStore::findThumb(project)), std::nullopt);
    await(RecentProjectsStore::saveThumb(project, "\x89PNG bytes"));
    auto found = await(RecentProjectsStore::findThumb(project));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, dataDir() / "thumbs" / (thumbKeyFor(project) + ".png"));
    EXPECT_EQ(readFile(*found), "\x89PNG bytes");
}

// An empty clipboard is stored as "[]", unlike the wrapped lists, whose file is deleted when they
// become empty. Equal clips are not merged: two copies encode and decode as two.
TEST_F(Stores, ClipboardWritesAnEmptyArrayAndSkipsElementsThatAreNotObjects) {
    await(ClipboardStore::save({}));
    EXPECT_EQ(readFile(dataDir() / kClipboardFile), "[]");
    EXPECT_TRUE(await(ClipboardStore::load()).empty());
    const auto clip = clipNamed("c1");
    writeFile(dataDir() / kClipboardFile, "[7, " + clip.toJson().dump() + "]");
    EXPECT_EQ(await(ClipboardStore::load()), std::vector<TimelineClip>{clip});
    EXPECT_EQ(decodeClipboard(encodeClipboard({clip, clip})).size(), 2u);
}

TEST_F(Stores, WrappedListsDeleteTheirFileWhenEmptyAndReadAllOrNothing) {
    ExportPreset plain{.name = "web"};
    ExportPreset sized{.name = "big", .video = "vp9", .audio = "opus", .container = "webm", .w = 1280, .h = 720, .vb = 4000};
    await(ExportPresetsStore::save({plain, sized}));
    const auto text = readFile(dataDir() / kExportPresetsFile);
    // Searching backwards from position 0 makes this a test of the beginning of the text. The
    // closing brace straight after the container shows that unset sizes and bitrate are left out,
    // while the default codecs are written.
    EXPECT_EQ(text.rfind("{\"version\":1,\"presets\":[{\"name\":\"web\",\"video\":\"h264\",\"audio\":\"aac\",\"container\":\"mp4\"}", 0), 0u);
    EXPECT_EQ(await(ExportPresetsStore::load()), (std::vector<ExportPreset>{plain, sized}));
    await(ExportPresetsStore::save({}));
    EXPECT_FALSE(fs::exists(dataDir() / kExportPresetsFile));

    // One element that is not an object makes the whole list read as empty, in contrast to the
    // clipboard, which skips such elements.
    writeFile(dataDir() / kExportPresetsFile, R"({"version":1,"presets":[{"name":"a"},3]})");
    EXPECT_TRUE(await(ExportPresetsStore::load()).empty());
    // A missing version is accepted, and the fractional width 1.9 is cut to 1 rather than rounded
    // to 2.
    writeFile(dataDir() / kExportPresetsFile, R"({"presets":[{"name":"a","w":1.9}]})");
    auto read = await(ExportPresetsStore::load());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], (ExportPreset{.name = "a", .w = 1}));

    talvo::bloc::editor::EffectChainPreset chain{.name = "warm"};
    await(EffectChainPresetStore::save({chain}));
    EXPECT_EQ(await(EffectChainPresetStore::load()), std::vector{chain});
    await(EffectChainPresetStore::clear());
    EXPECT_FALSE(fs::exists(dataDir() / kEffectChainsFile));
}

// Every store turns a broken file into its empty or absent value, within bounded memory.
TEST_F(Stores, BrokenFilesReadAsEmpty) {
    // Unclosed brackets nested 100000 deep could exhaust the stack of a parser that recurses
    // without a depth limit.
    const std::string deep(100000, '[');
    // This is well-formed JSON with 9 << 20 = 9437184 letters in one string, so its sheer size is
    // what the reader has to cope with.
    const std::string huge = "[\"" + std::string(9u << 20, 'a') + "\"]";
    // The same text goes into all six files, so several rows carry both a "presets" and a "jobs"
    // key to reach the two kinds of wrapped list at once. They cover wrong containers, numbers too
    // large for 32 bits and values of the wrong type.
    const std::string rows[] = {
        "{not json",
        "{\"version\":1}",
        "[{\"name\":1}]",
        R"({"version":1,"presets":{"name":"a"},"jobs":{"id":"job_1"}})",
        R"({"version":1,"presets":[{"name":"a","w":1e300,"fx":{}}],"jobs":[{"id":"job_1","width":99999999999}]})",
        R"({"version":1,"presets":[{"name":"a","w":"wide","fx":"x"}],"jobs":[{"id":7}]})",
        R"([{"id":"c","trackId":"v1","start":"soon","duration":1}])",
        deep,
        huge,
    };
    for (const auto& text : rows) {
        // The trace is cut to 60 characters because the last two rows would flood a failure
        // message.
        SCOPED_TRACE(text.substr(0, 60));
        for (const char* name : {kRecentFile, kPinnedFile, kClipboardFile, kEffectChainsFile, kExportPresetsFile,
                                 kRenderQueueFile})
            writeFile(dataDir() / name, text);
        EXPECT_TRUE(await(RecentProjectsStore::load()).empty());
        EXPECT_TRUE(await(RecentProjectsStore::loadPinned()).empty());
        EXPECT_TRUE(await(ClipboardStore::load()).empty());
        EXPECT_TRUE(await(EffectChainPresetStore::load()).empty());
        EXPECT_TRUE(await(ExportPresetsStore::load()).empty());
        // The queue answers an optional, so a readable file without jobs (an empty list) stays
        // distinct from a file that could not be read (no value).
        auto queue = await(RenderQueueStore::load());
        // {"version": 1} alone is an empty queue; everything else here is none.
        if (text == "{\"version\":1}") EXPECT_EQ(queue, std::vector<RenderQueueEntry>{});
        else EXPECT_EQ(queue, std::nullopt);
    }
}

// A store file this version cannot read whole is kept aside byte for byte before the first write
// over it; the write then holds what was written.
TEST_F(Stores, AnUnreadableStoreFileIsKeptAsideBeforeTheFirstWriteOverIt) {
    // The project has to exist on disk, since the recent list drops paths that have vanished.
    const std::string project = existing("new.apv");
    struct Case {
        const char* file;
        std::string text;  // empty: a folder in the file's place
        std::function<void()> write;
        const char* written;  // a text the new file holds
    };
    const auto addPreset = [&] { await(ExportPresetsStore::save({ExportPreset{.name = "P3"}})); };
    const auto addJob = [&] { await(RenderQueueStore::save({RenderQueueEntry{.id = "job_9", .label = "new job"}})); };
    const auto addRecent = [&] { await(RecentProjectsStore::add(project)); };
    const auto pin = [&] { await(RecentProjectsStore::togglePin(project)); };
    // A file counts as unreadable as soon as saving would lose something: one bad element among
    // good ones, an unfamiliar version number, a different outer shape, cut-off text, or a folder
    // where the file belongs.
    const Case cases[] = {
        {kExportPresetsFile, R"({"version":1,"presets":[{"name":"Mine A"},{"name":"Mine B"},{"name":5}]})", addPreset, "P3"},
        {kExportPresetsFile, R"({"version":2,"presets":[{"name":"Mine A"}]})", addPreset, "P3"},
        {kExportPresetsFile, "", addPreset, "P3"},
        {kRenderQueueFile, R"({"version":1,"jobs":[{"id":"job_1"},{"id":"job_2"},{"label":"no id"}]})", addJob, "job_9"},
        {kRenderQueueFile, "{\"version\":1,\"jobs\":[", addJob, "job_9"},
        {kRecentFile, R"({"recent":["/a.apv"]})", addRecent, "new.apv"},
        {kRecentFile, "[\"/a.apv\"", addRecent, "new.apv"},
        {kPinnedFile, "not json", pin, "new.apv"},
        {kPinnedFile, "", pin, "new.apv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.text);
        const fs::path file = dataDir() / c.file, aside = dataDir() / (std::string(c.file) + ".unreadable");
        // Several cases use the same store file, so leftovers of the previous case go first.
        // Either path can be a folder with content, which a plain remove would refuse.
        fs::remove_all(aside);
        fs::remove_all(file);
        if (c.text.empty()) {
            fs::create_directories(file / "inside");
            writeFile(file / "inside" / "kept.txt", "kept");
        } else {
            writeFile(file, c.text);
        }
        c.write();
        if (c.text.empty()) {
            EXPECT_EQ(readFile(aside / "inside" / "kept.txt"), "kept");
        } else {
            EXPECT_EQ(readFile(aside), c.text);
        }
        ASSERT_TRUE(fs::is_regular_file(file));
        // This check has to come before the second write, because toggling the same pin twice
        // takes the project out of the list again.
        EXPECT_NE(readFile(file).find(c.written), std::string::npos) << readFile(file);
        // A readable file is written over as before, and the one kept aside stays as it is.
        c.write();
        if (!c.text.empty()) {
            EXPECT_EQ(readFile(aside), c.text);
        }
        // The second write met a file the store had just written, so nothing may be set aside
        // again under a doubled suffix.
        EXPECT_FALSE(fs::exists(dataDir() / (std::string(c.file) + ".unreadable.unreadable")));
    }
    // An empty list removes a readable file, and keeps an unreadable one aside.
    writeFile(dataDir() / kRenderQueueFile, "{\"version\":1,\"jobs\":[{}]}");
    // The loop left a kept copy of the queue behind. With it gone, the text found below can come
    // just from this clear, whose job without an id makes the file unreadable.
    fs::remove(dataDir() / (std::string(kRenderQueueFile) + ".unreadable"));
    await(RenderQueueStore::clear());
    EXPECT_FALSE(fs::exists(dataDir() / kRenderQueueFile));
    EXPECT_EQ(readFile(dataDir() / (std::string(kRenderQueueFile) + ".unreadable")), "{\"version\":1,\"jobs\":[{}]}");
}

// Opening a FIFO for reading normally blocks until someone opens it for writing, so a careless
// load would hang here. The FIFO itself is moved aside, not copied, and a regular file takes its
// place.
TEST_F(Stores, AStoreFileThatIsAFifoIsKeptAsideAndOneThatIsALinkIsWrittenThrough) {
    // No store call has run yet to create the folder, and mkfifo does not make missing parents.
    fs::create_directories(dataDir());
    const fs::path presets = dataDir() / kExportPresetsFile, queue = dataDir() / kRenderQueueFile;
    for (const auto& file : {presets, queue}) ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Reading never waits for a writer.
    EXPECT_TRUE(await(ExportPresetsStore::load()).empty());
    EXPECT_FALSE(await(RenderQueueStore::load()));
    await(ExportPresetsStore::save({ExportPreset{.name = "P3"}}));
    await(RenderQueueStore::save({RenderQueueEntry{.id = "job_9"}}));
    for (const auto& file : {presets, queue}) {
        EXPECT_EQ(fs::status(file.string() + ".unreadable").type(), fs::file_type::fifo) << file;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
    }
    EXPECT_EQ(await(ExportPresetsStore::load()).at(0).name, "P3");

    // A data folder whose store is a link to elsewhere keeps the link and fills the file it names.
    const fs::path elsewhere = root / "synced" / "presets.json";
    writeFile(elsewhere, R"({"version":1,"presets":[{"name":"Mine"}]})");
    // Creating a symbolic link fails if the name is taken, so the regular file from the save above
    // has to go first.
    fs::remove(presets);
    fs::create_symlink(elsewhere, presets);
    EXPECT_EQ(await(ExportPresetsStore::load()).at(0).name, "Mine");
    // Renaming a new file onto the link would replace the link itself and leave the linked file
    // stale. The replacement therefore has to happen at the link's destination, where P4 must then
    // appear.
    await(ExportPresetsStore::save({ExportPreset{.name = "Mine"}, ExportPreset{.name = "P4"}}));
    EXPECT_TRUE(fs::is_symlink(presets));
    EXPECT_NE(readFile(elsewhere).find("P4"), std::string::npos);
}
