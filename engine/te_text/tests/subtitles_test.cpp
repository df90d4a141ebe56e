/*
 * Pins down what the subtitle parser accepts, rejects and reports for SubRip, WebVTT and ASS text.
 * Most tests hand a literal file to parse() through a one-line wrapper for each format, then check
 * either the sorted cues or the exact error value with its line or cue number. Others call the
 * building blocks directly: clock() for times, markup() for inline tags, ass_colour(), columns()
 * and read_style() for ASS styles, and decorated() and body() for writing a cue out again. Inputs
 * at and just past the size limits show which check fires first.
 */
#include <gtest/gtest.h>

#include "te_text/subtitles.hpp"

namespace te_text::subtitles {
namespace {

std::expected<Subtitles, SubtitleError> srt(std::string_view s) { return parse(s, Format::Srt); }
std::expected<Subtitles, SubtitleError> vtt(std::string_view s) { return parse(s, Format::WebVtt); }
std::expected<Subtitles, SubtitleError> ass(std::string_view s) { return parse(s, Format::Ass); }

// Checks the rate before handing back the ticks, so a bare number compared in a test is known to
// be milliseconds. A wrong rate is recorded as a failure but the test goes on.
std::int64_t ms(const RationalTime& t) {
  EXPECT_EQ(t.rate, te_time::rational::Rational::constant(1000, 1));
  return t.ticks;
}

// The texts are compared byte for byte, so this source must stay in UTF-8 and any rewording has to
// be made here too.
TEST(Subtitles, ErrorTexts) {
  struct Case {
    SubtitleError error;
    std::string text;
  };
  const std::vector<Case> cases{
      {TooLarge{8388609, 8388608}, "plik napisów ma 8388609 bajtów, a mieści się 8388608"},
      {TooManyCues{100000}, "plik napisów ma więcej niż 100000 wierszy"},
      {CueTooLong{3, 8193, 8192}, "wiersz napisów nr 3 ma 8193 bajtów, a mieści się 8192"},
      {NotUtf8{}, "plik napisów nie jest tekstem w UTF-8"},
      {NotATimeRange{7}, "wiersz 7: to nie jest zakres czasu"},
      {EndsBeforeStart{2}, "wiersz 2: napis kończy się, zanim się zaczyna"},
      {NoCues{}, "w pliku napisów nie ma ani jednego wiersza"},
      {NoWebVttHeader{}, "plik nie zaczyna się od `WEBVTT`"},
      {NoEventsSection{}, "plik nie ma sekcji `[Events]`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(Subtitles, SizeLimitCountsTheByteOrderMark) {
  std::string body = "1\n00:00:01,000 --> 00:00:02,000\nhi\n";
  // Pads with newlines up to the limit exactly. Blank lines add no cue, so only the size differs
  // from the small body.
  std::string file = body + std::string(max_file_bytes - body.size(), '\n');
  ASSERT_EQ(file.size(), max_file_bytes);
  EXPECT_TRUE(srt(file));
  // The mark takes the place of the first three bytes, "1", the newline and one "0", so the size
  // stays at the limit. What remains starts with "0:00:01,000 -->", still a valid timing line.
  std::string bom = "\xEF\xBB\xBF" + file.substr(3);
  EXPECT_TRUE(srt(bom));
  // The three bytes of the mark are part of the reported size, so the length is taken before the
  // mark is stripped.
  EXPECT_EQ(srt("\xEF\xBB\xBF" + file).error(), SubtitleError(TooLarge{max_file_bytes + 3, max_file_bytes}));
  EXPECT_EQ(srt(file + "x").error(), SubtitleError(TooLarge{max_file_bytes + 1, max_file_bytes}));
}

TEST(Subtitles, EmptyFiles) {
  EXPECT_EQ(srt("").error(), SubtitleError(NoCues{}));
  EXPECT_EQ(vtt("").error(), SubtitleError(NoWebVttHeader{}));
  EXPECT_EQ(ass("").error(), SubtitleError(NoEventsSection{}));
  // This input has no cues either, so the encoding error must win over NoCues.
  EXPECT_EQ(srt("\xff").error(), SubtitleError(NotUtf8{}));
}

// Fields are added up from the right as seconds, minutes and hours, with no upper bound and with
// signs allowed: "90:00" is 5400 s and "+1:-1" is 60 - 1 = 59 s. A fraction is read as decimal
// places and cut after three, so ",05" is 50 ms and ",0509" is also 50 ms. An empty fraction
// counts as zero, but an empty whole field is refused.
TEST(Subtitles, Clock) {
  struct Case {
    std::string_view text;
    char separator;
    std::optional<std::int64_t> ms;
  };
  // The large values probe overflow at each stage. 9223372036854775807 fits as seconds but not
  // once multiplied by 1000, while 9223372036854775.807 lands exactly on the largest 64-bit
  // millisecond count. 2562047788015 hours still fit and one more hour does not.
  const std::vector<Case> cases{
      {"00:00:01,5", ',', 1500},
      {"00:00:01,500", ',', 1500},
      {"00:00:01,05", ',', 1050},
      {"00:00:01,0509", ',', 1050},
      {"00:00:01.250", ',', 1250},  // SubRip written with a full stop
      {"00:00:01,250", '.', 1250},  // WebVTT written with a comma
      {"00:00:01,2a0", ',', std::nullopt},
      {"5", ',', 5000},
      {"1:2:3", ',', 3723000},
      {"90:00", '.', 5400000},
      {"+1:-1", '.', 59000},
      {"1:2:3:4", ',', std::nullopt},
      {"", ',', std::nullopt},
      {",5", ',', std::nullopt},
      {"1::2", ',', std::nullopt},
      {"+", ',', std::nullopt},
      {" 1 : 2 ", '.', 62000},
      {"00:00:01,", ',', 1000},
      {"9223372036854775807", '.', std::nullopt},
      {"2562047788015:00:00", '.', 9223372036854000000},
      {"2562047788016:00:00", '.', std::nullopt},
      {"9223372036854775:807", '.', std::nullopt},
      {"9223372036854775808", '.', std::nullopt},
      {"9223372036854775.807", '.', 9223372036854775807},
  };
  for (const auto& c : cases) EXPECT_EQ(clock(c.text, c.separator), c.ms) << c.text;
}

TEST(Subtitles, SubRipBlocks) {
  // Mixes both line endings. The stray block has no arrow and is passed over, cue 2 has no text
  // and is dropped, and cue 3 starts earliest, so it moves to index 0.
  auto r = srt(
      "1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Hello</i>\r\nworld\r\n\r\n"
      "stray text\n\n"
      "2\n00:00:03.000 --> 00:00:04,000\n\n"
      "3\n00:00:00,500 --> 00:00:00,500\nsame time\n");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->cues().size(), 2u);
  EXPECT_EQ(r->cues()[0].text, "same time");
  EXPECT_EQ(ms(r->cues()[0].start), 500);
  EXPECT_EQ(ms(r->cues()[0].end), 500);
  EXPECT_EQ(r->cues()[1].text, "Hello\nworld");
  EXPECT_TRUE(r->cues()[1].look.italic);  // a leading tag counts for the whole cue
  EXPECT_EQ(ms(r->cues()[1].end), 2500);
  // A cue is active from its start up to but not including its end, so one whose start equals its
  // end is kept in the list yet never shows. The check at 2500 tests the same open end on the
  // other cue.
  EXPECT_TRUE(r->active(at(500)).empty());
  EXPECT_EQ(r->active(at(1000)), (std::vector<std::size_t>{1}));
  EXPECT_TRUE(r->active(at(2500)).empty());
}

TEST(Subtitles, TimingErrorsNameTheLine) {
  EXPECT_EQ(srt("1\n00:00:02,000 --> 00:00:01,999\nx\n").error(), SubtitleError(EndsBeforeStart{2}));
  EXPECT_EQ(srt("\n\n1\nxx --> 00:00:01,000\nx\n").error(), SubtitleError(NotATimeRange{4}));
  EXPECT_EQ(srt("1\n00:00:01,000 -->\nx\n").error(), SubtitleError(NotATimeRange{2}));
  EXPECT_EQ(srt("1\n00:00:01,000 --> 0a\nx\n").error(), SubtitleError(NotATimeRange{2}));
}

TEST(Subtitles, WebVtt) {
  // The remark holds a valid timing line that must not become a cue, and the style block has no
  // timing at all. The first cue has an identifier and settings after its end time, both ignored;
  // the second has neither, and leaves out the hours.
  auto r = vtt(
      "WEBVTT - a title\n\n"
      "NOTE a remark\n00:00:09.000 --> 00:00:10.000\n\n"
      "cue-1\n00:00:01.000 --> 00:00:02.000 align:start position:10%\nfirst\n\n"
      "STYLE\n::cue { color: red }\n\n"
      "00:01.500 --> 00:03.000\n<b.loud>second</b>\n");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->cues().size(), 2u);
  EXPECT_EQ(r->cues()[0].text, "first");
  EXPECT_EQ(ms(r->cues()[0].end), 2000);
  EXPECT_EQ(r->cues()[1].text, "second");
  EXPECT_TRUE(r->cues()[1].look.bold);
  EXPECT_EQ(ms(r->cues()[1].start), 1500);
  // The header word must be the first bytes of the file, in capitals, and end at white space or
  // the line end.
  for (const char* header : {"WEBVTTx\n\n00:01.000 --> 00:02.000\na\n", "webvtt\n\n00:01.000 --> 00:02.000\na\n",
                             " WEBVTT\n\n00:01.000 --> 00:02.000\na\n"}) {
    EXPECT_EQ(vtt(header).error(), SubtitleError(NoWebVttHeader{})) << header;
  }
  EXPECT_TRUE(vtt("WEBVTT\t\n\n00:01.000 --> 00:02.000\na\n"));
  // A tab after the word does not make a note.
  EXPECT_EQ(vtt("WEBVTT\n\nNOTE\tx\n00:01.000 --> 00:02.000\na\n")->cues().size(), 1u);
}

// Cues 2 and 3 share a start time, so only a stable sort guarantees their order. The numbers
// active() returns index the sorted list, not the file.
TEST(Subtitles, StableSortKeepsFileOrder) {
  auto r = srt(
      "1\n00:00:05,000 --> 00:00:06,000\nlate\n\n"
      "2\n00:00:01,000 --> 00:00:02,000\nfirst\n\n"
      "3\n00:00:01,000 --> 00:00:03,000\nsecond\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cues()[0].text, "first");
  EXPECT_EQ(r->cues()[1].text, "second");
  EXPECT_EQ(r->cues()[2].text, "late");
  EXPECT_EQ(r->active(at(1500)), (std::vector<std::size_t>{0, 1}));
}

TEST(Subtitles, CueLimits) {
  std::string file;
  // One cue more than allowed. At 33 bytes each the file is about 3.3 MB, well below the size
  // limit, so that check cannot fire first.
  for (int i = 0; i < 100001; ++i) file += "00:00:01,000 --> 00:00:02,000\nx\n\n";
  EXPECT_EQ(srt(file).error(), SubtitleError(TooManyCues{100000}));
  std::string three = "0 --> 1\na\n\n0 --> 1\nb\n\n0 --> 1\n" + std::string(8193, 'c') + "\n";
  EXPECT_EQ(srt(three).error(), SubtitleError(CueTooLong{3, 8193, 8192}));
  std::string exact = "0 --> 1\n" + std::string(8192, 'c') + "\n";
  EXPECT_TRUE(srt(exact));
}

// Cues are dropped when the text is empty after the tags are removed, not only when it is empty in
// the file.
TEST(Subtitles, TagOnlyCuesGiveNothing) {
  EXPECT_EQ(srt("0 --> 1\n{\\an8}\n\n0 --> 1\n<i></i>\n").error(), SubtitleError(NoCues{}));
}

// Expected looks list colour, bold, italic and anchor. The anchor is the keypad number less one,
// so an8 gives 7, and the last valid one wins wherever it stands. The older "a" tag is mapped to
// the same scale: a6 gives 7 and a10 gives 4. Bold, italic and colour count only before the first
// character of text, even a space. Longer tag names such as bord, blur and iclip must not be taken
// for b or i, and unclosed brackets stay in the text.
TEST(Markup, Looks) {
  struct Case {
    std::string_view text;
    std::string clean;
    CueLook look;
  };
  const Rgba red{1, 0, 0, 1};
  const std::vector<Case> cases{
      {"<i>two words</i>", "two words", {std::nullopt, false, true, std::nullopt}},
      {"two <i>words</i>", "two words", {}},
      {" <b>bold</b>", " bold", {}},
      {"{\\an8}top", "top", {std::nullopt, false, false, 7}},
      {"top{\\an8}", "top", {std::nullopt, false, false, 7}},
      {"{\\an8}a{\\an2}", "a", {std::nullopt, false, false, 1}},
      {"{\\an0}a", "a", {}},
      {"{\\an10}a", "a", {}},
      {"{\\a6}a", "a", {std::nullopt, false, false, 7}},
      {"{\\a10}a", "a", {std::nullopt, false, false, 4}},
      {"{\\a4}a", "a", {}},
      {"{\\b1\\i1}a", "a", {std::nullopt, true, true, std::nullopt}},
      {"{\\b1\\b0}a", "a", {}},
      {"{\\b700}a", "a", {std::nullopt, true, false, std::nullopt}},
      {"{\\bord2\\blur3\\iclip(0,0,1,1)}a", "a", {}},
      {"{\\c&H0000FF&}a", "a", {red, false, false, std::nullopt}},
      {"{\\1c&H0000FF&}a", "a", {red, false, false, std::nullopt}},
      {"{\\3c&H0000FF&}a", "a", {}},
      {"a{\\c&H0000FF&}b", "ab", {}},
      {"<font color=\"#FF0000\">a</font>", "a", {red, false, false, std::nullopt}},
      {"<font color=red>a</font>", "a", {}},
      {"<font color=\"#F00\">a</font>", "a", {}},
      {"<B>a</B>", "a", {}},
      {"a < b", "a < b", {}},
      {"a { b", "a { b", {}},
      {"{comment}a", "a", {}},
  };
  for (const auto& c : cases) {
    auto [clean, look] = markup(c.text);
    EXPECT_EQ(clean, c.clean) << c.text;
    EXPECT_EQ(look, c.look) << c.text;
  }
}

TEST(Markup, AssColours) {
  // ASSERT_TRUE leaves only this lambda, so a missing colour fails its own check and the later
  // calls still run.
  auto near = [](std::optional<Rgba> c, Rgba want) {
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->r, want.r);
    EXPECT_FLOAT_EQ(c->g, want.g);
    EXPECT_FLOAT_EQ(c->b, want.b);
    EXPECT_FLOAT_EQ(c->a, want.a);
  };
  near(ass_colour("&H0000FF&"), {1, 0, 0, 1});
  near(ass_colour("&HFF0000&"), {0, 0, 1, 1});
  // ASS stores alpha inverted, 00 being opaque, and the result is premultiplied: 80 hex is 128, so
  // white comes out as about 0.498 in all four channels. Digits run blue, green, red, which makes
  // 0000FF red.
  const float a = 1.0f - 128.0f / 255.0f;
  near(ass_colour("&H80FFFFFF"), {a, a, a, a});
  near(ass_colour("&HFF00FF00"), {0, 0, 0, 0});
  near(ass_colour(" +ff "), {1, 0, 0, 1});
  for (const char* bad : {"", "&H&", "+", "-", "-1", "&H123456789", "xyz", "&H12 34"}) {
    EXPECT_EQ(ass_colour(bad), std::nullopt) << bad;
  }
}

// Shared by the tests below, which append their own events section. Loud is bold and red with an
// alignment outside 1 to 9; Default is white with alignment 2.
constexpr std::string_view ass_head =
    "[Script Info]\nTitle: t\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, PrimaryColour, Bold, Italic, Alignment\n"
    "Style: Default,Arial,&H00FFFFFF,0,0,2\n"
    "Style: Loud,Arial,&H000000FF,-1,0,10\n"
    "Style: NoName\n";

TEST(Ass, Dialogues) {
  std::string file(ass_head);
  // Section names, line keywords and style names are matched without regard to case. Fields follow
  // the format line, so a dialogue before it gives no cue, and the last column keeps its commas.
  // An unknown style falls back to Default.
  file +=
      "\n[EVENTS]\n"
      "Dialogue: 0,0:00:00.50,0:00:01.00,Default,,0,0,0,,before the format line\n"
      "format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
      "; a comment\n"
      "Dialogue: 0,0:00:01.00,0:00:02.00,loud,,0,0,0,,Hello, world\\Nagain\n"
      "DIALOGUE: 0,0:00:03.00,0:00:04.00,Missing,,0,0,0,,{\\b0\\c&HFF0000&}x\\hy\\nz\n"
      "Comment: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,ignored\n";
  auto r = ass(file);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->cues().size(), 2u);
  const Cue& a = r->cues()[0];
  EXPECT_EQ(a.text, "Hello, world\nagain");
  EXPECT_TRUE(a.look.bold);
  EXPECT_EQ(a.look.anchor, std::nullopt);  // alignment 10 is no keypad number
  EXPECT_EQ(a.look.colour, (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(ms(a.start), 1000);
  const Cue& b = r->cues()[1];
  EXPECT_EQ(b.text, "x\u00A0y z");
  EXPECT_EQ(b.look.colour, (Rgba{0, 0, 1, 1}));  // the text's colour over the style's
  EXPECT_EQ(b.look.anchor, 1);                     // from the style named exactly "Default"
  EXPECT_EQ(a.body(Format::Ass), "Hello, world\\Nagain");
}

TEST(Ass, BoldStyleSurvivesB0AndSectionsByCase) {
  std::string file(ass_head);
  file += "[events]\nFormat: Start, End, Style, Text\nDialogue: 0:00:01.00,0:00:02.00,Loud,{\\b0}x\n";
  auto r = ass(file);
  ASSERT_TRUE(r) << r.error();
  // Bold from the style and bold from the text are combined, so a b0 tag does not switch the
  // style's bold off.
  EXPECT_TRUE(r->cues()[0].look.bold);
  EXPECT_EQ(ass("[Events ]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,x\n").error(),
            SubtitleError(NoEventsSection{}));
  EXPECT_EQ(ass("[Events]\nFormat: Start, End, Text\nDialogue: 0:00:02.00,0:00:01.00,x\n").error(),
            SubtitleError(EndsBeforeStart{3}));
  EXPECT_EQ(ass("[Events]\nFormat: Start, End, Text\nDialogue: x,0:00:01.00,x\n").error(),
            SubtitleError(NotATimeRange{3}));
  EXPECT_EQ(ass("[Events]\nFormat: Start, End\nDialogue: 0:00:01.00,0:00:02.00\n").error(),
            SubtitleError(NoCues{}));
}

TEST(Ass, StyleLines) {
  std::vector<std::string> cols = columns("Name, Bold, Italic, Alignment, PrimaryColour");
  EXPECT_EQ(cols, (std::vector<std::string>{"name", "bold", "italic", "alignment", "primarycolour"}));
  auto s = read_style("Big, -1, 0, 7, &H00FF00&", cols);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->first, "Big");
  EXPECT_TRUE(s->second.bold);
  EXPECT_FALSE(s->second.italic);
  EXPECT_EQ(s->second.anchor, 6);
  EXPECT_EQ(s->second.colour, (Rgba{0, 1, 0, 1}));
  // A style needs a name: here no column is called name, and in the next case the line ends before
  // reaching it.
  EXPECT_EQ(read_style("", std::vector<std::string>{"bold"}), std::nullopt);
  EXPECT_EQ(read_style("x", std::vector<std::string>{"bold", "name"}), std::nullopt);
}

TEST(Cues, StreamTexts) {
  Cue c{"one\ntwo", {std::nullopt, true, true, 1}, at(0), at(1)};
  // Writing adds the one back, so anchor 1 becomes an2. Italic wraps bold, and a cue without any
  // look gets no tags.
  EXPECT_EQ(decorated(c), "{\\an2}<i><b>one\ntwo</b></i>");
  EXPECT_EQ(c.body(Format::Srt), decorated(c));
  c.look.anchor = 7;
  // The ASS body carries the anchor but not bold or italic, and line breaks become the two
  // characters \N in the text.
  EXPECT_EQ(c.body(Format::Ass), "{\\an8}one\\Ntwo");
  Cue plain{"x", {}, at(0), at(1)};
  EXPECT_EQ(decorated(plain), "x");
}

TEST(Subtitles, HostileInputsEndCleanly) {
  const std::size_t n = max_file_bytes;
  std::string arrows;
  while (arrows.size() + 3 <= n) arrows += "-->";
  EXPECT_EQ(srt(arrows).error(), SubtitleError(NotATimeRange{1}));
  // The header and blank line take 8 bytes, so cutting the arrows to n - 8 keeps the file at the
  // limit and lets the timing error show instead of TooLarge.
  EXPECT_EQ(vtt("WEBVTT\n\n" + arrows.substr(0, n - 8)).error(), SubtitleError(NotATimeRange{3}));
  std::string arrow_lines;
  while (arrow_lines.size() + 4 <= n) arrow_lines += "-->\n";
  EXPECT_EQ(srt(arrow_lines).error(), SubtitleError(NotATimeRange{1}));
  // One cue whose text is 8 MiB of unclosed braces and angle brackets.
  std::string braces = "0 --> 1\n";
  while (braces.size() + 2 <= n) braces += "{<";
  EXPECT_TRUE(srt(braces).error().is<CueTooLong>());
  // Without a closing brace every character is plain text, so all 1048576 must come back.
  auto [clean, look] = markup(std::string(1 << 20, '{'));
  EXPECT_EQ(clean.size(), 1u << 20);
  std::string tags;
  for (int i = 0; i < 200000; ++i) tags += "<i>{\\b1}";
  EXPECT_TRUE(markup(tags).first.empty());
  // The length is passed because a plain literal would end at the zero byte: 8 bytes of timing
  // line plus 6 of text make 14.
  std::string nul("0 --> 1\nab\0cd\n", 14);
  auto r = srt(nul);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cues()[0].text, std::string("ab\0cd", 5));
  std::string ass_lines = "[Events]\nFormat: Start, End, Text\n";
  while (ass_lines.size() + 40 <= n) ass_lines += "Dialogue: 0:00:01.00,0:00:02.00,{\\an5\n";
  // Each line is 38 bytes, so over 200000 fit, and each unclosed tag counts as text. The cue limit
  // therefore has to stop the parse.
  EXPECT_EQ(ass(ass_lines).error(), SubtitleError(TooManyCues{100000}));
}

// Leading dots are skipped and case is ignored, but a trailing dot makes the extension unknown.
TEST(Formats, OfExtension) {
  EXPECT_EQ(format_of_extension("srt"), Format::Srt);
  EXPECT_EQ(format_of_extension("..VTT"), Format::WebVtt);
  EXPECT_EQ(format_of_extension("webvtt"), Format::WebVtt);
  EXPECT_EQ(format_of_extension(".SSA"), Format::Ass);
  EXPECT_EQ(format_of_extension("srt."), std::nullopt);
  EXPECT_EQ(format_of_extension("txt"), std::nullopt);
}

}  // namespace
}  // namespace te_text::subtitles
