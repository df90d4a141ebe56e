// The media storage panel without a display: which entries of a real folder are listed and in
// what order, the cap, folders that cannot be listed, and the favourites over a real preferences
// store, a missing one, and listings that answer out of order.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <future>

#include "../../state/state_fixture.hpp"
#include "pyrane/platform/preferences.hpp"
#include "service/platform/app_preferences.hpp"
#include "ui/widget/editor/bin/media_storage_panel_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;

// What follows the last dot decides, in any case: "a.b.opus" counts, while "x.mp4." ends in an
// empty extension and does not. A name that is nothing but an extension, ".mp4", is accepted. In
// "dir.d/a" the dot belongs to the folder, so the name has no extension.
TEST(StorageMedia, NamesByExtensionAndDisplayNames) {
    const struct {
        const char* name;
        bool media;
    } names[] = {
        {"a.mp4", true},  {"A.MOV", true},  {"clip.Mp3", true}, {"x.tiff", true},  {"x.tif", false},
        {"x.mts", false}, {"x.mp4.", false}, {"mp4", false},    {".mp4", true},    {"a.b.opus", true},
        {"", false},      {"a.", false},    {"a.txt", false},   {"dir.d/a", false},
    };
    for (const auto& n : names) EXPECT_EQ(isStorageMedia(n.name), n.media) << n.name;
    // A slash at the end is dropped before the last part is taken, but the root keeps its own.
    EXPECT_EQ(storageDisplayName("/m/clips/"), "clips");
    EXPECT_EQ(storageDisplayName("/m/a.mp4"), "a.mp4");
    EXPECT_EQ(storageDisplayName("/"), "/");
}

class StorageListing : public StateTest {
protected:
    std::string dir(const std::string& name) {
        const auto p = root / name;
        fs::create_directories(p);
        return p.string();
    }
    static std::vector<std::string> names(const std::vector<std::string>& paths) {
        std::vector<std::string> out;
        for (const auto& p : paths) out.push_back(storageDisplayName(p));
        return out;
    }
};

// Plain byte order would put "C.mp4" first, since capitals sort before small letters; the expected
// order is a, b, C, s. Everything else is made to look like media by its name or to lack a known
// extension: a folder, a link to a real file, a dangling link, a pipe and a socket all end in
// ".mp4" and must be left out.
TEST_F(StorageListing, KeepsOnlyRegularMediaFilesSortedWithoutRegardToCase) {
    const std::string d = dir("media");
    for (const char* f : {"C.mp4", "b.MOV", "a.wav", "ends.", "notes.txt", "shot.PNG"}) writeFile(fs::path(d) / f, "x");
    fs::create_directories(fs::path(d) / "sub.mp4");
    fs::create_symlink(fs::path(d) / "a.wav", fs::path(d) / "link.mp4");
    fs::create_symlink(fs::path(d) / "gone.mp4", fs::path(d) / "dangling.mp4");
    // Opening a pipe to read waits for a writer, so a listing that opened its entries would hang
    // here.
    ASSERT_EQ(::mkfifo((fs::path(d) / "pipe.mp4").c_str(), 0600), 0);
    // A socket too: nothing of these is opened.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = (fs::path(d) / "s.mp4").string();
    // The path has to fit into sun_path, 108 bytes on Linux with the closing zero; a longer one is
    // cut, and the socket would appear under another name.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(names(listMedia(d)), (std::vector<std::string>{"a.wav", "b.MOV", "C.mp4", "shot.PNG"}));
    // A folder given with a slash at the end must not yield a double slash in the paths.
    EXPECT_EQ(listMedia(d + "/").front(), d + "/a.wav");
    ::close(sock);
}

// A missing folder, a plain file, a pipe and an unreadable folder must all give an empty list,
// with no exception. The checks in the loop do not end the test, so the folder's mode is put back
// even after one fails, and its contents can be deleted again.
TEST_F(StorageListing, FoldersThatCannotBeListedAnswerNothing) {
    const std::string locked = dir("locked");
    writeFile(fs::path(locked) / "a.mp4", "x");
    ::chmod(locked.c_str(), 0);
    const std::string file = (root / "file.mp4").string();
    writeFile(file, "x");
    const std::string fifo = (root / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const bool rootUser = ::geteuid() == 0;  // root reads a folder of mode 0 anyway
    for (const std::string& folder : {(root / "missing").string(), file, fifo, locked}) {
        SCOPED_TRACE(folder);
        if (folder == locked && rootUser) continue;
        EXPECT_TRUE(listMedia(folder).empty());
    }
    ::chmod(locked.c_str(), 0700);
}

// Of 1500 files 1000 are listed; which ones is left open, only that they come out sorted. The
// plain comparison used for that agrees with one that ignores case, because the names differ only
// in their digits.
TEST_F(StorageListing, StopsAtTheCapAndNamesThatAreNotUtf8AreKeptByTheirBytes) {
    const std::string d = dir("many");
    for (int i = 0; i < 1500; ++i) writeFile(fs::path(d) / ("clip" + std::to_string(i) + ".mp4"), "");
    const auto listed = listMedia(d);
    EXPECT_EQ(listed.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));

    const std::string odd = dir("odd");
    // The byte FF never occurs in UTF-8, so this name cannot be decoded. It has to come back byte
    // for byte, or the path would no longer lead to the file.
    const std::string bytes = "caf\xE9\xFF.mp4";
    writeFile(fs::path(odd) / bytes, "x");
    EXPECT_EQ(listMedia(odd), (std::vector<std::string>{odd + "/" + bytes}));
}

