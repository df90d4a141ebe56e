// Field cadence: the verdict rules, and interlaced and telecined files made by ffmpeg.
#include <gtest/gtest.h>

#include <set>

#include "fixtures.hpp"
#include "pictures.hpp"
#include "te_media/fields.hpp"
#include "te_media/reader.hpp"

using namespace te_media;
using fields::Cadence;
using fields::FieldParity;
using container::FieldOrder;
using te_time::rational::Rational;
using te_time::time::RationalTime;

namespace {
// Marks the combed pictures of 2:3 pulldown. Film frames A B C D shown for 2, 3, 2 and 3 fields
// become pictures AA BB BC CD DD, so the third and fourth of each five mix two frames. Phase 0
// raises scores 2, 3, 7, 8 and phase 1 raises 3, 4, 8, 9. Adding 5 before subtracting keeps the
// unsigned value from wrapping for phases up to 5.
std::vector<float> pattern(std::size_t n, std::size_t phase) {
  std::vector<float> v(n, 0.001f);
  for (std::size_t i = 0; i < n; ++i) {
    const auto r = (i + 5 - phase) % 5;
    if (r == 2 || r == 3) v[i] = 0.3f;
  }
  return v;
}
// Scrolling pictures, so that pictures mixing two film frames show a strong comb pattern.
std::filesystem::path interlaced(const std::string& name, const std::string& filter) {
  // The result is remembered by name, so each filter needs a file name of its own. The filter
  // "null" passes the pictures through unchanged.
  return fixtures::make(name, {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=24:duration=1.5", "-vf", filter, "-c:v",
                               "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-q:v", "2"});
}
}  // namespace

TEST(Cadence, Verdicts) {
  using P = std::optional<FieldParity>;
  const std::vector<P> none;
  // Three votes against two for bottom first. In the table below this majority must win over a
  // container that states top first.
  const std::vector<P> votes = {FieldParity::BottomFirst, FieldParity::BottomFirst, FieldParity::BottomFirst,
                                FieldParity::TopFirst, FieldParity::TopFirst};
  struct Case {
    std::vector<float> scores;
    std::vector<P> parities;
    FieldOrder order;
    Cadence expected;
  };
  // Flat low scores follow the stated order, and evenly high ones don't count as pulldown because
  // no five-picture rhythm stands out. Pulldown with an unstated order is expected to come out as
  // top first.
  const Case cases[] = {
      {pattern(9, 0), none, FieldOrder::TopFieldFirst, Cadence::interlaced(FieldParity::TopFirst)},  // too few
      {std::vector<float>(24, 0.0f), none, FieldOrder::TopFieldFirst, Cadence::interlaced(FieldParity::TopFirst)},
      {std::vector<float>(24, 0.0f), none, FieldOrder::Progressive, Cadence::progressive()},
      {std::vector<float>(24, 0.0f), votes, FieldOrder::TopFieldFirst, Cadence::interlaced(FieldParity::BottomFirst)},
      {pattern(24, 1), none, FieldOrder::TopFieldFirst, Cadence::pulldown(FieldParity::TopFirst, 1)},
      {pattern(24, 0), none, FieldOrder::Unstated, Cadence::pulldown(FieldParity::TopFirst, 0)},
      {std::vector<float>(24, 0.5f), none, FieldOrder::BottomFieldFirst, Cadence::interlaced(FieldParity::BottomFirst)},
  };
  for (const auto& c : cases) EXPECT_EQ(Cadence::detect(c.scores, c.parities, c.order), c.expected);
  // Equal differences: the lower phase wins.
  std::vector<float> tie(10, 0.0f);
  tie[2] = tie[3] = tie[7] = tie[8] = 0.5f;
  EXPECT_EQ(Cadence::detect(tie, none, FieldOrder::TopFieldFirst).phase, 0);
}

