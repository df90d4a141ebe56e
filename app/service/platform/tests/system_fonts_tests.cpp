/*
 * Builds small font files in memory and checks how the reader picks family and style from them,
 * how a folder scan indexes files, and how the prewarm queue advances. The byte helpers feed
 * `nameTable`, whose result `face` wraps in a one-table font; those bytes go straight to
 * `readFaceBytes` or into a temporary folder that is then scanned. The queue tests run on a
 * virtual event loop, so the 16 ms steps pass only when a test advances them. Several expectations
 * need the DejaVu fonts and the `fc-query` command on the machine.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "service/platform/system_fonts.hpp"

using namespace talvo::platform;
namespace fs = std::filesystem;

namespace {

// Font files are big-endian: 0x0409 is appended as 04 09. Bits above the low 16 are dropped.
void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v >> 16);
    put16(s, v & 0xFFFF);
}

struct Name {
    int platform, language, id;
    std::string text;  // already encoded
};
// Each byte becomes one code unit, which is right for ASCII alone; "Win" gives 00 57 00 69 00 6E.
// The cast keeps a negative `char` from being sign-extended.
std::string utf16(std::string_view ascii) {
    std::string out;
    for (char c : ascii) put16(out, static_cast<unsigned char>(c));
    return out;
}
std::string nameTable(const std::vector<Name>& names) {
    std::string t, strings;
    put16(t, 0);
    put16(t, static_cast<std::uint32_t>(names.size()));
    // Where the strings start: after the 6-byte header and 12 bytes per record, so 30 for two
    // names.
    put16(t, static_cast<std::uint32_t>(6 + 12 * names.size()));
    for (auto& n : names) {
        put16(t, n.platform);
        put16(t, 0);
        put16(t, n.language);
        put16(t, n.id);
        put16(t, static_cast<std::uint32_t>(n.text.size()));
        // Counted from the start of the strings and taken before this text is appended: after "A"
        // (2 bytes in UTF-16) the next name gets offset 2.
        put16(t, static_cast<std::uint32_t>(strings.size()));
        strings += n.text;
    }
    return t + strings;
}
// A face at `base` whose one table is the name table, placed right after the directory.
std::string face(const std::string& table, std::uint32_t base = 0, std::uint32_t tables = 1) {
    std::string f;
    put32(f, 0x00010000);
    // This changes the written count alone; one directory record follows whatever the value, which
    // lets a test give a count that contradicts the file.
    put16(f, tables);
    put16(f, 0);
    put16(f, 0);
    put16(f, 0);
    f += "name";
    put32(f, 0);
    // Table offsets count from the start of the whole file, so a face inside a collection must add
    // its own position: 28 for a plain file, 44 at base 16.
    put32(f, base + 12 + 16);
    put32(f, static_cast<std::uint32_t>(table.size()));
    return f + table;
}

TEST(SystemFonts, NameTableChoices) {
    auto win = [](std::string s, int id = 1, int lang = 0x0409) { return Name{3, lang, id, utf16(s)}; };
    // Spaces around the family are trimmed. The style is a sum: bold alone gives 1 below, and the
    // slant adds 2.
    EXPECT_EQ(readFaceBytes(face(nameTable({win("  Talvo Sans "), win("Bold Oblique", 2)}))),
              (FontFace{"Talvo Sans", 3}));
    EXPECT_EQ(readFaceBytes(face(nameTable({win("A"), win("SemiBold", 2)})))->style, 1);
    EXPECT_EQ(readFaceBytes(face(nameTable({win("A")})))->style, 0);
    // Macintosh-only, one byte per character (0xE9 is é).
    EXPECT_EQ(readFaceBytes(face(nameTable({{1, 0, 1, "Caf\xE9"}})))->family, "Caf\xC3\xA9");
    // Windows English (6) over Macintosh English (5), whichever comes first.
    EXPECT_EQ(readFaceBytes(face(nameTable({{1, 0, 1, "Mac"}, win("Win")})))->family, "Win");
    EXPECT_EQ(readFaceBytes(face(nameTable({win("Polish", 1, 0x0415), {1, 5, 1, "Other"}})))->family, "Polish");
    // A style name (id 2) without a family name (id 1) makes no face.
    EXPECT_FALSE(readFaceBytes(face(nameTable({win("Only style", 2)}))));

    // A collection contributes its first face.
    std::string inner = face(nameTable({win("First")}), 16);
    std::string ttc = "ttcf";
    put32(ttc, 0x00010000);
    put32(ttc, 1);
    // Tag, version, count and this offset take 4 bytes each, so the face begins at 16, the base
    // `inner` was built with.
    put32(ttc, 16);
    EXPECT_EQ(readFaceBytes(ttc + inner)->family, "First");
}

TEST(SystemFonts, MalformedFilesGiveNoFace) {
    auto good = face(nameTable({{3, 0x0409, 1, utf16("Good")}}));
    // The undamaged bytes must read first, or the damaged copies below would prove nothing.
    ASSERT_TRUE(readFaceBytes(good));
    std::vector<std::string> bad;
    bad.push_back(good.substr(0, 11));           // under 12 bytes
    bad.push_back(face(nameTable({}), 0, 0));    // table count 0
    bad.push_back(face(nameTable({}), 0, 513));  // table count 513
    bad.push_back(good.substr(0, good.size() - 4));  // name table past the end
    std::string shortLen = good;
    // The last byte of the record's length. The real length is 6 + 12 + 8 = 26, so the upper three
    // bytes are already 0 and the field now reads 5.
    shortLen[12 + 15] = 5;  // length < 6
    bad.push_back(shortLen);
    std::string huge = good;
    // The explicit size 4 is needed because the literal starts with a zero byte. The length
    // becomes 0x00100001, one byte over the limit.
    huge.replace(12 + 12, 4, std::string("\x00\x10\x00\x01", 4));  // > 1 MiB
    bad.push_back(huge);
    std::string wrap = good;
    // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would seem to lie inside the 54-byte file.
    wrap.replace(12 + 8, 8, std::string("\xFF\xFF\xFF\xF0\x00\x00\x00\x20", 8));  // offset + length overflows 32 bits
    bad.push_back(wrap);
    std::string ttc = "ttcf";
    put32(ttc, 0x00010000);
    put32(ttc, 1);
    put32(ttc, 0xFFFFFFF0);
    bad.push_back(ttc);
    for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_FALSE(readFaceBytes(bad[i])) << i;
}

TEST(SystemFonts, ScanMatchesFontconfigAndLaterFileWins) {
    auto index = scanFontDirs({"/usr/share/fonts"});
    ASSERT_FALSE(index.empty());
    int checked = 0;
    for (auto& [family, paths] : index) {
        for (auto& p : paths) {
            // Leaves the inner loop only, but later families stop here at once too, so at most 40
            // processes are started.
            if (checked >= 40) break;
            gchar* out = nullptr;
            // `-i 0` asks for the first face, the one the reader takes from a collection.
            std::string cmd = "fc-query -i 0 -f '%{family}' '" + p + "'";
            g_spawn_command_line_sync(cmd.c_str(), &out, nullptr, nullptr, nullptr);
            // `out` stays null when the command cannot be started; the empty list then fails the
            // expectation below.
            std::string families = out ? out : "";
            g_free(out);
            std::set<std::string> names;
            std::stringstream ss(families);
            // Fontconfig may list several names for a face, separated by commas; the indexed
            // family has to be one of them.
            for (std::string n; std::getline(ss, n, ',');) names.insert(n);
            EXPECT_TRUE(names.count(family)) << family << " in " << p << ": " << families;
            ++checked;
        }
    }
    EXPECT_TRUE(index.count("DejaVu Sans"));

    // `g_mkdtemp` overwrites the X's in place, so it needs a writable buffer.
    std::string tmpl = fs::temp_directory_path().string() + "/talvo_fonts_XXXXXX";
    std::string dir = g_mkdtemp(tmpl.data());
    auto write = [&](const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the scan.
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    };
    std::string a = face(nameTable({{3, 0x0409, 1, utf16("Dup")}}));
    write("a.ttf", a);
    write("b.TTF", a);
    write("c.txt", a);
    auto local = scanFontDirs({dir, dir + "/missing"});
    ASSERT_EQ(local.size(), 1u);
    ASSERT_EQ(local["Dup"].size(), 1u);
    auto& chosen = local["Dup"][0];
    // Both files hold the same family and one path is kept; which one depends on the order the
    // folder is listed in, so either passes. The `.txt` copy must not win.
    EXPECT_TRUE(chosen.ends_with("a.ttf") || chosen.ends_with("b.TTF"));
    fs::remove_all(dir);

    const char* home = std::getenv("HOME");
    // Copied because the pointer from `getenv` may not survive the change to the environment.
    std::string saved = home ? home : "";
    unsetenv("HOME");
    EXPECT_EQ(fontFolders(), (std::vector<std::string>{"/usr/share/fonts", "/usr/local/share/fonts"}));
    if (home) setenv("HOME", saved.c_str(), 1);
}

}  // namespace

#include "pyrane/testing/glib_pump.hpp"

namespace {

TEST(SystemFonts, MeasuringAndPrewarmOnVirtualTime) {
    pyrane::core::VirtualEventLoop vloop;
    pyrane::core::ScopedLoop scoped{vloop};
    SystemFonts fonts({"/usr/share/fonts/truetype/dejavu"});
    EXPECT_TRUE(fonts.warm("DejaVu Sans Mono"));
    EXPECT_FALSE(fonts.warm("Talvo Made Up Family"));
    // Asked a second time on purpose: an earlier failure must not make the family count as warm.
    EXPECT_FALSE(fonts.warm("Talvo Made Up Family"));
    EXPECT_EQ(fonts.faceFor("Talvo Made Up Family"), std::nullopt);
    EXPECT_EQ(fonts.faceFor("DejaVu Sans Mono"), "DejaVu Sans Mono");
    EXPECT_TRUE(fonts.isWarm(""));
    fonts.prioritize({"x"});  // empty queue: nothing

    auto started = fonts.startPrewarm();
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return started.done(); }));
    auto queued = fonts.queue();
    ASSERT_GE(queued.size(), 2u);
    // The repeated name and the already measured family must not lengthen the queue; the size
    // check further down relies on that.
    fonts.prioritize({queued.back(), "DejaVu Sans Mono", queued.back()});
    EXPECT_EQ(fonts.queue().front(), queued.back());
    // One 16 ms step measures one family.
    vloop.advance(std::chrono::milliseconds(16));
    EXPECT_EQ(fonts.warmProgress.state(), 1);
    fonts.pausePrewarm();
    // Time passes while paused, yet the progress must stay at 1.
    vloop.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(fonts.warmProgress.state(), 1);
    auto resumed = fonts.startPrewarm();
    EXPECT_TRUE(resumed.done());
    EXPECT_EQ(fonts.queue().size(), queued.size() - 1);  // not filled again
    vloop.advance(std::chrono::seconds(2));
    EXPECT_TRUE(fonts.prewarmDone);
    // Every family but the one measured earlier, then the end of the queue.
    EXPECT_EQ(fonts.warmProgress.state(), static_cast<int>(queued.size()) - 1 + 1);
    EXPECT_EQ(fonts.faceFor("DejaVu Sans"), "DejaVu Sans");
}

TEST(SystemFonts, PrewarmSkipsFilesOverEightMebibytes) {
    // Measuring such a family would stall the UI thread; it is left until someone picks it.
    pyrane::core::VirtualEventLoop vloop;
    pyrane::core::ScopedLoop scoped{vloop};
    std::string tmpl = fs::temp_directory_path().string() + "/talvo_fonts_XXXXXX";
    std::string dir = g_mkdtemp(tmpl.data());
    std::string path = dir + "/heavy.ttf";
    std::ofstream(path, std::ios::binary) << face(nameTable({{3, 0x0409, 1, utf16("Talvo Heavy Face")}}));
    // Growing to 9 MiB adds zeros after a valid face, so the name still reads and the family is
    // queued, while the size exceeds the 8 MiB limit.
    fs::resize_file(path, (9u << 20));  // sparse: no real bytes on disk
    SystemFonts fonts({dir});
    auto started = fonts.startPrewarm();
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return started.done(); }));
    EXPECT_EQ(fonts.queue(), (std::vector<std::string>{"Talvo Heavy Face"}));
    vloop.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(fonts.prewarmDone);
    EXPECT_FALSE(fonts.isWarm("Talvo Heavy Face"));
    EXPECT_EQ(fonts.warmProgress.state(), 1);  // only the end of the queue
    fs::remove_all(dir);
}

}  // namespace
