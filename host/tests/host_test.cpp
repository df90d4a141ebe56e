// Drives the host library's C interface against temporary folders.
#include "talvo_host.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Owns a fresh folder from construction to destruction. The fixture holds one as a member, and the
// test framework builds a new fixture for each test, so no test sees another's files.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "talvo-host-XXXXXX").string();
        // mkdtemp replaces the trailing X characters in place, so it needs the writable buffer of
        // the string, and the path may only be copied after the call.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        // The overload taking an error code reports a failed removal there instead of throwing,
        // since an exception leaving a destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// Creates the missing parent folders first. The stream is a temporary that closes at the end of
// its statement, so the bytes can be read as soon as this returns.
void write_file(const fs::path &p, const std::string &bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string rooted(const std::string &root, const std::string &path) {
    return R"({"kind":"rooted","path":")" + path + R"(","root":")" + root + R"("})";
}

// The count includes the descriptor that opendir itself holds, so a single result is one too high.
// Compare two results, where that extra one cancels out.
int open_fd_count() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    closedir(d);
    return n;
}

// Puts the library into a known state before each test: no roots but "m0", no cache folder, and
// three freshly filled function tables. Tests then go through the small wrappers below, which turn
// strings into the pointer and length pairs of the C interface. The open wrapper records each key
// it obtains, so streams a test leaves open are closed at the end.
class Host : public ::testing::Test {
protected:
    void SetUp() override {
        // Roots, cache folder and sink belong to the library rather than to a handle, so what an
        // earlier test set in this process would otherwise still be there.
        talvo_host_clear_roots();
        talvo_host_set_cache_dir("");
        talvo_host_media_table(&media);
        talvo_host_cache_table(&cache);
        talvo_host_sink_table(&sink);
        root = tmp.path() / "media";
        fs::create_directories(root);
        ASSERT_EQ(talvo_host_declare_root("m0", root.c_str()), 1);
    }
    void TearDown() override {
        // Calls the table directly, because the close wrapper erases from the vector this loop is
        // walking.
        for (uint64_t key : opened)
            media.close(nullptr, key);
        talvo_host_sink_close();
        talvo_host_set_cache_dir("");
    }

    // Returns the library's status and, on success, checks the key and notes it for TearDown. It
    // changes a plain vector without a lock, so it must not be called from several threads at
    // once.
    int32_t open(const std::string &locator, uint64_t *key = nullptr) {
        TeOpenedStream out{};
        int32_t status = media.open(nullptr, reinterpret_cast<const uint8_t *>(locator.data()),
                                    locator.size(), &out);
        if (status == 0) {
            EXPECT_NE(out.key, 0u);
            EXPECT_EQ(out.seekable, 1);
            opened.push_back(out.key);
        }
        if (key)
            *key = out.key;
        return status;
    }

    std::string read_all(uint64_t key) {
        std::string got;
        uint8_t buf[7];
        // Zero marks the end and a negative value an error. Both stop the loop, so a failed read
        // shows up in the callers as missing content.
        for (int64_t n; (n = media.read(nullptr, key, buf, sizeof buf)) > 0;)
            got.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
        return got;
    }

    void close(uint64_t key) {
        media.close(nullptr, key);
        // Forgetting the key keeps TearDown from closing it a second time.
        std::erase(opened, key);
    }

    // Answers the size of the entry, or -1 when there is none to read. A null buffer with length 0
    // asks for the size alone.
    int64_t cache_read(const std::string &key, uint8_t *buf, size_t len) {
        return cache.read(nullptr, reinterpret_cast<const uint8_t *>(key.data()), key.size(), buf,
                          len);
    }
    int32_t cache_write(const std::string &key, const std::string &data) {
        return cache.write(nullptr, reinterpret_cast<const uint8_t *>(key.data()), key.size(),
                           reinterpret_cast<const uint8_t *>(data.data()), data.size());
    }
    // The tests expect 0 for accepted data, 4 when no sink is open or the data pointer is null,
    // and 5 when writing to the file fails.
    int32_t sink_write(const std::string &data) {
        return sink.write(nullptr, reinterpret_cast<const uint8_t *>(data.data()), data.size());
    }

    // Members are destroyed after TearDown has run, so streams and sink are closed before the
    // folder is removed.
    TempDir tmp;
    fs::path root;
    TeMediaHost media{};
    TeCacheHost cache{};
    TeMediaSink sink{};
    // Keys opened through the wrapper and not yet closed through it.
    std::vector<uint64_t> opened;
};

TEST_F(Host, TablesAreFilledAndNullTablesIgnored) {
    EXPECT_EQ(media.ctx, nullptr);
    EXPECT_TRUE(media.open && media.read && media.seek && media.size && media.close);
    EXPECT_EQ(cache.ctx, nullptr);
    EXPECT_TRUE(cache.read && cache.write);
    EXPECT_EQ(sink.ctx, nullptr);
    EXPECT_TRUE(sink.write && sink.seek);
    EXPECT_EQ(sink.seekable, 1);
    // These three calls have no result to check; the test passes if they return without touching
    // the null pointer.
    talvo_host_media_table(nullptr);
    talvo_host_cache_table(nullptr);
    talvo_host_sink_table(nullptr);
}

