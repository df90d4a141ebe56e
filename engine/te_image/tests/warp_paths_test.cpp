// The warp takes different routes for windows inside the source, windows touching its border and
// points far outside; every route must give the bits of the plain per-tap sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../src/filter_kernel.hpp"
#include "../src/vector_loops.hpp"
#include "support.hpp"
#include "te_image/warp.hpp"
#include "te_time/numeric.hpp"

namespace {

using namespace test_support;
using resample::Resampler;

// The sampler written the plain way, tap by tap, on an RGBA32F source.
template <Resampler F>
std::vector<float> reference(const frame::Frame& src, std::uint32_t width, std::uint32_t height, const warp::Affine& t,
                             bool edge) {
  using te_time::numeric::saturating_cast;
  // Works backwards from the output: each output pixel is mapped through the inverse to a source
  // point, and the taps around that point are weighted and summed. The transform must therefore
  // have an inverse.
  const auto v = *t.invert();
  const std::int64_t lastx = std::int64_t{src.size().width} - 1, lasty = std::int64_t{src.size().height} - 1;
  // The stretch is how many source pixels one output step covers, held between 1 and 8. Reducing
  // to a third gives 3 and widens the kernel threefold; reducing to a twelfth gives 12, cut to 8;
  // enlarging twice gives 0.5, raised to 1 so the kernel never narrows.
  const float stx = static_cast<float>(std::min(std::max(std::hypot(v.a, v.c), 1.0), 8.0));
  const float sty = static_cast<float>(std::min(std::max(std::hypot(v.b, v.d), 1.0), 8.0));
  const float supx = resample::radius(F) * stx, supy = resample::radius(F) * sty;
  std::vector<float> out;
  for (std::uint32_t Y = 0; Y < height; ++Y)
    for (std::uint32_t X = 0; X < width; ++X) {
      const double cx = X + 0.5, cy = Y + 0.5;
      // Pixel centres lie at half positions while taps have whole indices, hence +0.5 before and
      // -0.5 after. With a twofold enlargement, X = 0 lands at 0.5 * 0.5 - 0.5 = -0.25. The sum is
      // done in double and narrowed before the subtraction; another order could change the last
      // bits.
      const float x = static_cast<float>(v.a * cx + v.c * cy + v.e) - 0.5f;
      const float y = static_cast<float>(v.b * cx + v.d * cy + v.f) - 0.5f;
      // The window holds the whole indices within reach of the point: y = 2.25 with a reach of 1
      // gives rows 2 to 3. The cast saturates because converting a float outside the integer's
      // range is undefined.
      const auto i0 = saturating_cast<std::int64_t>(static_cast<double>(std::ceil(y - supy)));
      const auto i1 = saturating_cast<std::int64_t>(static_cast<double>(std::floor(y + supy)));
      const auto j0 = saturating_cast<std::int64_t>(static_cast<double>(std::ceil(x - supx)));
      const auto j1 = saturating_cast<std::int64_t>(static_cast<double>(std::floor(x + supx)));
      float sum[4] = {0, 0, 0, 0}, total = 0;
      for (std::int64_t i = i0; i <= i1; ++i) {
        const float wy = resample::filters::kernel_at<F>(std::fabs(static_cast<float>(i) - y) / sty);
        // Without edge mode, a tap outside the source is dropped from both the sum and the total,
        // so the remaining weights are scaled up again. With the triangle kernel at y = -0.25, row
        // -1 (weight 0.25) is skipped and row 0 (0.75) is divided by 0.75. In edge mode the
        // outside tap stays and reads the nearest border row.
        if (wy == 0.0f || (!edge && (i < 0 || i > lasty))) continue;
        const auto row = *(*src.cpu())->row_f32(0, static_cast<std::uint32_t>(std::clamp<std::int64_t>(i, 0, lasty)));
        for (std::int64_t j = j0; j <= j1; ++j) {
          const float wx = resample::filters::kernel_at<F>(std::fabs(static_cast<float>(j) - x) / stx);
          if (wx == 0.0f || (!edge && (j < 0 || j > lastx))) continue;
          const auto cj = static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, lastx));
          const float w = wx * wy;
          // Float addition depends on order, so the row by row, left to right sequence and the
          // single product wx * wy are part of the expected bits.
          for (int c = 0; c < 4; ++c) sum[c] += w * row[4 * cj + c];
          total += w;
        }
      }
      // An empty window or a total near zero gives 0 in all four channels, alpha included, instead
      // of a division by almost nothing.
      const bool blank = i0 > i1 || j0 > j1 || std::fabs(total) < 1e-12f;
      for (int c = 0; c < 4; ++c) out.push_back(blank ? 0.0f : sum[c] / total);
    }
  return out;
}

