/*
 * Checks where exports go by default and what may be handed to the desktop's opener program. The
 * tests replace the process-wide functions in PlatformLookups, which read the environment and
 * start programs, and then call the real services on top of them. The folder lookup reads the user
 * directories file first and falls back to the home folder. TearDown puts the real functions back,
 * so each test starts from the same lookups.
 */
#include <stdlib.h>

#include <map>

#include "service/platform/system_opener.hpp"
#include "state_fixture.hpp"

using namespace talvo::platform;
namespace fs = std::filesystem;
using talvo::testing::StateTest;
using talvo::testing::writeFile;

namespace {

struct Platform : StateTest {
    // The replaced functions are static and some capture locals of a test body, so they must not
    // outlive it. A variable that is set but empty stays an empty string here, apart from one that
    // is not set.
    void TearDown() override {
        PlatformLookups::spawn = talvo::platform::detail::spawnDetached;
        PlatformLookups::envOf = [](const std::string& n) -> std::optional<std::string> {
            const char* v = std::getenv(n.c_str());
            return v ? std::optional<std::string>(v) : std::nullopt;
        };
        StateTest::TearDown();
    }
    fs::path userDirs() const { return home / ".config" / "user-dirs.dirs"; }
};

TEST_F(Platform, VideosFolderComesFromTheUserDirectoriesFile) {
    fs::create_directories(home / "Videos");
    fs::create_directories(home / "Films");
    struct Row {
        const char* file;  // nullptr: no file
        fs::path expect;
    };
    // A line counts only with the exact upper-case key and nothing but blanks after the closing
    // quote. A folder that does not exist is passed over and the next line tried, so Gone gives
    // way to Films. With no usable line the answer is the home folder.
    const Row rows[] = {
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", home / "Videos"},
        {"# comment\n   \tXDG_VIDEOS_DIR=\"$HOME/Films\"  \n", home / "Films"},
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\" # mine\n", home},
        {"XDG_VIDEOS_DIR=\"$HOME/Gone\"\nXDG_VIDEOS_DIR=\"$HOME/Films\"\n", home / "Films"},
        {"xdg_videos_dir=\"$HOME/Videos\"\n", home},
        {nullptr, home},
    };
    for (const auto& r : rows) {
        // Removed first, so the row without a file does not see the one written by the row before.
        fs::remove(userDirs());
        if (r.file) writeFile(userDirs(), r.file);
        EXPECT_EQ(await(ExportLocation::videosDir()), r.expect) << (r.file ? r.file : "no file");
    }

    // Junk and a very large file are read only as far as the bound.
    std::string junk(8u << 20, '\0');
    // The pattern runs through the values 0 to 250 and so holds a line break every 251 bytes. Over
    // 8 MiB that gives tens of thousands of short lines, which tries the line limit as well as the
    // byte limit. The valid entry comes after all of it, so finding the home folder shows that
    // reading stopped early.
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919) % 251);
    writeFile(userDirs(), junk + "\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
    EXPECT_EQ(await(ExportLocation::videosDir()), home);
    auto lines = talvo::platform::detail::readLinesBounded(userDirs().string());
    ASSERT_TRUE(lines);
    EXPECT_LE(lines->size(), kUserDirsMaxLines);
    std::size_t bytes = 0;
    for (const auto& l : *lines) bytes += l.size();
    EXPECT_LE(bytes, kUserDirsMaxBytes);
    // A file that is not there gives no list at all, which differs from an empty list.
    EXPECT_EQ(talvo::platform::detail::readLinesBounded((home / "none").string()), std::nullopt);
}

TEST_F(Platform, HomeFallsBackToUserProfileThenTheTemporaryFolder) {
    std::map<std::string, std::string> env{{"USERPROFILE", (root / "profile").string()}, {"TMPDIR", tmp.string()}};
    // The map is captured by reference, so erasing an entry below changes what the next lookup
    // sees. HOME is not in it and therefore reads as not set.
    PlatformLookups::envOf = [&](const std::string& n) -> std::optional<std::string> {
        auto it = env.find(n);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(await(ExportLocation::videosDir()), root / "profile");
    env.erase("USERPROFILE");
    EXPECT_EQ(await(ExportLocation::videosDir()), fs::temp_directory_path());
}

TEST_F(Platform, TheOpenerGetsOnlyWebAddressesAndAbsolutePathsAsItsOneArgument) {
    std::vector<std::vector<std::string>> started;
    // Each start is kept as the program followed by its arguments, so one comparison covers both
    // and the number of starts.
    PlatformLookups::spawn = [&](const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> call{program};
        call.insert(call.end(), args.begin(), args.end());
        started.push_back(call);
        return true;
    };
    struct Row {
        const char* target;
        bool url, expect;
    };
    // The scheme may be in any case, but a host must follow it and no blank may occur. A path must
    // begin with a slash, which also keeps out text that the opener would read as an option.
    const Row rows[] = {
        {"https://example.org/sign-in?x=1", true, true}, {"HTTP://example.org", true, true},
        {"file:///etc/passwd", true, false},            {"javascript:alert(1)", true, false},
        {"--help", true, false},                        {"https://", true, false},
        {"https://a.org/ b", true, false},              {"/home/u/out.mp4", false, true},
        {"--version", false, false},                    {"relative/out.mp4", false, false},
        {"smb://host/share", false, false},             {"", false, false},
    };
    for (const auto& r : rows) {
        started.clear();
        bool answer = await(r.url ? SystemOpener::openUrl(r.target) : SystemOpener::openPath(r.target));
        EXPECT_EQ(answer, r.expect) << r.target;
        if (r.expect) EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"xdg-open", r.target}}));
        else EXPECT_TRUE(started.empty()) << r.target;
    }
    // An exception while starting the program must come back as a plain false.
    PlatformLookups::spawn = [](const std::string&, const std::vector<std::string>&) -> bool {
        throw std::runtime_error("no process");
    };
    EXPECT_FALSE(await(SystemOpener::openPath("/home/u/out.mp4")));
    await(MediaLibrary::publish("/home/u/out.mp4"));
    EXPECT_FALSE(MediaLibrary::outputIsPrivate());
}

TEST_F(Platform, WithoutTheOpenerProgramOpeningAnswersFalse) {
    // Copied into a string because setenv may change the memory that getenv points to. PATH
    // belongs to the whole process, so it is put back at the end.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (root / "empty").c_str(), 1);
    EXPECT_FALSE(await(SystemOpener::openPath(home.string())));
    ::setenv("PATH", path.c_str(), 1);
}

}  // namespace
