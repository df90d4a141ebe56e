// The timecode generator: its counter texts, drop frame, renders and fingerprint.
#include <limits>

#include <te_fx/generators/timecode.hpp>
#include <te_fx/generators/title.hpp>

#include "support.hpp"

namespace gen_test {
namespace {

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// The window covers frames 0 to 99999. A refusal is recorded as a failure and gives null, so
// callers may dereference the result only for accepted input.
std::unique_ptr<Timecode> timecode(std::int64_t num, std::uint64_t den, Counter counter, std::int64_t offset = 0,
                                   bool drop = false, te_text::fonts::SharedCatalogue cat = dejavu(),
                                   std::uint32_t w = 480, std::uint32_t h = 270) {
  auto t = Timecode::make(te_fx::testing::samples::node(), 1, window(0, 100000), num, den, counter, offset, drop,
                          text_spec(""), still_motion(), w, h, te_image::format::PixelFormat::Rgba32F,
                          std::move(cat));
  EXPECT_TRUE(t) << (t ? std::string() : t.error().message());
  return t ? std::move(*t) : nullptr;
}

TEST(Counter, Spellings) {
  struct Case {
    Counter counter;
    std::int64_t num;
    std::uint64_t den;
    // Added together before spelling: -125 + 100 = -25 frames, one second below zero at 25 fps.
    std::int64_t frame, offset;
    // Drop frame skips numbers, not pictures: ;00 and ;01 are left out at each minute except each
    // tenth. Frame 1800 thus reads 00:01:00;02, and ten minutes hold 18000 - 18 = 17982 frames.
    bool drop;
    const char* want;
  };
  // In the plain case, 93784 frames at 25 fps are 3751 s and 9 frames, or 01:02:31:09. At the
  // extremes, time saturates at the 64-bit limit in milliseconds: 9223372036854775.807 s is
  // 2562047788015 h 12 min 55.807 s, and the seconds form cuts the same value to .80.
  const Case cases[] = {
      {Counter::Timecode, 25, 1, -100, 100, false, "00:00:00:00"},
      {Counter::Timecode, 25, 1, -125, 100, false, "-00:00:01:00"},
      {Counter::Timecode, 25, 1, 93784 * 25 / 25, 0, false, "01:02:31:09"},
      {Counter::Timecode, 30000, 1001, 1800, 0, true, "00:01:00;02"},
      {Counter::Timecode, 30000, 1001, 17982, 0, true, "00:10:00;00"},
      {Counter::Timecode, 30000, 1001, 17981, 0, true, "00:09:59;29"},
      {Counter::Timecode, 30000, 1001, 1800, 0, false, "00:01:00:00"},
      {Counter::Timecode, 2997, 100, 1800, 0, false, "1800"},
      {Counter::Timecode, 300, 1, 7, 0, false, "7"},                            // above 256 fps
      {Counter::Timecode, 25, u64_max, 7, 0, false, "7"},                       // den beyond i64
      {Counter::Timecode, 25, 1, 25 * 3600 * 100, 0, false, "9000000"},         // 100 hours
      {Counter::Clock, 30000, 1001, 30, 0, false, "00:00:01.001"},
      {Counter::Clock, 25, 1, 1562, 0, false, "00:01:02.480"},
      {Counter::Clock, 1, 1, 123 * 3600, 0, false, "123:00:00.000"},
      {Counter::Clock, 25, 1, -25, 0, false, "-00:00:01.000"},
      {Counter::Clock, 0, 1, 99, 0, false, "00:00:00.000"},
      {Counter::Seconds, 30000, 1001, 30, 0, false, "1.00"},
      {Counter::Seconds, 200, 1, -1, 0, false, "0.00"},
      {Counter::Seconds, 200, 1, -2, 0, false, "-0.01"},
      {Counter::Seconds, 4, 1, 250, 0, false, "62.50"},
      {Counter::Seconds, 4, 1, -5, 0, false, "-1.25"},
      {Counter::Frames, 25, 1, 41, 1, false, "42"},
      // The sum saturates, and so do products past 128 bits.
      {Counter::Frames, 25, 1, i64_max, 5, false, "9223372036854775807"},
      {Counter::Frames, 25, 1, i64_min, -5, false, "-9223372036854775808"},
      {Counter::Clock, 1, u64_max, i64_max, 0, false, "2562047788015:12:55.807"},
      {Counter::Clock, 1, u64_max, i64_min, 0, false, "-2562047788015:12:55.808"},
      {Counter::Seconds, 1, u64_max, i64_max, 0, false, "9223372036854775.80"},
      {Counter::Seconds, -1, 1, 1, 0, false, "-1.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(spelling(c.counter, c.frame, c.offset, c.num, c.den, c.drop), c.want);
  }
}

// A request for drop frame is quietly ignored at other rates instead of refused. A fractional rate
// is not enough, as 24000/1001 shows, and neither is a nominal 30.
TEST(Timecode, DropFrameSurvivesOnlyAtNtscRates) {
  struct Case {
    std::int64_t num;
    std::uint64_t den;
    bool kept;
  };
  for (const Case c : {Case{30000, 1001, true}, Case{60000, 1001, true}, Case{25, 1, false},
                       Case{24000, 1001, false}, Case{30, 1, false}}) {
    auto t = timecode(c.num, c.den, Counter::Timecode, 0, true);
    EXPECT_EQ(t->drop_frame(), c.kept) << c.num << "/" << c.den;
  }
  EXPECT_EQ(timecode(25, 1, Counter::Timecode, 0, true)->spelling(25), "00:00:01:00");
  // Counting uses the nominal 24 frames per second, so frame 24 reads as a full second although
  // slightly more time has passed.
  EXPECT_EQ(timecode(24000, 1001, Counter::Timecode, 0, true)->spelling(24), "00:00:01:00");
}

// The title generator serves as the reference: given the counter's text and the same look, motion
// and window, it must produce identical pixels. Frame 31 is 00:00:01:06 and frame 1234 is
// 00:00:49:09.
TEST(Timecode, RenderDrawsTheCounterOfTheFrame) {
  auto t = timecode(25, 1, Counter::Timecode, 0);
  EXPECT_EQ(t->kind_name(), "talvo.generator.timecode");
  EXPECT_EQ(t->input_count(), 0u);
  EXPECT_NE(t->debug().find("counter: \"hh:mm:ss:ff\", offset: 0"), std::string::npos);
  // The same picture as a title of that text.
  for (std::int64_t frame : {0, 31, 1234}) {
    auto title = Title::make(te_fx::testing::samples::node(), 1, window(0, 100000), text_spec(t->spelling(frame)),
                             still_motion(), 480, 270, te_image::format::PixelFormat::Rgba32F, dejavu());
    ASSERT_TRUE(title);
    const Frame a = draw(*t, 480, 270, frame);
    // Keeps two blank pictures from passing as equal.
    EXPECT_FALSE(transparent(a));
    EXPECT_EQ(te_fx::testing::pixels(a), te_fx::testing::pixels(draw(**title, 480, 270, frame)));
  }
  // The window's end is exclusive, so its first frame outside is 100000.
  EXPECT_TRUE(transparent(draw(*t, 480, 270, 100000)));
}

TEST(Timecode, Fingerprint) {
  const std::string base = digest(*timecode(25, 1, Counter::Timecode));
  EXPECT_EQ(base, digest(*timecode(25, 1, Counter::Timecode)));
  EXPECT_NE(base, digest(*timecode(25, 1, Counter::Timecode, 1)));
  EXPECT_NE(base, digest(*timecode(25, 1, Counter::Clock)));
  EXPECT_NE(base, digest(*timecode(30, 1, Counter::Timecode)));
  // Drop frame asked for where it cannot apply is no change at all.
  EXPECT_EQ(base, digest(*timecode(25, 1, Counter::Timecode, 0, true)));
  // Renders keep nothing that the fingerprint would see.
  auto t = timecode(25, 1, Counter::Timecode);
  // Drawing may fill internal state, but the digest taken afterwards must still equal that of a
  // generator that never drew.
  draw(*t, 480, 270, 17);
  EXPECT_EQ(digest(*t), base);
  EXPECT_FALSE(t->faces().empty());

  te_text::testing::FontDir dir;
  dir.add(te_text::testing::dejavu_dir / "DejaVuSans.ttf", "face.ttf");
  const std::string before = digest(*timecode(25, 1, Counter::Timecode, 0, false, dir.catalogue()));
  // Puts a different font under the same file name, so only the contents can tell the two apart.
  // The first digest has to be taken before this, and the catalogue is asked for again afterwards.
  dir.add(te_text::testing::dejavu_dir / "DejaVuSans-Bold.ttf", "face.ttf");
  EXPECT_NE(before, digest(*timecode(25, 1, Counter::Timecode, 0, false, dir.catalogue())));
  // The comparisons above would miss a change that shifts all digests alike; this fixed value
  // catches it. It also depends on the helper's defaults, such as the window, look and frame size.
  EXPECT_EQ(base, "26f6013d");  // golden: node 7, DejaVu Sans, 25 fps, 480 x 270
}

}  // namespace
}  // namespace gen_test