// Pairs the longest accepted length with the next one up: 127 and 128 bytes for the name, 4095 and
// 4096 for the path. Declaring does not require the folder to exist, as the path made only of the
// letter p shows.
TEST_F(Host, RootNameAndPathLimits) {
    struct Case {
        const char *what;
        std::string name, path;
        int32_t expected;
    } cases[] = {
        {"name of 127 bytes", std::string(127, 'n'), "/x", 1},
        {"name of 128 bytes", std::string(128, 'n'), "/x", 0},
        {"path of 4095 bytes", "p", std::string(4095, 'p'), 1},
        {"path of 4096 bytes", "q", std::string(4096, 'p'), 0},
        {"empty name and path", "", "", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(talvo_host_declare_root(c.name.c_str(), c.path.c_str()), c.expected) << c.what;
    EXPECT_EQ(talvo_host_declare_root(nullptr, "/x"), 0);
    EXPECT_EQ(talvo_host_declare_root("x", nullptr), 0);
}

// The table holds 32 roots. A new name is refused once it is full, while a name already in it can
// still be given another folder.
TEST_F(Host, FullRootTableRefusesNewNamesButReplacesDeclaredOnes) {
    fs::path a = tmp.path() / "a", b = tmp.path() / "b";
    write_file(a / "f", "from a");
    write_file(b / "f", "from b");
    // SetUp has already declared "m0". With that entry left in place only 31 more would fit, and
    // the loop would fail at i = 31.
    talvo_host_clear_roots();
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(talvo_host_declare_root(("r" + std::to_string(i)).c_str(), a.c_str()), 1) << i;
    EXPECT_EQ(talvo_host_declare_root("r32", b.c_str()), 0);

    ASSERT_EQ(talvo_host_declare_root("r5", b.c_str()), 1);
    uint64_t key;
    ASSERT_EQ(open(rooted("r5", "f"), &key), 0);
    EXPECT_EQ(read_all(key), "from b");
    // The refused declaration must leave no trace, so its name counts as undeclared and gives
    // status 4.
    EXPECT_EQ(open(rooted("r32", "f")), 4);
}

// Roots matter only while a locator is being opened. Clearing them makes the next open fail with
// 4, but the stream opened before still reads its whole file.
TEST_F(Host, ClearingRootsKeepsOpenStreams) {
    write_file(root / "a.bin", "hello");
    uint64_t key;
    ASSERT_EQ(open(rooted("m0", "a.bin"), &key), 0);
    talvo_host_clear_roots();
    EXPECT_EQ(open(rooted("m0", "a.bin")), 4);
    EXPECT_EQ(read_all(key), "hello");
}

// Fixes the status for each kind of bad locator: 1 for text or fields the reader rejects, 3 for a
// kind other than "rooted", 4 for a root that was not declared, and 5 for a path that does not
// lead to a file that may be opened.
TEST_F(Host, LocatorStatuses) {
    fs::path outside = tmp.path() / "outside";
    write_file(outside / "secret", "secret");
    write_file(root / "a.bin", "A");
    write_file(root / "sub" / "b.bin", "B");
    write_file(root / "\xC3\xA9.bin", "E");
    // The file name is U+1F3AC in UTF-8. The surrogate pair case below must reach the same file:
    // 0x10000 + (0x03C << 10) + 0x3AC = 0x1F3AC.
    write_file(root / "\xF0\x9F\x8E\xAC.bin", "F");
    // Four ways out of the root through links: a relative file link, an absolute one, a link to a
    // folder, and a link that climbs from a subfolder. The target exists in each case, so status 5
    // comes from leaving the root and not from a missing file.
    fs::create_symlink("../outside/secret", root / "out");
    fs::create_symlink(outside / "secret", root / "abs");
    fs::create_symlink(outside, root / "outdir");
    fs::create_symlink("../../outside", root / "sub" / "up");

    const std::string opaque = R"({"kind":"opaque","payload":"","platform":"apple","version":3})";
    // A case with content must open and read back exactly that text; one without must be refused.
    // Note the kind with an escaped NUL: it expects 3 and not 1, because the string is valid but
    // differs from "rooted", which a comparison stopping at the NUL would miss.
    struct Case {
        const char *what;
        std::string locator;
        int32_t expected;
        const char *content = nullptr;
    } cases[] = {
        {"plain file", rooted("m0", "a.bin"), 0, "A"},
        {"any member order and JSON white space",
         "{\r\n \"root\" : \"m0\",\t\"path\":\"a.bin\" , \"kind\":\"rooted\"}\r\n", 0, "A"},
        {"dot pieces", rooted("m0", "./sub/./b.bin"), 0, "B"},
        {"escaped slash", rooted("m0", R"(sub\/b.bin)"), 0, "B"},
        {"escaped member name", R"({"\u006bind":"rooted","path":"a.bin","root":"m0"})", 0, "A"},
        {"unknown members", R"({"kind":"rooted","path":"a.bin","root":"m0","v":-1.5e3,"w":"x"})", 0,
         "A"},
        {"raw non-ASCII name", rooted("m0", "\xC3\xA9.bin"), 0, "E"},
        {"escaped non-ASCII name", rooted("m0", R"(\u00e9.bin)"), 0, "E"},
        {"surrogate pair", rooted("m0", R"(\ud83c\udfac.bin)"), 0, "F"},
        {"opaque kind", opaque, 3},
        {"kind missing", R"({"path":"a.bin","root":"m0"})", 1},
        {"kind not a string", R"({"kind":1,"path":"a.bin","root":"m0"})", 1},
        {"kind too long", R"({"kind":")" + std::string(29, 'k') + R"(","path":"a","root":"m0"})", 1},
        {"kind with NUL", R"({"kind":"rooted\u0000","path":"a.bin","root":"m0"})", 3},
        {"root missing", R"({"kind":"rooted","path":"a.bin"})", 1},
        {"path missing", R"({"kind":"rooted","root":"m0"})", 1},
        {"root not a string", R"({"kind":"rooted","path":"a.bin","root":0})", 1},
        {"root with NUL", rooted(R"(m0\u0000x)", "a.bin"), 1},
        {"undeclared root", rooted("m9", "a.bin"), 4},
        {"missing file", rooted("m0", "nope.bin"), 5},
        {"absolute path", rooted("m0", (outside / "secret").string()), 1},
        {"leading dot-dot", rooted("m0", "../outside/secret"), 1},
        {"inner dot-dot", rooted("m0", "sub/../a.bin"), 1},
        {"doubled separator", rooted("m0", "sub//b.bin"), 1},
        {"trailing separator", rooted("m0", "sub/"), 1},
        {"empty path", rooted("m0", ""), 1},
        {"escaped NUL in path", rooted("m0", R"(a.bin\u0000.txt)"), 1},
        {"link to a file outside", rooted("m0", "out"), 5},
        {"absolute link outside", rooted("m0", "abs"), 5},
        {"link to a folder outside", rooted("m0", "outdir/secret"), 5},
        {"nested link climbing out", rooted("m0", "sub/up/secret"), 5},
        {"not JSON", "rooted a.bin", 1},
        {"not an object", R"(["kind","rooted"])", 1},
        {"truncated", R"({"kind":"rooted","path":"a.bin")", 1},
        {"trailing text", rooted("m0", "a.bin") + "x", 1},
        {"trailing comma", R"({"kind":"rooted","path":"a.bin","root":"m0",})", 1},
        {"nested value", R"({"kind":"rooted","path":"a.bin","root":"m0","x":{}})", 1},
        {"literal value", R"({"kind":"rooted","path":"a.bin","root":"m0","x":true})", 1},
        {"bad number", R"({"kind":"rooted","path":"a.bin","root":"m0","x":01})", 1},
        {"duplicate path", R"({"kind":"rooted","path":"a.bin","path":"x","root":"m0"})", 1},
        {"lone high surrogate", rooted("m0", R"(\ud83c.bin)"), 1},
        {"lone low surrogate", rooted("m0", R"(\udfac.bin)"), 1},
        {"short \\u escape", rooted("m0", R"(\u00e)"), 1},
        {"unknown escape", rooted("m0", R"(a\x.bin)"), 1},
        {"raw control character", rooted("m0", "a\t.bin"), 1},
        {"invalid UTF-8", rooted("m0", "\xFF.bin"), 1},
        {"encoded surrogate", rooted("m0", "\xED\xA0\x80.bin"), 1},
        {"over the size limit",
         R"({"kind":"rooted","path":"a.bin","root":"m0","x":")" + std::string(40000, 'x') + "\"}", 1},
    };
    for (const auto &c : cases) {
        uint64_t key = 0;
        // Stops the test on a wrong status, since the key is of no use for the reads below. The
        // case's description is printed because many cases share the same status.
        ASSERT_EQ(open(c.locator, &key), c.expected) << c.what;
        if (c.content) {
            EXPECT_EQ(read_all(key), c.content) << c.what;
            close(key);
        }
    }

    TeOpenedStream out{};
    std::string ok = rooted("m0", "a.bin");
    // A null locator with a nonzero length and a null result pointer must both be answered with 1
    // instead of being followed.
    EXPECT_EQ(media.open(nullptr, nullptr, 10, &out), 1);
    EXPECT_EQ(media.open(nullptr, reinterpret_cast<const uint8_t *>(ok.data()), ok.size(), nullptr),
              1);
}

// A locator's fields have tighter limits than the root table. A root name of 125 bytes can be
// declared, as the table takes up to 127, yet a locator naming it is refused with 1; 124 bytes is
// the longest that works.
TEST_F(Host, LocatorFieldCapacities) {
    write_file(root / "a.bin", "A");
    std::string long_root(124, 'r');
    ASSERT_EQ(talvo_host_declare_root(long_root.c_str(), root.c_str()), 1);
    ASSERT_EQ(talvo_host_declare_root((long_root + "r").c_str(), root.c_str()), 1);
    EXPECT_EQ(open(rooted(long_root, "a.bin")), 0);
    EXPECT_EQ(open(rooted(long_root + "r", "a.bin")), 1);

    // 4092 bytes pass the reader but not the join with the folder; 4093 do not pass the reader.
    EXPECT_EQ(open(rooted("m0", std::string(4092, 'p'))), 4);
    EXPECT_EQ(open(rooted("m0", std::string(4093, 'p'))), 1);
}

// At most 256 streams can be open at once. The next open fails with 5, and closing a single stream
// makes room again.
TEST_F(Host, StreamLimitClosesTheRefusedFile) {
    write_file(root / "a.bin", "A");
    const std::string loc = rooted("m0", "a.bin");
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(open(loc), 0) << i;
    // Comparing the counts around the refused open shows whether the file it had reached was
    // closed again or its descriptor leaked.
    int before = open_fd_count();
    EXPECT_EQ(open(loc), 5);
    EXPECT_EQ(open_fd_count(), before);
    close(opened.back());
    EXPECT_EQ(open(loc), 0);
}

TEST_F(Host, KeysStartAtOne) {
    // In this style the child starts the test program afresh and runs only this test. Library
    // state is therefore new, and the first key is 1 however many streams other tests opened
    // before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_file(root / "a.bin", "A");
    // The child leaves through _Exit, which runs no destructors, so its block must remove its own
    // temporary folder by hand. Exit code 0 stands for both a successful open and a key of 1.
    EXPECT_EXIT(
        {
            uint64_t key = 0;
            int32_t status = open(rooted("m0", "a.bin"), &key);
            std::error_code ec;
            fs::remove_all(tmp.path(), ec);
            std::_Exit(status == 0 && key == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A closed key must stay dead even after another stream is opened, so a caller holding an old key
// can never reach someone else's file.
TEST_F(Host, KeysAreNeverReusedAndClosedKeysAreDead) {
    write_file(root / "a.bin", "hello");
    const std::string loc = rooted("m0", "a.bin");
    uint64_t first, second;
    ASSERT_EQ(open(loc, &first), 0);
    close(first);
    ASSERT_EQ(open(loc, &second), 0);
    EXPECT_GT(second, first);

    uint8_t buf[4];
    EXPECT_EQ(media.read(nullptr, first, buf, sizeof buf), -1);
    EXPECT_EQ(media.seek(nullptr, first, 0, 0), -1);
    EXPECT_EQ(media.size(nullptr, first), -1);
    // Key 0 is never handed out, so it fails like a closed one. A null buffer with a nonzero
    // length fails even on a live key.
    EXPECT_EQ(media.read(nullptr, 0, buf, sizeof buf), -1);
    EXPECT_EQ(media.read(nullptr, second, nullptr, 4), -1);

    // Closing a dead key, or one that was never given out, must do nothing. The full read of the
    // second stream afterwards shows it was not disturbed.
    media.close(nullptr, first);
    media.close(nullptr, second + 1000);
    EXPECT_EQ(read_all(second), "hello");
}

// Asking for the size must not move the stream. After two bytes of "hello" the rest is still
// "llo", and after the end a read still gives 0.
TEST_F(Host, SizeKeepsThePosition) {
    write_file(root / "a.bin", "hello");
    uint64_t key;
    ASSERT_EQ(open(rooted("m0", "a.bin"), &key), 0);
    uint8_t buf[2];
    ASSERT_EQ(media.read(nullptr, key, buf, 2), 2);
    EXPECT_EQ(media.size(nullptr, key), 5);
    EXPECT_EQ(read_all(key), "llo");
    EXPECT_EQ(media.size(nullptr, key), 5);
    EXPECT_EQ(media.read(nullptr, key, buf, 2), 0);
}

TEST_F(Host, SeekWhence) {
    write_file(root / "d.bin", "0123456789");
    uint64_t key;
    ASSERT_EQ(open(rooted("m0", "d.bin"), &key), 0);
    // Every case starts from position 3 in a file of 10 bytes. Offset 2 from the current position
    // gives 5, and -1 from the end gives 9. An unknown whence such as 7 or -1 counts from the
    // start. Offset -20 fails and leaves the position at 3, while 20 is accepted although it lies
    // past the end.
    struct Case {
        int64_t offset;
        int32_t whence;
        int64_t expected;
        char next; // byte read after the seek, 0 for the end
    } cases[] = {
        {2, 0, 2, '2'},  {2, 1, 5, '5'},    {-1, 2, 9, '9'}, {4, 7, 4, '4'},
        {4, -1, 4, '4'}, {-20, 0, -1, '3'}, {20, 0, 20, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " whence " << c.whence);
        ASSERT_EQ(media.seek(nullptr, key, 3, 0), 3);
        EXPECT_EQ(media.seek(nullptr, key, c.offset, c.whence), c.expected);
        // Starts at zero so that a read at the end, which stores nothing, matches the 0 in the
        // case.
        uint8_t ch = 0;
        EXPECT_EQ(media.read(nullptr, key, &ch, 1), c.next ? 1 : 0);
        EXPECT_EQ(ch, static_cast<uint8_t>(c.next));
    }
}

// With no folder set, a read looks like a missing entry and a write is refused with 1, so callers
// can go on without a cache.
TEST_F(Host, CacheWithoutFolder) {
    uint8_t buf[8];
    EXPECT_EQ(cache_read("k", buf, sizeof buf), -1);
    EXPECT_EQ(cache_write("k", "v"), 1);
}

// An empty folder name is a valid setting that switches the cache off, unlike a null or an
// overlong one, which is refused.
TEST_F(Host, CacheFolderLimits) {
    EXPECT_EQ(talvo_host_set_cache_dir(nullptr), 0);
    EXPECT_EQ(talvo_host_set_cache_dir(std::string(4096, 'c').c_str()), 0);
    EXPECT_EQ(talvo_host_set_cache_dir(std::string(4095, 'c').c_str()), 1);

    // The folder and key must fit one path before anything is touched.
    std::string deep = "/nonexistent/" + std::string(3980, 'd');
    ASSERT_EQ(talvo_host_set_cache_dir(deep.c_str()), 1);
    EXPECT_EQ(cache_write(std::string(102, 'k'), "v"), 1);
    EXPECT_EQ(cache_write(std::string(101, 'k'), "v"), 5);
    EXPECT_EQ(cache_read(std::string(101, 'k'), nullptr, 0), -1);

    fs::path dir = tmp.path() / "cache";
    fs::create_directories(dir);
    ASSERT_EQ(talvo_host_set_cache_dir(dir.c_str()), 1);
    ASSERT_EQ(cache_write("k", "v"), 0);
    // The entry "k" was just stored, so the miss below comes from switching the cache off and not
    // from an absent file.
    ASSERT_EQ(talvo_host_set_cache_dir(""), 1);
    EXPECT_EQ(cache_read("k", nullptr, 0), -1);
    EXPECT_EQ(cache_write("k", "v"), 1);
}

// A key becomes a file name in the cache folder, so separators, dot names, spaces, NUL, non-ASCII
// bytes and other punctuation are refused before a path is built.
TEST_F(Host, CacheRefusesBadKeys) {
    fs::path dir = tmp.path() / "cache";
    fs::create_directories(dir / "sub");
    ASSERT_EQ(talvo_host_set_cache_dir(dir.c_str()), 1);
    const std::string keys[] = {
        "", std::string(201, 'a'), "/", "sub/x", "..", ".", "a b", std::string("a\0b", 3),
        "\xC3\xA9", "+k", "k~",
    };
    uint8_t buf[8];
    for (const auto &key : keys) {
        EXPECT_EQ(cache_write(key, "v"), 1) << key;
        EXPECT_EQ(cache_read(key, buf, sizeof buf), -1) << key;
    }
    // A null key and null data with a nonzero length are refused too. The check that "k" does not
    // exist shows that the refused write left no empty entry behind.
    EXPECT_EQ(cache.read(nullptr, nullptr, 1, buf, sizeof buf), -1);
    EXPECT_EQ(cache.write(nullptr, nullptr, 1, buf, 1), 1);
    EXPECT_EQ(cache.write(nullptr, reinterpret_cast<const uint8_t *>("k"), 1, nullptr, 4), 1);
    EXPECT_FALSE(fs::exists(dir / "k"));

    // 197 letters and the three permitted signs make 200 bytes, the longest key accepted; the list
    // above holds one of 201.
    std::string longest = std::string(197, 'a') + "._-";
    EXPECT_EQ(cache_write(longest, "v"), 0);
    EXPECT_EQ(cache_read(longest, buf, sizeof buf), 1);
    // The two names are the folder "sub" and the entry just written, so none of the refused keys
    // created a file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);
}

// A read answers the full entry size whatever the buffer holds, and copies only when the whole
// entry fits. A caller can thus probe with length 0, allocate, and read again.
TEST_F(Host, CacheSizeProbeAndShortBuffer) {
    fs::path dir = tmp.path() / "cache";
    fs::create_directories(dir);
    ASSERT_EQ(talvo_host_set_cache_dir(dir.c_str()), 1);
    ASSERT_EQ(cache_write("entry.v1", "abcdef"), 0);

    struct Case {
        size_t length;
        bool filled;
    } cases[] = {{0, false}, {5, false}, {6, true}, {10, true}};
    EXPECT_EQ(cache_read("entry.v1", nullptr, 0), 6);
    EXPECT_EQ(cache_read("entry.v1", nullptr, 100), 6);
    for (const auto &c : cases) {
        // The filler shows what was touched. With length 5 all bytes must still be Z, as a partial
        // copy is not allowed; with length 10 only the first six may change.
        std::string buf(10, 'Z');
        EXPECT_EQ(cache_read("entry.v1", reinterpret_cast<uint8_t *>(buf.data()), c.length), 6)
            << c.length;
        EXPECT_EQ(buf.substr(0, 6), c.filled ? "abcdef" : "ZZZZZZ") << c.length;
        EXPECT_EQ(buf.substr(6), "ZZZZ");
    }
    EXPECT_EQ(cache_read("missing", nullptr, 0), -1);

    // Null data is fine when the length is 0. The stored entry then has size 0, which a reader can
    // tell from the -1 of a missing one.
    ASSERT_EQ(cache.write(nullptr, reinterpret_cast<const uint8_t *>("empty"), 5, nullptr, 0), 0);
    uint8_t one;
    EXPECT_EQ(cache_read("empty", &one, 0), 0);
}

TEST_F(Host, CacheReplaceIsAtomic) {
    fs::path dir = tmp.path() / "cache";
    fs::create_directories(dir);
    ASSERT_EQ(talvo_host_set_cache_dir(dir.c_str()), 1);
    const std::string v1(5000, '1'), v2(300, '2');
    ASSERT_EQ(cache_write("k", v1), 0);

    // A reader that opened the old entry keeps all of it: the new one is a new file.
    int fd = ::open((dir / "k").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(cache_write("k", v2), 0);
    // One byte more than the entry, so that the read would also reveal an old file that had grown.
    // A result of exactly 5000 rules out both cutting and appending.
    std::string old(v1.size() + 1, '\0');
    EXPECT_EQ(pread(fd, old.data(), old.size(), 0), static_cast<ssize_t>(v1.size()));
    ::close(fd);
    old.resize(v1.size());
    EXPECT_EQ(old, v1);

    std::string now(v2.size(), '\0');
    EXPECT_EQ(cache_read("k", reinterpret_cast<uint8_t *>(now.data()), now.size()), 300);
    EXPECT_EQ(now, v2);
    std::vector<std::string> names;
    // Only the entry itself may remain; a leftover from the replacement would appear here as a
    // second name.
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"k"});

    // With the folder gone the key is still valid, so the failure is reported as 5 and not as the
    // 1 of a refused call.
    fs::remove_all(dir);
    EXPECT_EQ(cache_write("k", v2), 5);
}

// One sink can be open at a time, and closing when none is open counts as success.
TEST_F(Host, SinkOpenAndClose) {
    fs::path a = tmp.path() / "a.out", b = tmp.path() / "b.out";
    EXPECT_EQ(talvo_host_sink_close(), 1);
    EXPECT_EQ(talvo_host_sink_open(nullptr), 0);
    EXPECT_EQ(talvo_host_sink_open((tmp.path() / "no" / "x.out").c_str()), 0);

    ASSERT_EQ(talvo_host_sink_open(a.c_str()), 1);
    // The second open must be refused before it creates its file, which the check on b below
    // confirms, and it must leave the first sink usable.
    EXPECT_EQ(talvo_host_sink_open(b.c_str()), 0);
    EXPECT_EQ(sink_write("first"), 0);
    EXPECT_EQ(sink_write(""), 0);
    EXPECT_EQ(sink.write(nullptr, nullptr, 3), 4);
    EXPECT_EQ(talvo_host_sink_close(), 1);
    EXPECT_EQ(read_file(a), "first");
    EXPECT_FALSE(fs::exists(b));

    // After the close, writing and seeking must fail instead of reaching the finished file.
    EXPECT_EQ(sink_write("late"), 4);
    EXPECT_EQ(sink.seek(nullptr, 0, 0), -1);
    EXPECT_EQ(talvo_host_sink_close(), 1);
}

TEST_F(Host, SinkSeekWhence) {
    fs::path out = tmp.path() / "s.out";
    ASSERT_EQ(talvo_host_sink_open(out.c_str()), 1);
    ASSERT_EQ(sink_write("0123456789"), 0);
    struct Case {
        int64_t offset;
        int32_t whence;
        int64_t expected;
    } cases[] = {{2, 0, 2}, {3, 1, 5}, {-1, 2, 9}, {4, 7, 4}, {-1, 0, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(sink.seek(nullptr, c.offset, c.whence), c.expected) << c.offset << " " << c.whence;
    ASSERT_EQ(sink_write("X"), 0);
    ASSERT_EQ(talvo_host_sink_close(), 1);
    EXPECT_EQ(read_file(out), "0123X56789");
}

// Closes a stream while three threads are using it. Calls already running must finish with sound
// results, and later ones must get -1; 100 rounds vary the moment at which the close falls.
TEST_F(Host, CloseWaitsForCallsOnTheSameKey) {
    write_file(root / "a.bin", std::string(4096, 'a'));
    const std::string loc = rooted("m0", "a.bin");
    for (int round = 0; round < 100; ++round) {
        uint64_t key;
        ASSERT_EQ(open(loc, &key), 0);
        std::atomic<int> bad{0};
        std::vector<std::thread> users;
        for (int t = 0; t < 3; ++t)
            users.emplace_back([&, t] {
                uint8_t buf[64];
                for (;;) {
                    // Two threads read and the third asks for the size. The readers share one
                    // position and rewind when they reach the end, so all three keep calling until
                    // the key is dead.
                    int64_t n = t == 2 ? media.size(nullptr, key)
                                       : media.read(nullptr, key, buf, sizeof buf);
                    if (n < 0)
                        break;
                    // The size must be 4096 until the close, and a read may not claim more than
                    // its 64 bytes. Anything else means a call saw a stream that was already being
                    // taken down.
                    if (t == 2 ? n != 4096 : n > 64)
                        ++bad;
                    if (n == 0 && media.seek(nullptr, key, 0, 0) < 0)
                        break;
                }
            });
        // This close is what ends the threads' loops, so it has to come before the joins; the
        // other way round the test would wait forever.
        close(key);
        for (auto &u : users)
            u.join();
        EXPECT_EQ(bad.load(), 0);
    }
}

// Runs media, cache, sink and root calls against each other. The threads only add to an atomic
// counter, and the main thread checks it once all have been joined.
TEST_F(Host, ConcurrentStreamsCacheAndSink) {
    const std::string body(10000, 'm');
    write_file(root / "a.bin", body);
    fs::path dir = tmp.path() / "cache";
    fs::create_directories(dir);
    ASSERT_EQ(talvo_host_set_cache_dir(dir.c_str()), 1);
    fs::path out = tmp.path() / "render.out";
    ASSERT_EQ(talvo_host_sink_open(out.c_str()), 1);
    const std::string v1(1000, 'a'), v2(3000, 'b');
    // Stored before any thread starts, so a reader's size probe finds an entry. A -1 there would
    // turn into a huge length when cast to size_t.
    ASSERT_EQ(cache_write("shared", v1), 0);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            const std::string loc = rooted("m0", "a.bin");
            for (int i = 0; i < 40; ++i) {
                TeOpenedStream o{};
                // Calls the table directly, as the open wrapper would change the shared vector of
                // keys from four threads.
                if (media.open(nullptr, reinterpret_cast<const uint8_t *>(loc.data()), loc.size(),
                               &o) != 0) {
                    ++failures;
                    continue;
                }
                std::string got;
                uint8_t buf[1024];
                for (int64_t n; (n = media.read(nullptr, o.key, buf, sizeof buf)) > 0;)
                    got.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
                if (got != body || media.size(nullptr, o.key) != 10000 ||
                    media.seek(nullptr, o.key, -5, 2) != 9995)
                    ++failures;
                media.close(nullptr, o.key);
            }
        });
    // The two writers are out of step: in the same round one stores v1 and the other v2, so
    // "shared" keeps changing size. Each also rewrites a key of its own.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i)
                if (cache_write("shared", (i + t) % 2 ? v2 : v1) != 0 ||
                    cache_write("own" + std::to_string(t), v1) != 0)
                    ++failures;
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            std::string buf(v2.size(), '\0');
            for (int i = 0; i < 80; ++i) {
                // The entry may be replaced between the probe and the read. If both sizes agree,
                // the content must be wholly v1 or wholly v2; if not, the second answer must still
                // be one of the two real sizes, 1000 or 3000.
                int64_t size = cache_read("shared", nullptr, 0);
                int64_t n = cache_read("shared", reinterpret_cast<uint8_t *>(buf.data()),
                                       static_cast<size_t>(size));
                if (n == size) {
                    std::string got = buf.substr(0, static_cast<size_t>(n));
                    if (got != v1 && got != v2)
                        ++failures;
                } else if (n != 1000 && n != 3000) {
                    ++failures;
                }
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            const std::string chunk(100, static_cast<char>('0' + t));
            for (int i = 0; i < 50; ++i)
                if (sink_write(chunk) != 0)
                    ++failures;
        });
    // The eight names x0 to x7 fit into the table beside "m0". From the ninth call on they are
    // replaced, while other threads look up "m0".
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i)
            if (talvo_host_declare_root(("x" + std::to_string(i % 8)).c_str(), root.c_str()) != 1)
                ++failures;
    });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);

    ASSERT_EQ(talvo_host_sink_close(), 1);
    std::string written = read_file(out);
    ASSERT_EQ(written.size(), 2u * 50 * 100);
    // Chunks from the two writers may come in any order, but every block of 100 bytes must repeat
    // one digit. A mixed block would mean that two writes had run into each other.
    for (size_t i = 0; i < written.size(); i += 100)
        EXPECT_EQ(written.substr(i, 100), std::string(100, written[i])) << "chunk at " << i;
}

