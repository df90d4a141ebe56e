// The video reader against the ffmpeg program's own pictures, and the source geometry rules.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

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

// What decoders give for the pictures devices write, held without loss of rows, columns or depth:
// 10-bit 4:2:0 as P010, 4:2:0 of an odd size as 4:4:4 at that size, deeper 4:2:2 and 4:4:4 as
// RGBA16; each against ffmpeg's conversion of the same picture (zimg's for RGBA16, as swscale's
// deep YCbCr to RGB path rounds coarsely). The chroma is interpolated at its stated siting, which
// the oracles place their own way: those rows hold a bound on the mean difference, and their luma
// (4:4:4) must be exact.
TEST(VideoReader, DeviceLayoutsAreHeldAtTheirSizeAndDepth) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    const char* pix_fmt;
    PixelFormat held;
    const char* oracle;  // ffmpeg's filter and output format for the same picture
    int largest;         // largest difference, in the held format's code values (-1: not bounded)
    double mean;         // mean difference
  };
  const char* swscale = "scale=flags=bilinear+full_chroma_int+accurate_rnd:in_h_chr_pos=0:in_v_chr_pos=128:"
                        "in_color_matrix=bt709:in_range=tv,format=";
  const char* zimg = "zscale=matrixin=709:rangein=limited:filter=bilinear,format=";
  const Case cases[] = {
      {"p10.mkv", 64, 48, "yuv420p10le", PixelFormat::P010, "p010le", 0, 0.0},
      {"odd420.mkv", 63, 47, "yuv420p", PixelFormat::Yuv444P, "yuv444p", -1, 1.5},
      {"p210.mkv", 64, 48, "yuv422p10le", PixelFormat::Rgba16, "rgba64le", -1, 512.0},
      {"p410.mkv", 63, 47, "yuv444p10le", PixelFormat::Rgba16, "rgba64le", 320, 64.0},
  };
  auto p = new_pool();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Soft colour, so that the oracle's interpolation of the chroma and the reader's come close.
    const std::string size = std::to_string(c.width) + ":" + std::to_string(c.height);
    const auto path = fixtures::make(c.name, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.2", "-vf",
                                              "format=yuv444p,boxblur=lr=0:cr=4,scale=" + size, "-colorspace", "bt709",
                                              "-c:v", "ffv1", "-pix_fmt", c.pix_fmt});
    auto r = reader::VideoReader::over(fixtures::open_file(path), std::nullopt);
    ASSERT_TRUE(r) << r.error().display();
    auto f = r->frame(2, p);
    ASSERT_TRUE(f) << f.error().display();
    EXPECT_EQ(f->format(), c.held);
    EXPECT_EQ(f->size(), (te_image::size::Size{c.width, c.height}));
    const bool wide = c.held != PixelFormat::Yuv444P;
    auto [status, want] = fixtures::run({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + path.string(), "-vf",
                                         std::string("select=eq(n\\,2),") + (c.held == PixelFormat::Rgba16 ? zimg : swscale) +
                                             c.oracle,
                                         "-frames:v", "1", "-f", "rawvideo", "-"});
    const auto got = packed(*f);
    ASSERT_EQ(got.size(), want.size());
    const auto code = [&](const std::string& bytes, std::size_t i) {
      int v = static_cast<unsigned char>(bytes[i]);
      if (wide) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
      return v;
    };
    int worst = 0;
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < got.size(); i += wide ? 2 : 1, ++count) {
      const int d = std::abs(code(got, i) - code(want, i));
      worst = std::max(worst, d);
      sum += d;
    }
    if (c.largest >= 0) EXPECT_LE(worst, c.largest);
    EXPECT_LE(sum / static_cast<double>(count), c.mean);
    // Every row and column of the luma is the decoder's own.
    if (c.held == PixelFormat::Yuv444P)
      EXPECT_EQ(got.substr(0, std::size_t{c.width} * c.height), want.substr(0, std::size_t{c.width} * c.height));
  }
}

// A layout no conversion holds is refused with its name and size.
TEST(VideoReader, UnheldLayoutsAreRefusedByNameAndSize) {
  auto p = new_pool();
  auto odd = reader::VideoReader::over(fixtures::open_file(ffv1("yuv410.mkv", "64:48", "yuv410p")), std::nullopt);
  ASSERT_TRUE(odd);
  auto o = odd->frame(0, p);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().display(), "dekoder oddał układ pikseli `yuv410p 64x48`, dla którego silnik nie ma formatu klatki");

  auto audio_only = reader::VideoReader::over(fixtures::open_file(fixtures::surround_wav()), std::nullopt);
  ASSERT_FALSE(audio_only);
  EXPECT_TRUE(audio_only.error().is<error::NoReadableStream>());
}

// A still cut short is refused before anything is decoded; a whole one of 4096 x 4096 decodes.
TEST(VideoReader, StillsCutShortAreRefused) {
  const auto whole = fixtures::make("big.jpg", {"-f", "lavfi", "-i", "testsrc2=size=4096x4096", "-frames:v", "1"});
  const auto png = fixtures::make("whole.png", {"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1"});
  const auto cut = [](const std::filesystem::path& from, const char* name, std::size_t keep) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto to = fixtures::temp_dir() / name;
    std::ofstream(to, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(std::min(keep, bytes.size())));
    return to;
  };
  const auto size_of = [](const std::filesystem::path& f) { return static_cast<std::size_t>(std::filesystem::file_size(f)); };
  struct Case {
    std::filesystem::path file;
    bool whole;
  };
  const Case cases[] = {
      {whole, true},
      {png, true},
      {cut(whole, "cut.jpg", 338), false},
      {cut(whole, "half.jpg", size_of(whole) / 2), false},
      {cut(png, "cut.png", size_of(png) / 2), false},
  };
  te_image::pool::FramePool p(256ull << 20);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    // Refused at the open (nothing of the picture there) or at its first frame, never made up.
    auto r = reader::VideoReader::over(fixtures::open_file(c.file), std::nullopt);
    if (!r) {
      EXPECT_FALSE(c.whole) << r.error().display();
      continue;
    }
    auto f = r->frame(0, p);
    EXPECT_EQ(f.has_value(), c.whole) << (f ? "" : f.error().display());
    if (!c.whole && !f) EXPECT_NE(f.error().display().find("obraz kończy się przed swoim końcem"), std::string::npos);
  }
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