TEST(Cadence, InterlacedFileIsShownAtFieldRate) {
  auto r = reader::VideoReader::over(fixtures::open_file(interlaced("interlaced.mkv", "null")), std::nullopt);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->cadence(), Cadence::interlaced(FieldParity::TopFirst));
  // Each stored picture gives two outputs, one per field: entry n becomes outputs 2n and 2n + 1.
  // Outputs 4 and 5 below are thus the two fields of entry 2.
  EXPECT_EQ(r->output_count(), 2 * r->entry_count());
  te_image::pool::FramePool pool(64ull << 20);
  auto even = r->frame(4, pool);
  auto odd = r->frame(5, pool);
  ASSERT_TRUE(even && odd) << (even ? odd.error().display() : even.error().display());
  auto half = r->half_step(2);
  ASSERT_TRUE(half);
  // The second field is shown at the half step of its entry, and looking that time up must lead
  // back to the same output.
  EXPECT_EQ(odd->pts(), *half);
  EXPECT_TRUE(even->pts() < odd->pts());
  EXPECT_EQ(r->frame_at(*half), 5u);
}

TEST(Cadence, TelecinedFileHasItsPulldownUndone) {
  auto r = reader::VideoReader::over(fixtures::open_file(interlaced("telecined.mkv", "scroll=v=0.03,telecine=pattern=23")),
                                     std::nullopt);
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->cadence().kind, Cadence::Kind::Pulldown);
  const auto e = r->entry_count();
  // Each full group of five stored pictures after the phase gives four film frames. With 45
  // entries, phase 0 gives 36 outputs; phase 1 leaves 44 entries, so eight full groups and 32
  // outputs.
  EXPECT_EQ(r->output_count(), 4 * ((e - r->cadence().phase) / 5));
  te_image::pool::FramePool pool(64ull << 20);
  // Output 2 is the third film frame of its group, whose two fields lie in different stored
  // pictures, so it can only come from weaving.
  auto woven = r->frame(2, pool);
  ASSERT_TRUE(woven) << woven.error().display();
  // Stored cadence travels with the index: no detection on reopening.
  auto again = reader::VideoReader::over(fixtures::open_file(interlaced("telecined.mkv", "scroll=v=0.03,telecine=pattern=23")),
                                         r->indexed());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->cadence(), r->cadence());
}

// Telecined H.264 coded top field first: every output picture is one of the film frames, woven
// from the right fields.
TEST(Cadence, TelecinedH264WeavesTheFilmFrames) {
  const std::string film = "testsrc2=size=64x64:rate=24000/1001:duration=2.5,scroll=v=0.03";
  // Quantiser 0 makes libx264 lossless here. Without it no woven picture could equal a film frame
  // byte for byte.
  const auto path = fixtures::make("telecined-h264.mkv", {"-f", "lavfi", "-i", film, "-vf",
                                                          "telecine=first_field=top:pattern=23", "-c:v", "libx264",
                                                          "-qp", "0", "-flags", "+ilme+ildct", "-x264-params", "tff=1",
                                                          "-pix_fmt", "yuv420p"});
  auto [status, raw] = fixtures::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", film, "-f", "rawvideo",
                                      "-pix_fmt", "yuv420p", "-"});
  ASSERT_EQ(status, 0);
  // One yuv420p picture has 4096 luma bytes and two chroma planes of 1024, 6144 in all.
  const std::size_t bytes = 64 * 64 * 3 / 2;
  // The set answers only whether a picture is one of the film frames. It doesn't check their order
  // or whether one is repeated or left out.
  std::set<std::string> frames;
  for (std::size_t at = 0; at + bytes <= raw.size(); at += bytes) frames.insert(raw.substr(at, bytes));

  auto r = reader::VideoReader::over(fixtures::open_file(path), std::nullopt);
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->cadence().kind, Cadence::Kind::Pulldown);
  EXPECT_EQ(r->cadence().first_field, FieldParity::TopFirst);
  te_image::pool::FramePool pool(64ull << 20);
  std::size_t foreign = 0;
  for (std::uint64_t m = 0; m < r->output_count(); ++m) {
    auto f = r->frame(m, pool);
    ASSERT_TRUE(f) << f.error().display();
    if (!frames.contains(fixtures::packed(*f))) ++foreign;
  }
  // Guards the loop above, which would find nothing foreign if there were few or no outputs.
  EXPECT_GT(r->output_count(), 40u);
  EXPECT_EQ(foreign, 0u);
}