// Runs f in a child that an alarm ends after two seconds, so a call that blocks fails the test
// instead of hanging it; answers f's result, or -100 when the child did not finish by itself.
int in_child(const std::function<int()> &f) {
    pid_t pid = fork();
    if (pid == 0) {
        // The alarm's default action kills the child, so WIFEXITED is false in the parent and the
        // answer becomes -100.
        alarm(2);
        // An exit status carries only eight bits. A result of -1 leaves as 255 and is turned back
        // into -1 by the signed char cast. Leaving through _exit also skips the fixture's cleanup,
        // so the parent's folder survives.
        _exit(f() & 0xff);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -100;
    return static_cast<signed char>(WEXITSTATUS(status));
}

// Binding creates the socket's file, which stays in the folder after the descriptor is closed. The
// tests need only that file and no listener.
void make_socket(const fs::path &p) {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(s);
}

TEST_F(Host, OnlyRegularFilesOpenAndNothingBlocks) {
    write_file(root / "sub" / "a.bin", "A");
    write_file(tmp.path() / "outside" / "a.bin", "A");
    // Nobody has the other end of this pipe open, so a plain open for reading would wait forever;
    // the alarm in the child turns that into a failure.
    ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
    make_socket(root / "sock");
    fs::create_symlink("pipe", root / "to-pipe");
    fs::create_symlink("sock", root / "to-sock");
    fs::create_symlink("sub", root / "to-sub");
    fs::create_symlink("sub/a.bin", root / "to-file");
    fs::create_symlink("to-file", root / "to-link");
    fs::create_symlink("../sub/a.bin", root / "sub" / "back");
    // Climbs out of "sub" with "..", then goes through another link and a dot piece to reach
    // sub/a.bin. The path never leaves the root, so it must open.
    fs::create_symlink("../to-sub/./a.bin", root / "sub" / "round");
    // The two links point at each other and never reach a file, which must end in status 5 like
    // other failed opens.
    fs::create_symlink("loop-b", root / "loop-a");
    fs::create_symlink("loop-a", root / "loop-b");
    fs::create_symlink("../outside/a.bin", root / "escape");
    fs::create_symlink("../../outside/a.bin", root / "sub" / "escape");
    // Refused although its target lies inside the root: an absolute link starts from the file
    // system's root and not from the declared folder.
    fs::create_symlink(root / "sub" / "a.bin", root / "absolute");
    // A link whose target stays inside the root opens, as users link their media; every other
    // kind of file, and every link that leaves the root, is refused without blocking.
    struct Case {
        const char *path;
        int status;
    } cases[] = {{"pipe", 5}, {"sock", 5}, {"sub", 5}, {".", 5}, {"sub/.", 5}, {"to-pipe", 5},
                 {"to-sock", 5}, {"to-sub", 5}, {"to-file", 0}, {"to-link", 0}, {"sub/back", 0},
                 {"sub/round", 0}, {"to-sub/a.bin", 0}, {"to-sub/back", 0}, {"loop-a", 5},
                 {"escape", 5}, {"sub/escape", 5}, {"absolute", 5}, {"sub/a.bin", 0}};
    for (const auto &c : cases) {
        // The fork copies the declared roots, so the child can open locators at once, and its
        // streams vanish with it. The value 99 reports wrong content and cannot be mistaken for an
        // expected status.
        EXPECT_EQ(in_child([&] {
                      uint64_t key = 0;
                      int32_t s = open(rooted("m0", c.path), &key);
                      if (s == 0 && read_all(key) != "A")
                          return 99;
                      return static_cast<int>(s);
                  }),
                  c.status)
            << c.path;
    }
}

// Renames elsewhere while a link through ".." resolves must not refuse it: the kernel then asks
// the caller to try again.
TEST_F(Host, LinksThroughParentsOpenWhileFilesAreRenamedBeside) {
    write_file(root / "sub" / "a.bin", "A");
    fs::create_symlink("sub", root / "to-sub");
    fs::create_symlink("../to-sub/./a.bin", root / "sub" / "round");
    fs::create_symlink("../sub/a.bin", root / "sub" / "back");
    const fs::path a = tmp.path() / "renamed-a", b = tmp.path() / "renamed-b";
    write_file(a, "x");
    std::atomic<bool> stop{false};
    std::thread renamer([&] {
        // Moves one file back and forth between two names; the flag tells which name it has now.
        // The renames happen outside the root and touch nothing that the links use.
        for (bool there = true; !stop; there = !there)
            ::rename((there ? a : b).c_str(), (there ? b : a).c_str());
    });
    // Failures are counted and checked after the join. A fatal assertion inside the loop would
    // return while the thread still runs, and destroying a joinable thread ends the program.
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        uint64_t key = 0;
        if (open(rooted("m0", i % 2 ? "sub/round" : "sub/back"), &key) != 0) {
            ++refused;
            continue;
        }
        // Wrong content counts as a failure too, so an open that succeeds on the wrong file does
        // not pass.
        refused += read_all(key) != "A";
        close(key);
    }
    stop = true;
    renamer.join();
    EXPECT_EQ(refused, 0);
}

