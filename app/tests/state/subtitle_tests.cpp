/*
 * Checks three layers of subtitle editing: the cubits that hold cues, style and selection, their
 * JSON form, and the SRT reader and writer. The cubit tests change state through method calls and
 * read it straight back, but listeners are heard only once the virtual loop has run. The SRT tests
 * feed texts to the parser, format cues with the writer, and join the two in a round trip. The
 * last test hands the written file to ffprobe, so that the times are also read by a program that
 * shares no code with the parser.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bloc/editor/srt.hpp"
#include "bloc/editor/subtitles.hpp"
#include "pyrane/core/event_loop.hpp"

using namespace talvo::bloc::editor;
namespace json = talvo::json;

namespace {

// The cubits in these tests are built without a loop argument. The scope is made from the loop, so
// it has to be declared after it and is destroyed before it.
struct Subtitles : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
};

// Sets times and text only, so the style fields of the cue keep their defaults.
SubtitleCue cue(double start, double end, std::string text = "x") {
    SubtitleCue c;
    c.start = start;
    c.end = end;
    c.text = std::move(text);
    return c;
}

// Keeps the order of the list, so a comparison with it checks sorting as well as values.
std::vector<double> starts(const SubtitlesCubit& s) {
    std::vector<double> out;
    for (const auto& c : s.cues()) out.push_back(c.start);
    return out;
}

TEST_F(Subtitles, EditsClampAndSortAsTheLaneExpects) {
    SubtitlesCubit s;
    SubtitleStyle style;
    style.bold = true;
    style.fontName = "Serif";
    // A start of -3 is clamped to 0 before the end is set, which gives 0 to 2 and not -3 to -1.
    EXPECT_EQ(s.addAt(style, -3), 0u);
    EXPECT_EQ(s.cues()[0].start, 0);
    EXPECT_EQ(s.cues()[0].end, 2);
    EXPECT_TRUE(s.cues()[0].bold);
    EXPECT_EQ(s.cues()[0].fontName, "Serif");

    s.setCues({cue(5, 6), cue(1, 2)});
    EXPECT_EQ(starts(s), (std::vector<double>{1, 5}));
    // Start 3 falls between the cues at 1 and 5, so the returned index is the sorted place, not
    // the end of the list.
    EXPECT_EQ(s.addAt(style, 3), 1u);

    // Drag steps on the cue from 2 to 6 (index 0 after a reset).
    s.setCues({cue(2, 6)});
    struct Row {
        std::optional<double> start, end;
        double expectStart, expectEnd;
    };
    // A cue keeps at least 0.1 s: with the end at 6 a start of 5.97 stops at 5.9, and with the
    // start at 2 an end of 1 stops at 2.1. In the last row the end of 1 is ignored and stays 6.
    const Row trims[] = {
        {5.97, {}, 5.9, 6}, {{}, 1, 2, 2.1}, {-1, {}, 0, 6}, {3, 1, 3, 6},  // start wins over end
    };
    for (const auto& r : trims) {
        // Each row starts from a fresh 2 to 6 cue, so the trims do not add up.
        s.setCues({cue(2, 6)});
        s.trimCue(0, {r.start, r.end});
        EXPECT_NEAR(s.cues()[0].start, r.expectStart, 1e-12);
        EXPECT_NEAR(s.cues()[0].end, r.expectEnd, 1e-12);
    }
    // A cue ending before 0.1 s: the clamp range is empty and the lower bound wins.
    s.setCues({cue(0.02, 0.05)});
    // The latest start would be 0.05 - 0.1 = -0.05, which is below the earliest one, 0.
    s.trimCue(0, {.start = 0.04});
    EXPECT_EQ(s.cues()[0].start, 0);

    s.setCues({cue(4, 6)});
    // 4 - 10 is clamped to 0 and the end follows the clamped start, so the cue keeps its two
    // seconds.
    s.moveCue(0, -10);
    EXPECT_EQ(s.cues()[0].start, 0);
    EXPECT_EQ(s.cues()[0].end, 2);
    s.setCuePosition(0, 1.4, -0.2);
    EXPECT_EQ(s.cues()[0].posX, 1.0);
    EXPECT_EQ(s.cues()[0].posY, 0.0);

    // Indices outside the list change nothing.
    auto before = s.state();
    // The list holds one cue, so index 1 is the first one outside it.
    s.removeAt(1);
    s.moveCue(7, 1);
    s.trimCue(3, {.end = 9});
    s.updateCue(1, cue(0, 1));
    EXPECT_EQ(s.state(), before);
}

TEST_F(Subtitles, UndoRestoresWholeListsAndADragIsOneStep) {
    SubtitlesCubit s;
    s.setCues({cue(1, 2), cue(3, 4)});
    auto set = s.state();
    s.pushUndoSnapshot();
    EXPECT_EQ(s.state(), set);  // a snapshot emits nothing
    // Twenty steps of -0.2 would take the start from 3 to -1, and it stops at 0. Moving must not
    // sort: index 1 has to go on naming the dragged cue after it has passed the one at 1.
    for (int i = 0; i < 20; ++i) s.moveCue(1, -0.2);
    s.sortCues();
    EXPECT_EQ(starts(s)[0], 0);  // the dragged cue moved before the other one
    s.undo();
    EXPECT_EQ(s.state(), set);  // the very list, not a copy
    // The first undo took back the whole drag, this one takes back setCues, which recorded a step
    // of its own.
    s.undo();
    EXPECT_TRUE(s.cues().empty());
    EXPECT_FALSE(s.canUndo());
    s.redo();
    EXPECT_EQ(s.state(), set);
    EXPECT_TRUE(s.canRedo());
    s.removeAt(0);  // a new snapshot empties redo
    EXPECT_FALSE(s.canRedo());

    // Had the empty removal recorded a step, the undo would return to the single cue left by
    // removeAt and not to the full list.
    s.removeAtMany({});
    s.undo();
    EXPECT_EQ(s.state(), set);  // the empty removal took no snapshot
    s.setCues({cue(1, 2), cue(3, 4), cue(5, 6)});
    // The indices refer to the list before the removal, so taking out 0 must not shift what 2
    // means. Index 9 is skipped.
    s.removeAtMany({0, 2, 9});
    EXPECT_EQ(starts(s), (std::vector<double>{3}));

    SubtitleStyle style;
    style.italic = true;
    style.position = SubtitlePosition::top;
    s.setCues({cue(1, 2)});
    s.setCuePosition(0, 0.5, 0.5);
    // A style carries the top or bottom position but leaves the free coordinates of the cue alone.
    s.applyStyle(style);
    EXPECT_TRUE(s.cues()[0].italic);
    EXPECT_EQ(s.cues()[0].position, SubtitlePosition::top);
    EXPECT_EQ(s.cues()[0].posX, 0.5);

    // Restoring sorts like setCues, but it drops both histories instead of adding a step.
    s.restore({cue(9, 10), cue(2, 3)});
    EXPECT_EQ(starts(s), (std::vector<double>{2, 9}));
    EXPECT_FALSE(s.canUndo());
    EXPECT_FALSE(s.canRedo());
}

TEST_F(Subtitles, StyleHolderIgnoresAnEqualStyle) {
    SubtitleStyleCubit s;
    int heard = 0;
    auto sub = s.listen([&](const SubtitleStyle&) { ++heard; });
    s.set(SubtitleStyle{});
    // Listeners are called from the loop, so a count of 0 would prove nothing before it has run.
    loop.runUntilIdle();
    EXPECT_EQ(heard, 0);
    EXPECT_FALSE(s.canUndo());
    s.set(SubtitleStyle{}.copyWith({.box = true}));
    EXPECT_TRUE(s.canUndo());
    EXPECT_FALSE(s.canRedo());
    s.undo();
    EXPECT_FALSE(s.state().box);
    s.redo();
    EXPECT_TRUE(s.state().box);
    s.restore(SubtitleStyle{});
    EXPECT_FALSE(s.canUndo());

    CueSelectionCubit sel;
    int selHeard = 0;
    auto sub2 = sel.listen([&](const auto&) { ++selHeard; });
    sel.clear();
    loop.runUntilIdle();
    EXPECT_EQ(selHeard, 0);
    // Toggling 2 a second time takes it out again, which leaves 4 alone.
    sel.toggle(2);
    sel.toggle(4);
    sel.toggle(2);
    EXPECT_EQ(sel.state(), (std::set<std::size_t>{4}));
}

TEST(SubtitleJson, OmissionRulesAndLenientReads) {
    struct Row {
        const char* in;
        const char* written;  // the cue written back
    };
    // Defaults and unknown position names are left out when writing, and 40.9 is cut to 40, not
    // rounded. The coordinates are written only as a pair, so px without py disappears.
    const Row rows[] = {
        {R"({"start":1,"end":2})", R"({"start":1.0,"end":2.0,"text":""})"},
        {R"({"start":1,"end":2,"pos":"middle","fn":"Arial"})", R"({"start":1.0,"end":2.0,"text":""})"},
        {R"({"start":1,"end":2,"fs":40.9})", R"({"start":1.0,"end":2.0,"text":"","fs":40})"},
        {R"({"start":1,"end":2,"px":0.5})", R"({"start":1.0,"end":2.0,"text":""})"},
        {R"({"start":1,"end":2,"px":0.5,"py":0.25,"pos":"top","color":4278190080,"bold":true})",
         R"({"start":1.0,"end":2.0,"text":"","color":4278190080,"bold":true,"pos":"top","px":0.5,"py":0.25})"},
    };
    for (const auto& r : rows) {
        auto c = SubtitleCue::fromJson(json::parse(r.in));
        EXPECT_EQ(c.toJson().dump(), r.written) << r.in;
        // Compares the written forms and not the cues, because a lone px is read but not written
        // back.
        EXPECT_EQ(SubtitleCue::fromJson(c.toJson()).toJson(), c.toJson()) << r.in;
    }
    EXPECT_EQ(SubtitleCue::fromJson(json::parse(R"({"start":1,"end":2,"px":0.5})")).posX, 0.5);
    // A wrong type or a missing start throws, whereas an unknown position string above was
    // accepted.
    for (const char* bad : {R"({"end":2})", R"({"start":"1","end":2})", R"({"start":1,"end":2,"text":3})",
                            R"({"start":1,"end":2,"pos":1})", R"([1])"})
        EXPECT_THROW(SubtitleCue::fromJson(json::parse(bad)), json::DecodeError) << bad;

    // Unlike a cue, a style writes its default values too. The box and the outline colour are
    // absent until set, so the next check sets both.
    EXPECT_EQ(SubtitleStyle{}.toJson().dump(),
              R"({"color":4294967295,"bold":false,"italic":false,"pos":"bottom","fs":48,"fn":"Arial"})");
    auto style = SubtitleStyle{}.copyWith({.box = true, .outlineColor = 0xFF00FF00});
    EXPECT_EQ(SubtitleStyle::fromJson(style.toJson()), style);
    EXPECT_EQ(SubtitleStyle::fromJson(json::parse("{}")), SubtitleStyle{});
}

TEST(Srt, ReadsWhatItCanAndSkipsTheRest) {
    struct Row {
        const char* name;
        // A std::string and not a character pointer, since the junk row begins with a NUL byte and
        // passes its length.
        std::string text;
        std::vector<std::tuple<double, double, std::string>> cues;
    };
    // Digits after the comma or point are a decimal fraction: 02,25 is 2.25 s, and 1:02:03,004 is
    // 3600 + 120 + 3.004 = 3723.004 s. One-digit hours are read, one-digit minutes and four
    // fraction digits are not. A cue left empty once its tags are gone is dropped.
    const Row rows[] = {
        {"lf", "1\n00:00:01,000 --> 00:00:02,000\nHello\nthere\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n",
         {{1, 2, "Hello\nthere"}, {3, 4, "Bye"}}},
        {"crlf", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\nthere\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nBye\r\n",
         {{1, 2, "Hello\nthere"}, {3, 4, "Bye"}}},
        {"bom", "\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\nA\n", {{1, 2, "A"}}},
        {"no numbers, number-only block", "00:00:01,000 --> 00:00:02,000\nA\n\n7\n\n00:00:03,000 --> 00:00:04,000\nB",
         {{1, 2, "A"}, {3, 4, "B"}}},
        {"fractions", "1\n00:00:01.5 --> 00:00:02,25\nA\n\n2\n1:02:03,004-->1:02:04,5\nB\n",
         {{1.5, 2.25, "A"}, {3723.004, 3724.5, "B"}}},
        {"blank lines of spaces and tabs", "1\n00:00:01,000 --> 00:00:02,000\nA\n \t \n2\n00:00:03,000 --> 00:00:04,000\nB",
         {{1, 2, "A"}, {3, 4, "B"}}},
        {"tags", "1\n00:00:01,000 --> 00:00:02,000\n<i>Tilted</i> <font color=\"red\">x</font>\n\n"
                 "2\n00:00:03,000 --> 00:00:04,000\n<b></b>\n",
         {{1, 2, "Tilted x"}}},
        {"unclosed tag", "1\n00:00:01,000 --> 00:00:02,000\na < b\n", {{1, 2, "a < b"}}},
        // Only "<" then a letter or "/" opens a tag; comparisons in the text stay.
        {"comparison signs", "1\n00:00:01,000 --> 00:00:02,000\nspeed < 50 and > 30\n", {{1, 2, "speed < 50 and > 30"}}},
        {"tags beside comparisons", "1\n00:00:01,000 --> 00:00:02,000\n<i>a <3 b</i> <> c < /d>\n",
         {{1, 2, "a <3 b <> c < /d>"}}},
        {"position coordinates", "1\n00:00:01,000 --> 00:00:02,000 X1:10 X2:20 Y1:5 Y2:9\nA\n", {{1, 2, "A"}}},
        {"no empty line between", "1\n00:00:01,000 --> 00:00:02,000\nA\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
         {{1, 2, "A\n2\n00:00:03,000 --> 00:00:04,000\nB"}}},
        {"out of order", "9\n00:00:05,000 --> 00:00:06,000\nB\n\n3\n00:00:01,000 --> 00:00:02,000\nA\n",
         {{1, 2, "A"}, {5, 6, "B"}}},
        {"end before start stays", "00:00:05,000 --> 00:00:01,000\nA", {{5, 1, "A"}}},
        {"lone carriage return is no break", "00:00:01,000 --> 00:00:02,000\rA\n", {}},
        {"broken timing", "1\n00:0:01,000 --> 00:00:02,000\nA\n\n00:00:01,0000 --> 00:00:02,000\nB\n", {}},
        {"junk", std::string("\x00\xff\xfe<<<-->\x80\n\n-->", 13), {}},
    };
    for (const auto& r : rows) {
        auto cues = parseSrt(r.text);
        // Stops the test on a different count, because the loop below indexes the expected cues
        // with the parsed ones.
        ASSERT_EQ(cues.size(), r.cues.size()) << r.name;
        for (std::size_t i = 0; i < cues.size(); ++i) {
            EXPECT_NEAR(cues[i].start, std::get<0>(r.cues[i]), 1e-9) << r.name;
            EXPECT_NEAR(cues[i].end, std::get<1>(r.cues[i]), 1e-9) << r.name;
            EXPECT_EQ(cues[i].text, std::get<2>(r.cues[i])) << r.name;
            EXPECT_EQ(cues[i].fontName, "Arial");
        }
    }
}

TEST(Srt, HugeTextsWithoutBreaksReadInOnePass) {
    // A long line of arrows and digits makes a backtracking search quadratic: at 16 MiB that would
    // run for hours, so this size shows the single pass as well as a larger one.
    std::string line;
    line.reserve(16u << 20);
    while (line.size() < (16u << 20)) line += "1:00:00,0 --> <-->";
    // Each repeat offers a valid start time and an arrow but no valid end time, so no cue may come
    // out.
    EXPECT_TRUE(parseSrt(line).empty());
    std::string tags(16u << 20, '<');
    // No "<" here is followed by a letter or "/", so the run stays as text and the cue is kept.
    EXPECT_TRUE(parseSrt("00:00:01,000 --> 00:00:02,000\n" + tags).size() == 1);
}

TEST(Srt, WritesTimesAndRoundTrips) {
    EXPECT_EQ(toSrt({}), "");
    EXPECT_EQ(toSrt({cue(0, 1.5, "one\ntwo")}), "1\n00:00:00,000 --> 00:00:01,500\none\ntwo\n\n");
    struct Row {
        double t;
        const char* text;
    };
    // Rounding to milliseconds comes before the split into fields: 59.9996 becomes 60000 ms and
    // carries into the minute, where a later rounding would give 60 seconds. Hours grow past two
    // digits.
    const Row times[] = {{59.9996, "00:01:00,000"}, {-4, "00:00:00,000"}, {360000.5, "100:00:00,500"},
                         {3723.004, "01:02:03,004"}, {0.0005, "00:00:00,001"}};
    for (const auto& r : times) EXPECT_EQ(srtTime(r.t), r.text) << r.t;

    // An empty line inside a cue would split it when read back.
    EXPECT_EQ(toSrt({cue(1, 2, "a\n\nb\n \t\nc")}), "1\n00:00:01,000 --> 00:00:02,000\na\nb\nc\n\n");

    std::vector<SubtitleCue> cues{cue(3.25, 4.5, "third"), cue(0.001, 1.2345, "first\nline"), cue(2, 3, "mid")};
    auto back = parseSrt(toSrt(cues));
    auto sorted = sortedByStart(cues);
    ASSERT_EQ(back.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Compared as formatted text, because 1.2345 cannot survive a format that holds whole
        // milliseconds.
        EXPECT_EQ(srtTime(back[i].start), srtTime(sorted[i].start));
        EXPECT_EQ(srtTime(back[i].end), srtTime(sorted[i].end));
        EXPECT_EQ(back[i].text, sorted[i].text);
    }
}

TEST(Srt, FfmpegReadsTheSameTimes) {
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/talvo_srt_XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    std::string file = std::string(dir) + "/x.srt";
    std::vector<SubtitleCue> cues{cue(0.5, 1.25, "a"), cue(2.004, 3.5, "b\nc"), cue(3723.004, 3724, "d")};
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // ffprobe opens it.
    std::ofstream(file) << toSrt(cues);
    std::string out = std::string(dir) + "/p.txt";
    // Prints one "start,duration" row per packet, without section names.
    std::string cmd = "ffprobe -v error -show_entries packet=pts_time,duration_time -of csv=p=0 " + file + " > " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::string row;
    std::size_t i = 0;
    while (std::getline(in, row)) {
        ASSERT_LT(i, cues.size());
        double pts = std::stod(row.substr(0, row.find(','))), dur = std::stod(row.substr(row.find(',') + 1));
        EXPECT_NEAR(pts, cues[i].start, 1e-6) << row;
        EXPECT_NEAR(pts + dur, cues[i].end, 1e-6) << row;
        ++i;
    }
    // The loop checks only rows that arrived, so missing ones are caught here.
    EXPECT_EQ(i, cues.size());
    std::filesystem::remove_all(dir);
}

}  // namespace
