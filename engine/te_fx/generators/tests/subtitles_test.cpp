// The subtitles generator: active cues, their file style, the cue cache, the fingerprint and
// the limits that keep a crafted file from stalling a render.
#include <te_fx/generators/subtitles.hpp>

#include "support.hpp"

namespace gen_test {
namespace {

using te_text::subtitles::Format;

// A failed parse is recorded as a test failure and replaced by an empty cue list, so callers can
// dereference the result either way.
std::shared_ptr<const te_text::subtitles::Subtitles> parsed(std::string_view text, Format format = Format::Srt) {
  auto s = te_text::subtitles::parse(text, format);
  EXPECT_TRUE(s) << (s ? std::string() : s.error().message());
  return std::make_shared<const te_text::subtitles::Subtitles>(s ? std::move(*s) : te_text::subtitles::Subtitles({}));
}

// The cues come first so that a test can write only those in braces and take the defaults for the
// rest.
struct Build {
  std::shared_ptr<const te_text::subtitles::Subtitles> cues;
  bool file_style = true;
  std::uint16_t weight = 400;
  Motion motion = still_motion();
  // Stands for the bytes of the subtitle file when the content hash is made. It is independent of
  // the cues, so a test can change the file's identity while keeping the same cues.
  std::string source = "a";
  te_text::fonts::SharedCatalogue catalogue = dejavu();
  TimeRange win = window();
};

// Returns null after recording a failure when the generator refuses. The size is fixed at 480 x
// 270, which is why the tests draw at that size.
std::unique_ptr<Subtitles> subtitles(const Build& b) {
  auto spec = text_spec("", 0.06);
  spec.font.weight = b.weight;
  auto hash = te_types::content::ContentHash::of(
      std::span(reinterpret_cast<const std::uint8_t*>(b.source.data()), b.source.size()));
  auto s = Subtitles::make(te_fx::testing::samples::node(), 1, b.win, spec, b.motion, b.cues, hash, b.file_style,
                           480, 270, te_image::format::PixelFormat::Rgba32F, b.catalogue);
  EXPECT_TRUE(s) << (s ? std::string() : s.error().message());
  return s ? std::move(*s) : nullptr;
}

// Frame n at 25 fps is n x 40 ms.
const char* two_cues =
    "1\n00:00:00,400 --> 00:00:01,000\nFirst\n\n"
    "2\n00:00:02,000 --> 00:00:03,000\nSecond\n";

// Cue times count from the start of the window, not from frame 0 of the timeline. The first cue
// starts at 400 ms, local frame 10, so it appears at frame 15; its end at 1000 ms is exclusive, so
// frame 30 is already blank.
TEST(Subtitles, OutsideTheWindowAndBetweenCuesIsTransparent) {
  Build b{parsed(two_cues)};
  b.win = window(5, 100);  // local time 0 is frame 5
  auto s = subtitles(b);
  EXPECT_EQ(s->kind_name(), "talvo.generator.subtitles");
  EXPECT_NE(s->debug().find("cues: 2"), std::string::npos);
  struct Case {
    std::int64_t frame;
    bool drawn;
  };
  // Frames 4 and 105 lie just outside the window, which covers 5 to 104. The others sit on both
  // sides of a cue's start or end, or in the gap between the cues.
  for (const Case c : {Case{4, false}, Case{5 + 9, false}, Case{5 + 10, true}, Case{5 + 24, true},
                       Case{5 + 25, false}, Case{5 + 40, false}, Case{5 + 50, true}, Case{105, false}}) {
    SCOPED_TRACE(c.frame);
    const Frame f = draw(*s, 480, 270, c.frame);
    EXPECT_EQ(!transparent(f), c.drawn);
  }
}

// The cues run over frames 0 to 49 and 25 to 74, so frame 10 shows one and frame 30 both. ASS
// writes colours as blue, green, red, which makes 0000FF red and 00FF00 green.
TEST(Subtitles, OverlappingCuesShareAPlaceLaterOnTop) {
  const char* ass =
      "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, Bold, Italic, Alignment\n"
      "Style: Default,Arial,20,&H00FFFFFF,0,0,2\n\n[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
      "Dialogue: 0,0:00:00.00,0:00:02.00,Default,,0,0,0,,{\\c&H0000FF&}MMMM\n"
      "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,{\\c&H00FF00&}MMMM\n";
  auto s = subtitles({parsed(ass, Format::Ass)});
  const Frame one = draw(*s, 480, 270, 10);   // the first only
  const Frame both = draw(*s, 480, 270, 30);  // both
  const Ink a = ink(one), ab = ink(both);
  // The same text and alignment give the same box, so an equal corner means the second cue was not
  // stacked above or beside the first.
  EXPECT_EQ(a.left, ab.left);
  EXPECT_EQ(a.top, ab.top);
  const auto p = te_fx::testing::pixel(both, std::uint32_t(ab.cx()), std::uint32_t(ab.cy()));
  const auto q = te_fx::testing::pixel(one, std::uint32_t(ab.cx()), std::uint32_t(ab.cy()));
  // The middle of four letters can fall into a gap or onto a soft edge, where the colour says
  // nothing, so it is judged only on a nearly opaque pixel.
  if (p[3] > 0.9f) {
    EXPECT_GT(p[1], 0.9f);  // green over red
    EXPECT_LT(p[0], 0.1f);
    EXPECT_GT(q[0], 0.9f);
  }
}

TEST(Subtitles, FileStyleAnchorsAndPlainLook) {
  const char* anchored =
      "1\n00:00:00,000 --> 00:00:05,000\n{\\an8}Top\n\n"
      "2\n00:00:00,000 --> 00:00:05,000\n{\\an2}Bottom\n";
  auto styled = subtitles({parsed(anchored)});
  const Frame f = draw(*styled, 480, 270, 0);
  // Two separate inks: one within a tenth of the width of the top edge, one of the bottom.
  const auto px = te_fx::testing::pixels(f);
  // Reads alpha only, with the same 0.05 threshold that ink uses by default.
  const auto row_has_ink = [&](std::uint32_t y) {
    for (std::uint32_t x = 0; x < 480; ++x)
      if (px[(std::size_t(y) * 480 + x) * 4 + 3] > 0.05f) return true;
    return false;
  };
  // The probes follow from this: rows 12 and 258 lie inside the margins and stay blank, rows 32
  // and 238 lie 8 pixels further in and cross the text, and row 135 is the middle between the two
  // cues.
  const std::uint32_t margin = 24;  // 0.05 of the width
  EXPECT_FALSE(row_has_ink(margin / 2));
  EXPECT_TRUE(row_has_ink(margin + 8));
  EXPECT_TRUE(row_has_ink(270 - margin - 8));
  EXPECT_FALSE(row_has_ink(270 - margin / 2));
  EXPECT_FALSE(row_has_ink(135));

  // Without the file style, bold, italic, a colour and an anchor change nothing.
  const char* marked = "1\n00:00:00,000 --> 00:00:05,000\n{\\an8}<b><i><font color=\"#ff0000\">Word</font></i></b>\n";
  const char* plain = "1\n00:00:00,000 --> 00:00:05,000\nWord\n";
  // With the file style off, the marked and the plain cue must render to identical pixels, so tags
  // may neither affect the look nor leak into the text.
  Build off{parsed(marked)};
  off.file_style = false;
  Build off_plain{parsed(plain)};
  off_plain.file_style = false;
  EXPECT_EQ(te_fx::testing::pixels(draw(*subtitles(off), 480, 270, 0)),
            te_fx::testing::pixels(draw(*subtitles(off_plain), 480, 270, 0)));
  // With it, they do.
  EXPECT_NE(te_fx::testing::pixels(draw(*subtitles({parsed(marked)}), 480, 270, 0)),
            te_fx::testing::pixels(draw(*subtitles({parsed(plain)}), 480, 270, 0)));
}

// Bold in the file means weight 700 and replaces the generator's weight instead of adding to it,
// so a bold cue under weight 900 must match a plain cue under weight 700.
TEST(Subtitles, BoldOnAHeavyGeneratorDrawsAt700) {
  const char* bold = "1\n00:00:00,000 --> 00:00:05,000\n<b>Heavy</b>\n";
  const char* plain = "1\n00:00:00,000 --> 00:00:05,000\nHeavy\n";
  Build heavy{parsed(bold)};
  heavy.weight = 900;
  Build at700{parsed(plain)};
  at700.weight = 700;
  EXPECT_EQ(te_fx::testing::pixels(draw(*subtitles(heavy), 480, 270, 0)),
            te_fx::testing::pixels(draw(*subtitles(at700), 480, 270, 0)));
}

TEST(Subtitles, ACueWhoseFontIsGoneIsLeftOut) {
  te_text::testing::FontDir dir;
  dir.add(te_text::testing::dejavu_dir / "DejaVuSans.ttf");
  const auto bold_file = dir.add(te_text::testing::dejavu_dir / "DejaVuSans-Bold.ttf");
  const char* mixed =
      "1\n00:00:00,000 --> 00:00:05,000\n{\\an8}Plain\n\n"
      "2\n00:00:00,000 --> 00:00:05,000\n<b>Bold</b>\n";
  Build b{parsed(mixed)};
  b.catalogue = dir.catalogue();
  auto s = subtitles(b);
  // The order matters: the generator is built while the bold file exists, and the file goes away
  // before the draw. The failure therefore arises while rendering, where one cue is dropped and
  // the other still drawn.
  std::filesystem::remove(bold_file);
  const Ink k = ink(draw(*s, 480, 270, 0));
  EXPECT_GT(k.pixels, 0u);
  EXPECT_LT(k.bottom, 135);  // only the top cue
  // Nothing drawable at all: transparent.
  Build only_bold{parsed("1\n00:00:00,000 --> 00:00:05,000\n<b>Bold</b>\n")};
  // This generator is built after the removal from the same catalogue, which still lists the bold
  // face, so making it succeeds and only the picture comes out empty.
  only_bold.catalogue = b.catalogue;
  EXPECT_TRUE(transparent(draw(*subtitles(only_bold), 480, 270, 0)));
}

// The cache holds one set of active cues. Frames without cues neither count as a rebuild nor
// discard it, so frame 60 still finds the second cue after blank frames 75 to 79, while going back
// to frame 12 costs a third rebuild.
TEST(Subtitles, TheCacheIsRebuiltOncePerChangeOfCues) {
  auto s = subtitles({parsed(two_cues)});
  for (std::int64_t f = 0; f < 80; ++f) draw(*s, 480, 270, f);
  // Frames 10..24 show the first cue, 50..74 the second: two sets of active cues.
  EXPECT_EQ(s->rebuilds(), 2u);
  draw(*s, 480, 270, 60);
  EXPECT_EQ(s->rebuilds(), 2u);
  draw(*s, 480, 270, 12);
  EXPECT_EQ(s->rebuilds(), 3u);
}

// The fingerprint covers the file hash, the file style switch and the motion. Reveal is included
// even though the subtitles ignore it when drawing, so unequal digests do not imply unequal
// pictures.
TEST(Subtitles, FingerprintAndRasterScale) {
  const std::string base = digest(*subtitles({parsed(two_cues)}));
  Build other_file{parsed(two_cues)};
  other_file.source = "b";
  Build no_style{parsed(two_cues)};
  no_style.file_style = false;
  Build reveal{parsed(two_cues)};
  reveal.motion.reveal = Animated<double>::fixed(0.5);
  EXPECT_NE(base, digest(*subtitles(other_file)));
  EXPECT_NE(base, digest(*subtitles(no_style)));
  EXPECT_NE(base, digest(*subtitles(reveal)));
  EXPECT_EQ(base, digest(*subtitles({parsed(two_cues)})));
  // Reveal does not change the picture.
  EXPECT_EQ(te_fx::testing::pixels(draw(*subtitles(reveal), 480, 270, 12)),
            te_fx::testing::pixels(draw(*subtitles({parsed(two_cues)}), 480, 270, 12)));

  Build three{parsed(two_cues)};
  three.motion.scale = *te_types::anim::Curve<Point2>::make(
      {te_types::anim::Keyframe<Point2>{at25(0), {1, 1}, {}}, te_types::anim::Keyframe<Point2>{at25(10), {3, 1}, {}}});
  // The raster scale takes the largest component over the keys, here x = 3 at frame 10, so the
  // text is not enlarged from a smaller raster.
  EXPECT_DOUBLE_EQ(subtitles(three)->raster(), 3.0);
  Build zero{parsed(two_cues)};
  zero.motion.scale = Animated<Point2>::fixed({0, 0});
  auto z = subtitles(zero);
  // A zero scale is raised to the lower bound, which keeps the division by the raster scale
  // defined; the picture itself still vanishes.
  EXPECT_DOUBLE_EQ(z->raster(), 0.001);
  EXPECT_TRUE(transparent(draw(*z, 480, 270, 12)));
}

TEST(Subtitles, FaceSampleGoesInPiecesPastTheLayoutLimit) {
  // 3000 distinct CJK characters in three cues: more than one layout takes.
  std::string file;
  for (int k = 0; k < 3; ++k) {
    std::string text;
    // These code points all take three bytes in UTF-8. The first, 0x4E00, becomes E4 B8 80, so
    // three cues of 1000 characters make 9000 bytes.
    for (char32_t cp = 0x4E00 + 1000 * k; cp < 0x4E00 + 1000 * (k + 1); ++cp) {
      text.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    file += std::to_string(k + 1) + "\n00:00:0" + std::to_string(k) + ",000 --> 00:00:0" + std::to_string(k) +
            ",500\n" + text + "\n\n";
  }
  auto cues = parsed(file);
  const auto pieces = face_sample(*cues, te_text::layout::max_text_bytes);
  ASSERT_EQ(pieces.size(), 2u);
  std::size_t bytes = 0;
  for (const auto& p : pieces) {
    EXPECT_LE(p.size(), te_text::layout::max_text_bytes);
    // A cut inside a character would leave a remainder here and give the layout broken UTF-8.
    EXPECT_EQ(p.size() % 3, 0u);  // whole characters
    bytes += p.size();
  }
  EXPECT_EQ(bytes, 9000u);
  EXPECT_FALSE(subtitles({cues})->faces().empty());
  // Under the limit: one piece, sorted, control characters out, duplicates once.
  auto small = parsed("1\n00:00:00,000 --> 00:00:01,000\ncba\tab\n");
  EXPECT_EQ(face_sample(*small, 8192), std::vector<std::string>{"abc"});
}

TEST(Subtitles, AHundredThousandCuesAtOnceDrawSixtyFour) {
  std::string file;
  // The longest entry takes 40 bytes: six digits, a 29-byte time line, the letter and four line
  // breaks.
  file.reserve(100000 * 40);
  for (int k = 0; k < 100000; ++k) file += std::to_string(k + 1) + "\n00:00:00,000 --> 00:00:01,000\nx\n\n";
  auto s = subtitles({parsed(file)});
  const Frame f = draw(*s, 480, 270, 0);
  // Read after the draw, because it reports on the latest render. All the cues are active at frame
  // 0, so only the cap holds the number down.
  EXPECT_EQ(s->last_cues(), max_drawn_cues);
  EXPECT_FALSE(transparent(f));
}

// The kind supports version 1, so version 0 is refused, and the error names the kind, the
// requested version and the supported one.
TEST(Subtitles, Refusals) {
  auto v = Subtitles::make(te_fx::testing::samples::node(), 0, window(), text_spec(""), still_motion(),
                           parsed(two_cues), {}, true, 64, 64, te_image::format::PixelFormat::Rgba32F, dejavu());
  ASSERT_FALSE(v);
  EXPECT_EQ(*v.error().version(), (VersionRefusal{"talvo.generator.subtitles", 0, 1}));
}

}  // namespace
}  // namespace gen_test
