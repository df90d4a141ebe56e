// The video reader against the ffmpeg program's own pictures, and the source geometry rules.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.hpp"
#include "pictures.hpp"
#include "te_media/reader.hpp"

using namespace te_media;
using te_image::format::PixelFormat;
using te_time::rational::Rational;
using te_time::time::RationalTime;

namespace {

using fixtures::packed;

te_image::pool::FramePool new_pool() { return te_image::pool::FramePool(64ull << 20); }

std::string raw_frame_oracle(const std::filesystem::path& p, std::uint64_t n) {
  auto [status, out] = fixtures::run({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + p.string(), "-vf",
                                      "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1", "-f", "rawvideo",
                                      "-pix_fmt", "yuv420p", "-"});
  return out;
}

std::filesystem::path ffv1(const std::string& name, const std::string& size, const std::string& pix_fmt) {
  return fixtures::make(name, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.4", "-vf", "scale=" + size,
                               "-c:v", "ffv1", "-g", "4", "-pix_fmt", pix_fmt});
}

}  // namespace

TEST(VideoReader, FramesEqualFfmpegOracleAndStepForwardWithoutSeeking) {
  const auto path = fixtures::av_mkv();
  auto stream = fixtures::open_file(path);
  auto* raw = stream.get();
  auto r = reader::VideoReader::over(std::move(stream), std::nullopt);
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->output_count(), 25u);
  auto p = new_pool();
  for (std::uint64_t n : {7u, 3u, 24u}) {
    auto f = r->frame(n, p);
    ASSERT_TRUE(f) << f.error().display();
    EXPECT_EQ(f->format(), PixelFormat::Yuv420P);
    EXPECT_EQ(packed(*f), raw_frame_oracle(path, n)) << "frame " << n;
    // Times are the index's, counted from the first picture.
    EXPECT_EQ(f->pts(), (RationalTime{static_cast<std::int64_t>(n) * 40, Rational::constant(1000, 1)}));
  }
  ASSERT_TRUE(r->frame(10, p));
  const auto seeks = raw->seeks;
  ASSERT_TRUE(r->frame(11, p));
  ASSERT_TRUE(r->frame(12, p));
  EXPECT_EQ(raw->seeks, seeks);  // forward: decoded on, no seek
  auto again = r->frame(12, p);
  auto first = r->source_frame(12, p);
  ASSERT_TRUE(again && first);
  EXPECT_EQ((*again->cpu())->storage(), (*first->cpu())->storage());  // the same picture, not decoded again
  auto beyond = r->frame(25, p);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().display(), "nie ma klatki 25 — indeks naliczył ich 25");
}

TEST(VideoReader, FrameAtTimeAndHalfStep) {
  auto r = reader::VideoReader::over(fixtures::open_file(fixtures::av_mkv()), std::nullopt);
  ASSERT_TRUE(r);
  const auto ms = Rational::constant(1000, 1);
  EXPECT_EQ(r->frame_at(RationalTime{0, ms}), 0u);
  EXPECT_EQ(r->frame_at(RationalTime{79, ms}), 1u);
  EXPECT_EQ(r->frame_at(RationalTime{80, ms}), 2u);
  EXPECT_FALSE(r->frame_at(RationalTime{-1, ms}));
  EXPECT_EQ(r->half_step(2), (RationalTime{200, Rational::constant(2000, 1)}));
}

TEST(VideoReader, StoredIndexOnSequentialHandleNeedsSeeking) {
  auto first = reader::VideoReader::over(fixtures::open_file(fixtures::av_mkv()), std::nullopt);
  ASSERT_TRUE(first);
  auto refused = reader::VideoReader::over(fixtures::open_file(fixtures::av_mkv(), false), std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<error::NeedsSeeking>());
  auto seq = reader::VideoReader::over(fixtures::open_file(fixtures::av_mkv(), false), first->indexed());
  ASSERT_TRUE(seq);
  auto p = new_pool();
  auto f = seq->frame(0, p);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().display(), "przewinięcie do klatki kluczowej wymaga przewijania, a uchwyt jest sekwencyjny");
}

TEST(VideoReader, UnsupportedLayoutsAreRefused) {
  auto p = new_pool();
  auto ten_bit = reader::VideoReader::over(fixtures::open_file(ffv1("p10.mkv", "64:48", "yuv420p10le")), std::nullopt);
  ASSERT_TRUE(ten_bit);
  auto f = ten_bit->frame(0, p);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().display(), "dekoder oddał układ pikseli `yuv420p10le`, dla którego silnik nie ma formatu klatki");

  auto odd = reader::VideoReader::over(fixtures::open_file(ffv1("odd.mkv", "63:47", "yuv420p")), std::nullopt);
  ASSERT_TRUE(odd);
  auto o = odd->frame(0, p);
  ASSERT_FALSE(o);
  ASSERT_TRUE(o.error().is<error::Image>()) << o.error().display();

  auto audio_only = reader::VideoReader::over(fixtures::open_file(fixtures::surround_wav()), std::nullopt);
  ASSERT_FALSE(audio_only);
  EXPECT_TRUE(audio_only.error().is<error::NoReadableStream>());
}

TEST(VideoReader, RotatedStreamIsTurnedUpright) {
  auto r = reader::VideoReader::over(fixtures::open_file(fixtures::rotated_mp4()), std::nullopt);
  ASSERT_TRUE(r);
  auto p = new_pool();
  auto f = r->frame(0, p);
  ASSERT_TRUE(f) << f.error().display();
  EXPECT_EQ(f->size().width, 48u);
  EXPECT_EQ(f->size().height, 64u);
}

TEST(SourceGeometry, SquarePixelSizes) {
  struct Case {
    std::uint32_t w, h;
    Rational aspect;
    Rational desqueeze;
    PixelFormat format;
    std::uint32_t width;
  };
  const Case cases[] = {
      {720, 576, Rational::constant(16, 15), Rational::constant(1, 1), PixelFormat::Yuv444P, 768},
      {720, 576, Rational::constant(64, 45), Rational::constant(1, 1), PixelFormat::Yuv444P, 1024},
      {1920, 1080, Rational::constant(1, 1), Rational::constant(2, 1), PixelFormat::Yuv420P, 3840},
      {640, 480, Rational::constant(4, 3), Rational::constant(1, 1), PixelFormat::Yuv420P, 854},
      {640, 480, Rational::constant(4, 3), Rational::constant(1, 1), PixelFormat::Yuv444P, 853},
      {640, 480, Rational::constant(1, 100000), Rational::constant(1, 1), PixelFormat::Yuv444P, 1},
      {640, 480, Rational::constant(1, 100000), Rational::constant(1, 1), PixelFormat::Nv12, 2},
  };
  for (const auto& c : cases) {
    geometry::SourceGeometry g;
    g.width = c.w;
    g.height = c.h;
    g.sample_aspect = c.aspect;
    g.desqueeze = c.desqueeze;
    auto s = g.square_pixel_size_for(c.format);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width, c.width) << c.w << " " << c.aspect;
    EXPECT_EQ(s->height, c.h);
  }
  geometry::SourceGeometry g;
  g.sample_aspect = Rational::constant(4, 3);
  g.aspect_override = Rational::constant(1, 2);
  g.desqueeze = Rational::constant(2, 1);
  EXPECT_TRUE(g.is_identity());  // the override replaces the stream's aspect
  g.sample_aspect = Rational::constant(std::numeric_limits<std::int64_t>::max(), 1);
  g.aspect_override.reset();
  auto overflow = g.square_pixel_size();
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().display(), "znacznik czasu z kontenera nie jest czasem silnika: wynik nie mieści się w i64");
}