TEST_F(Host, CacheReadsStayInTheFolderAndNeverBlock) {
    fs::path dir = tmp.path() / "cache";
    fs::create_directories(dir);
    ASSERT_EQ(talvo_host_set_cache_dir(dir.c_str()), 1);
    write_file(tmp.path() / "outside", "secret");
    fs::create_symlink(tmp.path() / "outside", dir / "planted");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    ASSERT_EQ(cache_write("kept", "abc"), 0);
    // A link, a pipe and a folder under valid key names must all look like missing entries. The
    // pipe has no writer, so opening it carelessly would block.
    for (const char *key : {"planted", "pipe", "folder"}) {
        EXPECT_EQ(in_child([&] { return static_cast<int>(cache_read(key, nullptr, 0)); }), -1) << key;
    }
    // A real entry read the same way gives its size of 3, which shows that the -1 answers above do
    // not come from running in a child.
    EXPECT_EQ(in_child([&] { return static_cast<int>(cache_read("kept", nullptr, 0)); }), 3);
    // Writing over a planted link replaces the link, leaving its target alone.
    ASSERT_EQ(cache_write("planted", "new"), 0);
    EXPECT_EQ(read_file(tmp.path() / "outside"), "secret");
}

TEST_F(Host, SinkReportsFailedWritesAndCloses) {
    // A file size limit of zero makes every write to the regular output file fail, as a full
    // disk would; the child keeps the limit away from the test process.
    fs::path out = tmp.path() / "full.out";
    EXPECT_EQ(in_child([&] {
                  // By default the signal for passing the size limit would kill the child.
                  // Ignored, the write fails with an ordinary error that the library can report.
                  std::signal(SIGXFSZ, SIG_IGN);
                  rlimit none{0, 0};
                  if (setrlimit(RLIMIT_FSIZE, &none) != 0 || talvo_host_sink_open(out.c_str()) != 1)
                      return 90;
                  // One mebibyte is expected to fail within the write call itself and give 5. The
                  // codes 90 to 94 tell which step went wrong.
                  if (sink_write(std::string(1 << 20, 'x')) != 5)
                      return 91;
                  talvo_host_sink_close();
                  if (talvo_host_sink_open(out.c_str()) != 1)
                      return 92;
                  // A few bytes are accepted with 0 even though the file cannot grow, so the loss
                  // becomes visible only at the close, which must answer 0. Callers therefore have
                  // to check the close as well.
                  if (sink_write("buffered") != 0)
                      return 93;
                  if (talvo_host_sink_close() != 0)
                      return 94;
                  // The failed close must still release the sink. This second one finds nothing
                  // open and answers 1, the value the parent expects.
                  return talvo_host_sink_close();
              }),
              1);
}