// The source must be a float format, so that the byte count divides by four. memcpy moves the bits
// unchanged, signs of zero included.
std::vector<float> floats_of(const frame::Frame& f) {
  const auto bytes = samples_of(f);
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

template <Resampler F>
void expect_reference(const frame::Frame& src, std::uint32_t w, std::uint32_t h, const warp::Affine& t, bool edge,
                      const pool::FramePool& pool, const std::string& what) {
  const auto want = reference<F>(src, w, h, t, edge);
  // The reference is computed once and each width is compared with it, rather than the widths with
  // each other, so an error shared by both still shows.
  for (bool wide : {true, false}) {
    detail::allow_eight_wide(wide);
    auto got = warp::warp(src, w, h, t, F, edge, pool);
    ASSERT_TRUE(got.has_value()) << what;
    const auto bits = floats_of(*got);
    // The sizes must agree first, as memcmp below reads the same number of bytes from both arrays.
    ASSERT_EQ(bits.size(), want.size()) << what;
    // Bit patterns, so that -0 and +0 differ.
    EXPECT_EQ(std::memcmp(bits.data(), want.data(), bits.size() * 4), 0)
        << what << (wide ? " eight wide" : " four wide");
  }
  detail::allow_eight_wide(true);
}

TEST(WarpPaths, EveryRouteMatchesTheTapByTapSum) {
  const auto pool = pool::FramePool::make(64 * pool::MiB);
  // Signed values with zeros of both signs, so a tap added with weight 0 would show.
  const auto src = make_f32(pool, sz(37, 23), [](std::uint32_t x, std::uint32_t y) {
    // Gives steps of 1/8 from -1 to 1. Where the remainder is 8, v is 0 and its negation in the
    // second channel is -0.
    const float v = static_cast<float>((x * 7 + y * 13) % 17) / 8.0f - 1.0f;
    const float g = (x + y) % 5 == 0 ? -0.0f : -v, a = (x * y) % 3 ? 1.0f : -0.0f;
    return std::array<float, 4>{v, g, static_cast<float>(x) / 36.0f, a};
  });
  const double r = 0.3;
  struct Case {
    const char* what;
    warp::Affine t;
    std::uint32_t w, h;
  };
  const warp::Affine turn{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
  // In the last case the points lie about 3e8 columns left of and 2e9 rows below the source.
  // Floats near 3e8 are 32 apart, so adding a kernel reach of 3 changes nothing and the window
  // shrinks to a single index. Without edge mode that is blank; with it, the first column and last
  // row are read.
  const Case cases[] = {
      {"rotation about the centre", turn.about(18.5, 11.5), 37, 23},
      {"rotation, mostly outside", warp::Affine{turn.a, turn.b, turn.c, turn.d, 20.25, -9.5}, 41, 29},
      {"enlargement on whole taps", warp::Affine{2, 0, 0, 2, 0, 0}, 45, 30},
      {"reduction, stretch 3", warp::Affine{1.0 / 3, 0, 0, 1.0 / 3, 0.2, 0.1}, 17, 11},
      {"reduction beyond the cap", warp::Affine{1.0 / 12, 0, 0, 1.0 / 10, 0, 0}, 9, 7},
      {"shear with half-pixel shift", warp::Affine{1, 0, 0.4, 1, 0.5, 0}, 50, 23},
      {"points far outside", warp::Affine{1, 0, 0, 1, 3e8 + 0.5, -2e9}, 13, 5},
  };
  for (const auto& c : cases)
    for (bool edge : {false, true}) {
      const std::string what = std::string(c.what) + (edge ? ", edge" : "");
      // The kernel is a template argument, so every filter needs its own call and cannot come from
      // a loop over values.
      expect_reference<Resampler::Nearest>(src, c.w, c.h, c.t, edge, pool, what + ", nearest");
      expect_reference<Resampler::Triangle>(src, c.w, c.h, c.t, edge, pool, what + ", triangle");
      expect_reference<Resampler::CatmullRom>(src, c.w, c.h, c.t, edge, pool, what + ", catmull-rom");
      expect_reference<Resampler::Lanczos3>(src, c.w, c.h, c.t, edge, pool, what + ", lanczos3");
    }
}

// Points beyond the int64 range of tap indices: the window is one saturated index and must be
// visited once, not stepped past the largest index.
TEST(WarpPaths, SaturatedWindowsEndAtTheLastIndex) {
  const auto pool = pool::FramePool::make(16 * pool::MiB);
  const auto src = make_f32(pool, sz(5, 4), [](std::uint32_t x, std::uint32_t y) {
    return std::array<float, 4>{static_cast<float>(x), static_cast<float>(y), 1.0f, 1.0f};
  });
  // The inverse moves points to about x = 1e30, far above the int64 limit near 9.2e18, so both
  // window ends saturate to the same index.
  const warp::Affine far_right{1, 0, 0, 1, -1e30, 0.5};
  // The constant rounds to 2^63 as a double and the added 0.5 is lost. Mirroring keeps the mapped
  // x at 2^63, just one past the largest int64, which tests the limit itself rather than a point
  // far beyond it.
  const warp::Affine mirrored_at_limit{-1, 0, 0, 1, 9.223372036854775807e18 + 0.5, 0.5};
  for (const auto& t : {far_right, mirrored_at_limit}) {
    auto out = warp::warp(src, 6, 4, t, Resampler::Triangle, false, pool);
    ASSERT_TRUE(out.has_value());
    const auto bits = floats_of(*out);
    // No tap falls inside the source, so every channel, alpha included, must be blank.
    EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](float f) { return f == 0.0f; }));
  }
  // In edge mode the window at the largest index clamps to the last column.
  auto edge = warp::warp(src, 6, 4, mirrored_at_limit, Resampler::Nearest, true, pool);
  ASSERT_TRUE(edge.has_value());
  // The first channel holds the column number and the source is five wide, so 4 identifies the
  // last column.
  EXPECT_EQ(px_f32(*edge, 0, 0)[0], 4.0f);
}

}  // namespace