class StorageModel : public StateTest {
protected:
    // Each call with a store opens the same file anew, so a second call stands for a restart of
    // the program. Without one the preferences have nothing to write to.
    std::shared_ptr<platform::AppPreferences> prefs(bool withStore = true) {
        if (!withStore) return std::make_shared<platform::AppPreferences>();
        return std::make_shared<platform::AppPreferences>(
            pyrane::platform::PreferencesStore::open(home / "prefs.json").value());
    }
    // Runs the loop until the listing under way has answered. A failed assertion leaves only this
    // helper, and the calling test goes on.
    void settle(MediaStorageModel& m) {
        ASSERT_TRUE(loop.runUntil([&] { return !m.state().listing; }));
    }
    std::string folderWith(const std::string& name, std::vector<std::string> files) {
        const auto p = root / name;
        fs::create_directories(p);
        for (const auto& f : files) writeFile(p / f, "x");
        return p.string();
    }
};

TEST_F(StorageModel, FavouritesAddSelectRemoveAndSurviveARestart) {
    const std::string a = folderWith("a", {"one.mp4"});
    const std::string b = folderWith("b", {"two.png", "three.wav"});
    {
        // The inner scope ends the first model and its store before the file is opened again
        // below.
        MediaStorageModel m(prefs(), loop);
        m.start();
        EXPECT_FALSE(m.state().selected);  // no favourites: the pick hint
        m.addFolder(a);
        m.addFolder(b);
        m.addFolder(a);  // already a favourite: selected, no second row
        EXPECT_EQ(m.state().favourites, (std::vector<std::string>{a, b}));
        EXPECT_EQ(m.state().selected, a);
        settle(m);
        EXPECT_EQ(m.state().files, (std::vector<std::string>{a + "/one.mp4"}));
    }
    // A new store over the same file: the favourites are back, the first one is listed.
    MediaStorageModel again(prefs(), loop);
    // Checked before start(): the constructor already reads the favourites, and start() then
    // selects the first.
    EXPECT_EQ(again.state().favourites, (std::vector<std::string>{a, b}));
    again.start();
    EXPECT_EQ(again.state().selected, a);
    settle(again);
    // Removing the selected one lists the first remaining; removing the last shows the hint.
    again.removeFolder(a);
    // The selection moves at once, whereas the files are there only after the listing has settled.
    EXPECT_EQ(again.state().selected, b);
    settle(again);
    EXPECT_EQ(again.state().files.size(), 2u);
    again.removeFolder(b);
    EXPECT_FALSE(again.state().selected);
    EXPECT_FALSE(again.state().listing);
    // Read through a newly opened store, so this shows that the removals reached the file.
    EXPECT_TRUE(prefs()->mediaFavorites().empty());
}

// Covers both ways of having no store: preferences without one, and no preferences at all. The
// favourites live in the model alone, so a second model starts empty.
TEST_F(StorageModel, WithoutAPreferencesStoreFavouritesLastForTheSession) {
    const std::string a = folderWith("a", {"one.mp4"});
    MediaStorageModel m(prefs(false), loop);
    m.addFolder(a);
    settle(m);
    EXPECT_EQ(m.state().favourites, (std::vector<std::string>{a}));
    EXPECT_EQ(m.state().files.size(), 1u);
    MediaStorageModel later(prefs(false), loop);
    EXPECT_TRUE(later.state().favourites.empty());
    MediaStorageModel none(nullptr, loop);
    none.addFolder(a);
    EXPECT_EQ(none.state().favourites.size(), 1u);
    settle(none);
}

TEST_F(StorageModel, OnlyTheLatestSelectionsAnswerShows) {
    // The first folder's listing is held until the second has answered.
    std::promise<void> release;
    // A shared future can be copied, which the lambda needs in order to be stored as a
    // std::function.
    auto held = release.get_future().share();
    MediaStorageModel m(nullptr, loop, [held](const std::string& folder) {
        // The listing must run away from the test's thread, since the release comes only after
        // both selections and a wait on this thread would never end.
        if (folder == "/slow") held.wait();
        return std::vector<std::string>{folder + "/x.mp4"};
    });
    int changes = 0;
    m.onChange([&] { ++changes; });
    m.select("/slow");
    m.select("/fast");
    settle(m);
    EXPECT_EQ(m.state().files, (std::vector<std::string>{"/fast/x.mp4"}));
    release.set_value();
    const int before = changes;
    // The condition never holds, so the loop runs for the full 200 ms and gives the late answer
    // time to arrive. It must change neither the files nor the count of change calls.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(m.state().files, (std::vector<std::string>{"/fast/x.mp4"}));
    EXPECT_EQ(changes, before);
}

}  // namespace
}  // namespace talvo::testing