TEST_F(Host, SinkOpensOnlyRegularFilesAndNeverBlocks) {
    fs::path dir = tmp.path() / "out";
    fs::create_directories(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "lonely.part").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "read.part").c_str(), 0600), 0);
    // Holding the read end open means that even a nonblocking open for writing would succeed on
    // this pipe, so it can be refused only for what it is. The other pipe has no reader and would
    // make a plain open wait.
    int reader = ::open((dir / "read.part").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    make_socket(dir / "sock");
    fs::create_symlink("/dev/null", dir / "null.part");
    fs::create_symlink("lonely.part", dir / "to-fifo");
    fs::create_symlink("folder", dir / "to-folder");
    fs::create_symlink("sock", dir / "to-sock");
    write_file(dir / "kept.mp4", "old");
    fs::create_symlink("kept.mp4", dir / "to-file");
    // Each path is refused at once, and the sink then opens the next regular file.
    struct Case {
        const char *path;
        int opened;
    } cases[] = {{"lonely.part", 0}, {"read.part", 0}, {"null.part", 0}, {"sock", 0},
                 {"folder", 0},      {"to-fifo", 0},   {"to-folder", 0}, {"to-sock", 0},
                 {"missing/x.mp4", 0}, {"to-file", 1}};
    fs::path next = dir / "next.mp4";
    for (const auto &c : cases) {
        EXPECT_EQ(in_child([&] {
                      int opened = talvo_host_sink_open((dir / c.path).c_str());
                      talvo_host_sink_close();
                      // Opens a regular file in the same child right after the case. If a refused
                      // path left the sink taken, this open would fail and the child would answer
                      // 9.
                      if (talvo_host_sink_open(next.c_str()) != 1 || sink_write("next") != 0 ||
                          talvo_host_sink_close() != 1 || read_file(next) != "next")
                          return 9;
                      return opened;
                  }),
                  c.opened)
            << c.path;
    }
    for (const char *device : {"/dev/null", "/dev/full", "/dev/zero"})
        EXPECT_EQ(in_child([&] { return talvo_host_sink_open(device); }), 0) << device;
    // The regular file behind a link is truncated, as an output is.
    EXPECT_EQ(read_file(dir / "kept.mp4"), "");
    char none;
    // A result of 0 or less shows that no bytes reached the pipe. The descriptor is nonblocking,
    // so the read cannot hang.
    EXPECT_LE(::read(reader, &none, 1), 0);
    ::close(reader);
}

}  // namespace
