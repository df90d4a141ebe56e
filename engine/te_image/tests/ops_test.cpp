/*
 * Checks the pixel operations on small frames whose samples are computed from their coordinates,
 * so an expected output can be worked out by hand. Frames come from a FramePool, are filled by a
 * per-byte or per-pixel lambda, go through one operation and are read back with byte_at, px_f32 or
 * samples_of. Where an operation has nothing to do, the tests compare storage() of input and
 * output: equality means the same buffer was handed on instead of a copy. Refusals are checked
 * through the returned error. The tests share no mutable state, and those that need frames make
 * their own pool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support.hpp"
#include "te_image/alpha.hpp"
#include "te_image/blend.hpp"
#include "te_image/blur.hpp"
#include "te_image/generator.hpp"
#include "te_image/orient.hpp"
#include "te_image/resample.hpp"
#include "te_image/rows.hpp"
#include "te_image/warp.hpp"
#include "te_types/fingerprint.hpp"

namespace {

using namespace te_image;
using namespace test_support;
using format::PixelFormat;
using resample::Resampler;

const double inf = std::numeric_limits<double>::infinity();
const double dnan = std::numeric_limits<double>::quiet_NaN();

// Here x counts bytes, not pixels: byte x belongs to pixel x / 4, and x % 4 == 3 is its alpha.
// Byte 5 of row 2, for example, holds 5 * 5 + 2 * 3 = 31.
frame::Frame rgba8(const pool::FramePool& pool, std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  return make_frame(pool, PixelFormat::Rgba8, sz(w, h), [&](auto, std::uint64_t x, std::uint32_t y) {
    return x % 4 == 3 ? alpha : std::uint8_t((x * 5 + y * 3) & 0xFF);
  });
}

TEST(Alpha, OpaqueShortcutsAndPass) {
  const auto pool = pool::FramePool::make(pool::MiB);
  auto opaque = rgba8(pool, 8, 8);
  EXPECT_EQ((*alpha::premultiply(opaque, pool)->cpu())->storage(), (*opaque.cpu())->storage());
  // A frame of 255s with a single alpha of 254, at pixel 6 of row 5. An opacity test that samples
  // pixels or stops early would miss it and wrongly take the shortcut.
  auto buf = *pool.acquire(PixelFormat::Rgba8, sz(8, 8));
  for (std::uint32_t y = 0; y < 8; ++y) {
    auto r = *buf.row_bytes_mut(0, y);
    std::fill(r.begin(), r.end(), std::uint8_t{255});
  }
  (*buf.row_bytes_mut(0, 5))[4 * 6 + 3] = 254;
  auto one = std::move(buf).freeze(at(0));
  EXPECT_FALSE(alpha::is_opaque(one));
  EXPECT_NE((*alpha::premultiply(one, pool)->cpu())->storage(), (*one.cpu())->storage());
  // Formats without an alpha channel have nothing to divide by, so the input buffer must come back
  // as it is.
  for (auto f : {PixelFormat::Nv12, PixelFormat::Grey8, PixelFormat::Yuv444P}) {
    auto g = make_frame(pool, f, sz(2, 2), [](auto, auto, auto) { return std::uint8_t(3); });
    EXPECT_EQ((*alpha::unpremultiply(g, pool)->cpu())->storage(), (*g.cpu())->storage());
  }
  // Pixel 0 has alpha 0.5, so 0.2 becomes 0.2 / 0.5 = 0.4. Pixel 1 has alpha 0 with colour left in
  // it; the result must be zero rather than a division by zero.
  auto f32 = make_f32(pool, sz(2, 1), [](std::uint32_t x, auto) {
    return x ? std::array<float, 4>{0.3f, 0.2f, 0.1f, 0.0f} : std::array<float, 4>{0.2f, 0.1f, 0.0f, 0.5f};
  });
  auto u = *alpha::unpremultiply(f32, pool);
  EXPECT_EQ(px_f32(u, 0, 0), (std::array<float, 4>{0.4f, 0.2f, 0.0f, 0.5f}));
  EXPECT_EQ(px_f32(u, 1, 0), (std::array<float, 4>{0, 0, 0, 0}));
  // Opaque means exactly 1.0: an alpha one float step above it does not count, so no tolerance may
  // be added to the comparison.
  auto nearly = make_f32(pool, sz(1, 1), [](auto, auto) { return std::array<float, 4>{1, 1, 1, 1.0000001f}; });
  EXPECT_FALSE(alpha::is_opaque(nearly));
}

TEST(Blend, ModeTableAndCompositing) {
  using blend::BlendMode;
  // b is the backdrop and s the source, in the order apply takes them; swapping them would break
  // the rows for Dodge, HardLight and others that are not symmetric.
  struct Case {
    BlendMode m;
    float b, s, want;
  };
  // Results are not clamped: Add gives 1.4. Overlay switches formula with the backdrop: 2 * 0.25 *
  // 0.5 = 0.25 for a dark one, 1 - 2 * 0.25 * 0.5 = 0.75 for a bright one. Darken and Lighten must
  // return the operand that is a number when the other is NaN. The last two Dodge rows pin the
  // edges: a zero backdrop stays zero, and a source of 1, where 1 - s is zero, yields the backdrop
  // 2.0 and not infinity.
  const Case cases[] = {
      {BlendMode::Add, 0.8f, 0.6f, 0.8f + 0.6f},  {BlendMode::Dodge, 0.5f, 0.5f, 1.0f}, {BlendMode::Burn, 0.5f, 0.5f, 0.0f},
      {BlendMode::Multiply, 0.5f, 0.4f, 0.2f},    {BlendMode::Screen, 0.5f, 0.5f, 0.75f},
      {BlendMode::Overlay, 0.25f, 0.5f, 0.25f},   {BlendMode::Overlay, 0.75f, 0.5f, 0.75f},
      {BlendMode::HardLight, 0.5f, 0.25f, 0.25f}, {BlendMode::SoftLight, 0.5f, 0.5f, 0.5f},
      {BlendMode::Difference, 0.2f, 0.7f, 0.5f},  {BlendMode::Exclusion, 0.5f, 0.5f, 0.5f},
      {BlendMode::Darken, std::nanf(""), 0.3f, 0.3f}, {BlendMode::Lighten, 0.3f, std::nanf(""), 0.3f},
      {BlendMode::Dodge, 0.0f, 0.9f, 0.0f},       {BlendMode::Dodge, 2.0f, 1.0f, 2.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(c.m.apply(c.b, c.s), c.want) << c.m.key();
  const blend::Pixel src{0.2f, 0.4f, 0.6f, 1.0f}, back{0.5f, 0.5f, 0.5f, 1.0f}, clear{};
  EXPECT_EQ(blend::blend(BlendMode::Normal, src, back), src);
  // Two identities must hold in every mode: a clear source leaves the backdrop alone, and over a
  // clear backdrop the source shows unchanged. The codes must run without gaps from 0 to count -
  // 1, since from_code is dereferenced unchecked.
  for (std::size_t i = 0; i < BlendMode::count; ++i) {
    const auto m = *BlendMode::from_code(static_cast<std::uint32_t>(i));
    EXPECT_EQ(blend::blend(m, clear, back), back) << m.key();
    EXPECT_EQ(blend::blend(m, src, clear), src) << m.key();
  }
}

TEST(Orient, DegreesTable) {
  // Angles go to the nearest quarter turn, with halfway cases rounded up, then wrap into 0 to 3.
  // That is floor((deg + 45) / 90) modulo 4: -90 gives floor(-0.5) = -1, hence 3, while -45 gives
  // 0 and 315 gives 4, hence 0.
  const std::pair<int, int> cases[] = {{0, 0},   {44, 0},  {45, 1},  {90, 1},  {134, 1}, {135, 2}, {224, 2},
                                       {225, 3}, {314, 3}, {315, 0}, {-90, 3}, {-45, 0}, {450, 1}, {-270, 1}};
  for (auto [deg, want] : cases) EXPECT_EQ(orient::QuarterTurn::from_degrees(deg).turns, want) << deg;
}

TEST(Orient, TurnsMoveWholePoints) {
  const auto pool = pool::FramePool::make(16 * pool::MiB);
  auto ab = make_frame(pool, PixelFormat::Grey8, sz(2, 1), [](auto, std::uint64_t x, auto) { return std::uint8_t('A' + x); });
  // One turn is clockwise: the left pixel A ends up on top. Three turns, checked below, put B on
  // top, so the two directions cannot be mixed up unnoticed.
  auto t1 = *orient::orient(ab, false, {1}, pool);
  EXPECT_EQ(t1.size(), sz(1, 2));
  EXPECT_EQ(byte_at(t1, 0, 0, 0), 'A');
  EXPECT_EQ(byte_at(t1, 0, 0, 1), 'B');
  auto t3 = *orient::orient(ab, false, {3}, pool);
  EXPECT_EQ(byte_at(t3, 0, 0, 0), 'B');
  // Mirror and a half turn: an upside-down flip.
  auto grid = make_frame(pool, PixelFormat::Grey8, sz(3, 2), [](auto, std::uint64_t x, std::uint32_t y) { return std::uint8_t(10 * y + x); });
  // The grid rows are 0 1 2 and 10 11 12. Flipped upside down, the first row starts with 10 and
  // the last one ends with 2.
  auto flip = *orient::orient(grid, true, {2}, pool);
  EXPECT_EQ(byte_at(flip, 0, 0, 0), 10);
  EXPECT_EQ(byte_at(flip, 0, 2, 1), 2);
  // NV12 chroma pairs stay together.
  auto nv = make_frame(pool, PixelFormat::Nv12, sz(8, 4), [](std::uint32_t p, std::uint64_t x, std::uint32_t y) {
    // A chroma byte encodes where it came from: tens for the pair's column, twos for its row, and
    // the last unit for its place within the pair.
    return std::uint8_t(p ? 100 + (x / 2) * 10 + y * 2 + x % 2 : x + 8 * y);
  });
  auto nt = *orient::orient(nv, false, {1}, pool);
  EXPECT_EQ(nt.size(), sz(4, 8));
  // Output chroma (x, y) comes from source column y, row H - 1 - x (H = 2 chroma rows).
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 2; ++x) {
      // For x = 0, y = 3 the source is column 3, row 1, so the pair must read 100 + 30 + 2 = 132
      // and 133. Swapped halves of a pair would show up as 133 and 132.
      EXPECT_EQ(byte_at(nt, 1, 2 * x, y), 100 + y * 10 + (1 - x) * 2);
      EXPECT_EQ(byte_at(nt, 1, 2 * x + 1, y), 100 + y * 10 + (1 - x) * 2 + 1);
    }
  // In 4:2:2 chroma is halved across but not down, so a quarter turn would need the opposite
  // layout. A half turn or a mirror keeps the axes and is accepted.
  auto y422 = make_frame(pool, PixelFormat::Yuv422P, sz(4, 4), [](auto, auto, auto) { return std::uint8_t(1); });
  EXPECT_EQ(orient::orient(y422, false, {1}, pool).error().display(),
            "format YUV422P nie nadaje się do tej operacji: potrzeba symetryczne podpróbkowanie chromy — ćwierć obrotu "
            "zamienia osie");
  EXPECT_TRUE(orient::orient(y422, false, {2}, pool));
  EXPECT_TRUE(orient::orient(y422, true, {0}, pool));
  // This frame has no pixels in CPU memory. Doing nothing still succeeds because no pixel is read;
  // a mirror has to read them and reports NotOnCpu.
  frame::Frame outside(frame::OutsideSurface{}, sz(2, 2), PixelFormat::Rgba8, at(0));
  EXPECT_TRUE(orient::orient(outside, false, {0}, pool));
  EXPECT_EQ(orient::orient(outside, true, {0}, pool).error(), error::ImageError(error::NotOnCpu{}));
}

TEST(Scale, TapsAndShortcuts) {
  for (auto f : {Resampler::Nearest, Resampler::Triangle, Resampler::CatmullRom}) {
    // With equal input and output sizes, each output must take weight exactly 1 from its own
    // source pixel and a total of 0 from the others. Output i reads counts[i] source pixels
    // beginning at starts[i], with its weights beginning at offsets[i] in one flat array.
    auto t = resample::Taps::make(5, 5, f);
    for (std::uint32_t i = 0; i < 5; ++i) {
      float at_i = 0, others = 0;
      for (std::uint32_t k = 0; k < t.counts[i]; ++k)
        (t.starts[i] + k == i ? at_i : others) += t.weights[t.offsets[i] + k];
      EXPECT_EQ(at_i, 1.0f);
      EXPECT_EQ(others, 0.0f);
    }
  }
  const auto pool = pool::FramePool::make(16 * pool::MiB);
  auto f = rgba8(pool, 8, 6);
  for (auto filter : {Resampler::Nearest, Resampler::Lanczos3}) {
    auto same = *resample::scale(f, 8, 6, filter, pool);
    EXPECT_EQ((*same.cpu())->storage(), (*f.cpu())->storage());
  }
  // This has to run before the real scaling below: f is still alive, so any shelved bytes would
  // come from a buffer that the two shortcuts took and gave back.
  EXPECT_EQ(pool.shelved_bytes(), 0u);
  auto half = *resample::scale(f, 4, 3, Resampler::Nearest, pool);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) {
      // Output byte x is channel c of pixel px, and the two source pixels under it start at bytes
      // 8 * px and 8 * px + 4. Output byte 9 is px 2, c 1, so it reads source bytes 17 and 21 in
      // two rows.
      const std::uint32_t px = x / 4, c = x % 4;
      const std::uint32_t sum = byte_at(f, 0, 8 * px + c, 2 * y) + byte_at(f, 0, 8 * px + 4 + c, 2 * y) +
                                byte_at(f, 0, 8 * px + c, 2 * y + 1) + byte_at(f, 0, 8 * px + 4 + c, 2 * y + 1);
      // When shrinking, Nearest averages the whole 2 x 2 block instead of picking one pixel.
      // Halves round up: a sum of 6 gives 1.5 + 0.5 = 2.
      EXPECT_EQ(byte_at(half, 0, x, y), static_cast<std::uint8_t>(sum / 4.0f + 0.5f)) << x << "," << y;
    }
  // The limit applies to samples in a row, not to pixels: 16385 * 4 = 65540 exceeds 65536.
  EXPECT_EQ(resample::scale(f, 16385, 2, Resampler::Triangle, pool).error(), (error::DimensionTooLarge{65540, 65536}));
  EXPECT_EQ(resample::scale(f, 0, 2, Resampler::Triangle, pool).error(), error::ImageError(error::ZeroDimension{}));
}

TEST(Scale, OvershootClampedOrKept) {
  const auto pool = pool::FramePool::make(16 * pool::MiB);
  auto edge8 = make_frame(pool, PixelFormat::Grey8, sz(8, 1), [](auto, std::uint64_t x, auto) { return std::uint8_t(x < 4 ? 0 : 255); });
  auto up8 = *resample::scale(edge8, 32, 1, Resampler::Lanczos3, pool);
  // The lambda is asked for one byte at a time, so x / 4 is the pixel and x % 4 selects a byte of
  // its float.
  auto edgef = make_frame(pool, PixelFormat::Grey32F, sz(8, 1), [](auto, std::uint64_t x, auto) {
    const float v = x / 4 < 4 ? 0.0f : 1.0f;
    return reinterpret_cast<const std::uint8_t*>(&v)[x % 4];
  });
  auto upf = *resample::scale(edgef, 32, 1, Resampler::Lanczos3, pool);
  auto row = *(*upf.cpu())->row_f32(0, 0);
  // Lanczos weights go negative, so a hard step rings on both sides. Float output must keep those
  // values below 0 and above 1.
  EXPECT_LT(*std::min_element(row.begin(), row.end()), 0.0f);
  EXPECT_GT(*std::max_element(row.begin(), row.end()), 1.0f);
  // Output pixel 31 has its centre at 31.5 / 4 = 7.875 in the source, more than three pixels past
  // the step at 4, so it sees white only.
  EXPECT_EQ(byte_at(up8, 0, 31, 0), 255);
  // One pixel wide: the mean of the whole row.
  auto one = *resample::scale(edge8, 1, 1, Resampler::Triangle, pool);
  // Four pixels of 0 and four of 255 average to 127.5, hence the tolerance of 1.
  EXPECT_NEAR(byte_at(one, 0, 0, 0), 128, 1);
}

TEST(Scale, IntoBoxWithTransparentBars) {
  const auto pool = pool::FramePool::make(64 * pool::MiB);
  auto wide = rgba8(pool, 1920, 1080);
  // Fitting 1920 into 1080 scales by 0.5625, and 1080 * 0.5625 = 607.5 becomes 607 rows. The bar
  // above takes (1920 - 607) / 2 = 656 rows, so the picture covers rows 656 to 1262; the checks
  // below read alpha on both sides of each border.
  auto boxed = *resample::scale_into(wide, 1080, 1920, Resampler::Triangle, pool);
  EXPECT_EQ(boxed.size(), sz(1080, 1920));
  for (std::uint32_t y : {0u, 655u, 656u + 607u, 1919u}) EXPECT_EQ(byte_at(boxed, 0, 4 * 500 + 3, y), 0) << y;
  for (std::uint32_t y : {656u, 656u + 606u}) EXPECT_EQ(byte_at(boxed, 0, 4 * 500 + 3, y), 255) << y;
  auto nv = make_frame(pool, PixelFormat::Nv12, sz(16, 8), [](auto, auto, auto) { return std::uint8_t(9); });
  // 16 x 8 fits 8 x 4 exactly, so no bars are needed and NV12 is accepted. A box of 8 x 8 would
  // need bars, which a format without alpha cannot make transparent.
  EXPECT_TRUE(resample::scale_into(nv, 8, 4, Resampler::Triangle, pool));
  EXPECT_EQ(resample::scale_into(nv, 8, 8, Resampler::Triangle, pool).error(),
            (error::UnsupportedFormat{PixelFormat::Nv12,
                                      "obraz jednopłaszczyznowy z kanałem alfa — pas obok kadru musi być przezroczysty, a "
                                      "nie umownie czarny"}));
}

TEST(Scale, ThreadCountDoesNotChangeBytes) {
  const auto pool = pool::FramePool::make(64 * pool::MiB);
  auto f = rgba8(pool, 203, 117);
  auto p010 = make_frame(pool, PixelFormat::P010, sz(64, 32), [](auto p, std::uint64_t x, auto y) { return std::uint8_t(x * 3 + y + p); });
  // Runs every filter on an interleaved and a two-plane format, plus a mirrored turn. Going from
  // 203 x 117 to 97 x 301 shrinks one axis and enlarges the other in the same call.
  auto run = [&] {
    std::vector<std::vector<std::uint8_t>> out;
    for (auto filter : {Resampler::Nearest, Resampler::Triangle, Resampler::CatmullRom, Resampler::Lanczos3}) {
      out.push_back(samples_of(*resample::scale(f, 97, 301, filter, pool)));
      out.push_back(samples_of(*resample::scale(p010, 40, 18, filter, pool)));
    }
    out.push_back(samples_of(*orient::orient(f, true, {1}, pool)));
    return out;
  };
  std::vector<std::vector<std::uint8_t>> a, b;
  {
    // The braces end the first arena before the second begins, so each run works under its own
    // thread count.
    rows::ScopedArena one(1);
    a = run();
  }
  {
    rows::ScopedArena eight(8);
    b = run();
  }
  EXPECT_EQ(a, b);
}

TEST(Blur, KernelValues) {
  struct Case {
    blur::BlurShape s;
    float r;
    std::vector<float> w;
  };
  const Case cases[] = {
      {blur::BlurShape::Box, 1, {0.5f, 0.25f}},
      {blur::BlurShape::Box, 2, {0.25f, 0.25f, 0.125f}},
      {blur::BlurShape::Box, 2.3f, {0.2174f, 0.2174f, 0.1739f}},
      {blur::BlurShape::Gaussian, 3, {0.40083f, 0.24311f, 0.05425f, 0.00223f}},
      {blur::BlurShape::Box, 0.4f, {1.0f}},
      {blur::BlurShape::Box, 0.5f, {1.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    auto w = blur::kernel(c.s, c.r);
    ASSERT_EQ(w.size(), c.w.size()) << c.r;
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], c.w[i], 5e-5) << c.r << " tap " << i;
  }
}

TEST(Blur, FramesAndPlanes) {
  const auto pool = pool::FramePool::make(16 * pool::MiB);
  auto dot = make_f32(pool, sz(5, 5), [](std::uint32_t x, std::uint32_t y) {
    const float v = x == 2 && y == 2 ? 1.0f : 0.0f;
    return std::array<float, 4>{v, v, v, v};
  });
  auto b = *blur::blur(dot, blur::BlurShape::Box, 1.0, pool);
  // The product of two passes of 0.25, 0.5, 0.25: centre 0.5 * 0.5, sides 0.5 * 0.25, corners 0.25
  // * 0.25.
  const float want[3][3] = {{0.0625f, 0.125f, 0.0625f}, {0.125f, 0.25f, 0.125f}, {0.0625f, 0.125f, 0.0625f}};
  for (std::uint32_t y = 0; y < 5; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) {
      const bool in = x >= 1 && x <= 3 && y >= 1 && y <= 3;
      EXPECT_FLOAT_EQ(px_f32(b, x, y)[0], in ? want[y - 1][x - 1] : 0.0f);
    }
  // A radius of 0.4 leaves a single tap, so there is nothing to blur.
  EXPECT_EQ((*blur::blur(dot, blur::BlurShape::Gaussian, 0.4, pool)->cpu())->storage(), (*dot.cpu())->storage());
  // Uniform stays uniform; a bright first column does not darken the border.
  auto flat = make_f32(pool, sz(9, 4), [](std::uint32_t x, auto) { return std::array<float, 4>{x == 0 ? 1.0f : 0.3f, 0.3f, 0.3f, 1}; });
  auto fb = *blur::blur(flat, blur::BlurShape::Gaussian, 3.0, pool);
  EXPECT_NEAR(px_f32(fb, 4, 2)[1], 0.3f, 1e-6);
  EXPECT_GT(px_f32(fb, 0, 0)[0], px_f32(fb, 1, 0)[0]);
  // 1e30 is finite but still refused, so the radius check needs an upper bound besides the sign
  // and NaN checks.
  for (double bad : {-1.0, dnan, inf, 1e30})
    EXPECT_EQ(blur::blur(flat, blur::BlurShape::Box, bad, pool).error(), error::ImageError(error::InvalidParameter{"radius"})) << bad;
  auto nv = make_frame(pool, PixelFormat::Nv12, sz(2, 2), [](auto, auto, auto) { return std::uint8_t(1); });
  EXPECT_EQ(blur::blur(nv, blur::BlurShape::Box, dnan, pool).error().index(), 8u);  // format first
  // The plane must hold exactly width * height samples: 4 * 3 = 12 fits, 13 is refused.
  std::vector<float> plane(12, 0.0f), longer(13, 0.0f);
  plane[5] = 1.0f;
  auto kept = plane;
  EXPECT_TRUE(blur::blur_plane(plane, 4, 3, blur::BlurShape::Box, 0.4));
  EXPECT_EQ(plane, kept);
  EXPECT_EQ(blur::blur_plane(longer, 4, 3, blur::BlurShape::Box, 1.0).error(), error::ImageError(error::InvalidParameter{"plane"}));
  EXPECT_EQ(blur::blur_plane(plane, 4, 3, blur::BlurShape::Box, -0.5).error(), error::ImageError(error::InvalidParameter{"radius"}));
  // Unlike 0.4, this radius gives two taps, but the outer one has weight 0, so the values still
  // come out unchanged.
  EXPECT_TRUE(blur::blur_plane(plane, 4, 3, blur::BlurShape::Box, 0.5));
  EXPECT_EQ(plane, kept);
}

TEST(Warp, ShortcutsAndFilteredCases) {
  const auto pool = pool::FramePool::make(16 * pool::MiB);
  auto f = rgba8(pool, 20, 10);
  const warp::Affine id;
  EXPECT_EQ((*warp::warp(f, 20, 10, id, Resampler::Lanczos3, false, pool)->cpu())->storage(), (*f.cpu())->storage());
  // The map leads from source to output: 10 right and 3 up. A whole-pixel shift puts every
  // sampling point on a pixel centre, so even Lanczos3 must copy bytes exactly, and the uncovered
  // area stays zero.
  auto moved = *warp::warp(f, 20, 10, warp::Affine{1, 0, 0, 1, 10, -3}, Resampler::Lanczos3, false, pool);
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 80; ++x) {
      const bool in = x >= 40 && y < 7;
      EXPECT_EQ(byte_at(moved, 0, x, y), in ? byte_at(f, 0, x - 40, y + 3) : 0) << x << "," << y;
    }
  // With edge repeat on, the two extra columns take the last source column, 19, instead of turning
  // clear.
  auto bigger = *warp::warp(f, 22, 10, id, Resampler::Triangle, true, pool);
  EXPECT_EQ(byte_at(bigger, 0, 4 * 21, 3), byte_at(f, 0, 4 * 19, 3));
  auto gray = make_f32(pool, sz(4, 1), [](std::uint32_t x, auto) { return std::array<float, 4>{float(x), 0, 0, 1}; });
  // Output pixel 1 has its centre at 1.5, which maps back to 1.0, the border between source pixels
  // 0 and 1. Nearest must give their mean, 0.5, and not choose one side.
  auto halfstep = *warp::warp(gray, 4, 1, warp::Affine{1, 0, 0, 1, 0.5, 0}, Resampler::Nearest, false, pool);
  EXPECT_FLOAT_EQ(px_f32(halfstep, 1, 0)[0], 0.5f);
  EXPECT_FLOAT_EQ(px_f32(halfstep, 2, 0)[0], 1.5f);
  // A map that squeezes everything into one point has no inverse. That yields a clear frame, not
  // an error, while a NaN in the map is refused.
  auto singular = *warp::warp(f, 20, 10, warp::Affine{0, 0, 0, 0, 0, 0}, Resampler::Triangle, false, pool);
  EXPECT_EQ(byte_at(singular, 0, 7, 5), 0);
  EXPECT_EQ(warp::warp(f, 20, 10, warp::Affine{1, 0, 0, 1, dnan, 0}, Resampler::Triangle, false, pool).error(),
            error::ImageError(error::InvalidParameter{"map"}));
  auto nv = make_frame(pool, PixelFormat::Nv12, sz(2, 2), [](auto, auto, auto) { return std::uint8_t(1); });
  // Identity and equal size would qualify for the shortcut, yet NV12 is still refused: the format
  // is checked first.
  EXPECT_EQ(warp::warp(nv, 2, 2, id, Resampler::Triangle, false, pool).error().index(), 8u);
  // Triangle, no edge repeat: 0.9 px beyond the last centre shows the edge pixel, 1.0 px is clear.
  auto one = make_f32(pool, sz(1, 1), [](auto, auto) { return std::array<float, 4>{1, 1, 1, 1}; });
  auto shifted = *warp::warp(one, 3, 1, warp::Affine{1, 0, 0, 1, 0.1, 0}, Resampler::Triangle, false, pool);
  EXPECT_FLOAT_EQ(px_f32(shifted, 1, 0)[3], 1.0f);  // sampling point 0.9 from the centre
  // The identity again, but into a wider frame, so it has to be sampled: pixel 1 lies 1.5 - 0.5 =
  // 1.0 from the only centre, where the triangle reaches zero.
  auto far = *warp::warp(one, 3, 1, warp::Affine{1, 0, 0, 1, 0.0, 0}.about(0, 0), Resampler::Triangle, false, pool);
  EXPECT_EQ(px_f32(far, 1, 0)[3], 0.0f);
  // x' = 2x + 1 inverts to x = 0.5x' - 0.5, and y' = 4y + 1 to y = 0.25y' - 0.25.
  const auto inv = warp::Affine{2, 0, 0, 4, 1, 1}.invert();
  EXPECT_EQ(*inv, (warp::Affine{0.5, 0, 0, 0.25, -0.5, -0.25}));
  // The determinant here is 1e-10: not zero, but small enough to count as having no inverse.
  EXPECT_FALSE((warp::Affine{1e-5, 0, 0, 1e-5, 0, 0}.invert()));
}

TEST(Generator, PixelsAndSeeds) {
  using namespace generator;
  const Rgba red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  Generator g{Gradient{GradientDirection::Horizontal, red, blue}};
  // A gradient one pixel wide has no span to divide by and must give the first colour. At width 2
  // the last pixel is already exactly the second colour.
  EXPECT_EQ(g.pixel(0, 0, 1, 5, 0), red);
  EXPECT_EQ(g.pixel(1, 0, 2, 5, 0), blue);
  // Even with 0 as its first field, the checker has to alternate from pixel to pixel.
  Generator ch{Checker{0, red, blue}};
  EXPECT_EQ(ch.pixel(1, 0, 4, 4, 0), blue);
  EXPECT_EQ(ch.pixel(1, 1, 4, 4, 0), red);
  Generator bars{Bars{}};
  // At width 16 the seven bars are two columns wide and fill columns 0 to 13. Column 15 lies past
  // them and is opaque black.
  for (std::uint32_t x = 0; x < 7; ++x) {
    EXPECT_EQ(bars.pixel(x, 0, 7, 1, 0), bars.pixel(2 * x, 0, 16, 1, 0)) << x;
    EXPECT_EQ(bars.pixel(2 * x + 1, 0, 16, 1, 0), bars.pixel(2 * x, 0, 16, 1, 0)) << x;
  }
  EXPECT_EQ(bars.pixel(15, 0, 16, 1, 0), (Rgba{0, 0, 0, 1}));
  EXPECT_EQ(bars.pixel(2, 0, 16, 1, 0), (Rgba{0.75f, 0.75f, 0, 1}));
  Generator none{Noise{true, false, 0.0f, blue}};
  EXPECT_EQ(none.pixel(3, 9, 10, 10, 77), blue);
  Generator grain{Noise{true, false, 1.0f, Rgba{}}};
  Generator flat{Noise{false, true, 1.0f, Rgba{}}};
  // Noise depends on position, so swapping x and y changes it, but the same arguments must give
  // the same pixel again.
  EXPECT_NE(grain.pixel(3, 9, 10, 10, 77), grain.pixel(9, 3, 10, 10, 77));
  EXPECT_EQ(grain.pixel(3, 9, 10, 10, 77), grain.pixel(3, 9, 10, 10, 77));
  for (std::uint32_t i = 0; i < 20000; ++i) {
    const Rgba p = grain.pixel(i, i * 7, 1, 1, 5);
    ASSERT_LE(std::fabs(p.r), 1.0f);
    // The two kinds have different bounds: grain may reach both ends of -1 to 1, flat excludes 1.
    // flat also uses one value for red and green.
    ASSERT_LE(std::fabs(p.b), 1.0f);
    const Rgba q = flat.pixel(i, 3, 1, 1, 9);
    ASSERT_EQ(q.r, q.g);
    ASSERT_GE(q.r, -1.0f);
    ASSERT_LT(q.r, 1.0f);
  }
  EXPECT_NE(GeneratorSeed::derive(1, 2, 3, 4), GeneratorSeed::derive(1, 3, 2, 4));
  auto fp = [](Rgba c) {
    te_types::fingerprint::Fingerprinter f("t");
    c.fingerprint(f);
    return f.finish();
  };
  // The fingerprint must separate neighbouring floats but treat -0.0 and 0.0, which compare equal,
  // as the same colour.
  EXPECT_NE(fp({1, 0, 0, 1}), fp({1, 0, 0, 1.0000001f}));
  EXPECT_EQ(fp({-0.0f, 0, 0, 1}), fp({0, 0, 0, 1}));
  te_types::fingerprint::Fingerprinter manual("t");
  // Pins the encoding: the channels go in as doubles in the order r, g, b, a. Changing the order
  // or the width would change existing fingerprints.
  manual.f64(1.0).f64(0.0).f64(0.0).f64(static_cast<double>(1.0000001f));
  EXPECT_EQ(fp({1, 0, 0, 1.0000001f}), manual.finish());
}

}  // namespace
