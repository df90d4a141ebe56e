// Rebuilt rows go through vector lanes (four doubles wide with AVX2, two without), a padded last
// block, a shortcut for blocks where every sample either stays or takes the mean, and a whole
// number mean for interpolated integer rows. Each path must give what the rule gives sample by
// sample; the two widths must agree bit for bit, float NaNs included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "../src/vector_loops.hpp"
#include "support.hpp"
#include "te_image/deinterlace.hpp"
#include "te_time/numeric.hpp"

namespace {

using namespace test_support;
using deinterlace::DeinterlaceMethod;
using format::PixelFormat;

// The rule for one sample, as doubles; integer results rounded half away and clamped.
double rebuilt(DeinterlaceMethod m, double a, double b, double c, double k, double full) {
  double v;
  if (m == DeinterlaceMethod::Double) return a;
  if (m == DeinterlaceMethod::Interpolate) {
    v = (a + b) / 2;
  } else {
    const double mid = (a + b) / 2, t = std::fabs(a - b) / 2 + k, d = std::fabs(c - mid);
    if (d <= t) return c;
    const double w = (d - t) / t;
    v = d >= 2 * t ? mid : mid * w + c * (1 - w);
  }
  if (full == 0) return v;
  return te_time::numeric::clamp_crossing(
      static_cast<double>(te_time::numeric::round_half_away<std::int64_t>(v)), 0.0, full);
}

struct Kind {
  PixelFormat format;
  int bytes;
  double k, full;
};

double sample(std::span<const std::uint8_t> row, std::size_t i, int bytes) {
  if (bytes == 1) return row[i];
  if (bytes == 2) {
    std::uint16_t v;
    std::memcpy(&v, row.data() + 2 * i, 2);
    return v;
  }
  float f;
  std::memcpy(&f, row.data() + 4 * i, 4);
  return f;
}

TEST(DeinterlacePaths, LanesMatchTheRuleAndEachOther) {
  const auto pool = pool::FramePool::make(64 * pool::MiB);
  const Kind kinds[] = {{PixelFormat::Grey8, 1, double{6.12f}, 255},
                        {PixelFormat::Yuv420P, 1, double{6.12f}, 255},
                        {PixelFormat::P010, 2, double{1572.84f}, 65535},
                        {PixelFormat::Grey32F, 4, double{0.024f}, 0}};
  const float odd[] = {NAN, -NAN, INFINITY, -INFINITY, -0.0f};
  std::mt19937 rng(5);
  struct Reset {
    ~Reset() { detail::allow_eight_wide(true); }
  } reset;
  for (const auto& kind : kinds)
    for (std::uint32_t w : {2u, 6u, 10u, 22u, 38u}) {  // chroma planes of half width are odd
      // Values near a middle value make every outcome of the rule: kept, blended and mean.
      auto buf = pool.acquire_zeroed(kind.format, sz(w, 6));
      for (std::uint32_t p = 0; p < buf->layout().plane_count; ++p)
        for (std::uint32_t y = 0; y < buf->layout().planes[p].height; ++y) {
          auto row = *buf->row_bytes_mut(p, y);
          for (std::size_t x = 0; x < row.size(); ++x)
            row[x] = static_cast<std::uint8_t>(kind.bytes == 1 ? 0x70 + rng() % 32 : (x % 2 ? 0x78 + rng() % 16 : rng()));
          if (kind.bytes == 4)
            for (std::size_t i = 0; i < row.size() / 4; ++i) {
              const float v = rng() % 4 == 0 ? odd[rng() % 5] : std::uniform_real_distribution<float>(0.4f, 0.6f)(rng);
              std::memcpy(row.data() + 4 * i, &v, 4);
            }
        }
      const auto in = std::move(*buf).freeze(at(0));
      const auto& src = **in.cpu();
      for (auto m : {DeinterlaceMethod::Double, DeinterlaceMethod::Interpolate, DeinterlaceMethod::Adaptive})
        for (std::uint32_t field : {0u, 1u}) {
          const std::string what = std::string(format::case_name(kind.format)) + " width " + std::to_string(w) +
                                   " method " + std::to_string(static_cast<int>(m)) + " field " +
                                   std::to_string(field);
          detail::allow_eight_wide(true);
          const auto wide = *deinterlace::deinterlace(in, field, m, pool);
          detail::allow_eight_wide(false);
          const auto narrow = *deinterlace::deinterlace(in, field, m, pool);
          detail::allow_eight_wide(true);
          EXPECT_EQ(samples_of(wide), samples_of(narrow)) << what;
          const auto& out = **wide.cpu();
          for (std::uint32_t p = 0; p < src.layout().plane_count; ++p) {
            const auto& pl = src.layout().planes[p];
            for (std::uint32_t y = field ^ 1; y < pl.height; y += 2) {
              const auto above = *src.row_bytes(p, y == 0 ? 1 : y - 1);
              const auto below = y + 1 < pl.height ? *src.row_bytes(p, y + 1) : above;
              const auto own = *src.row_bytes(p, y), got = *out.row_bytes(p, y);
              for (std::size_t i = 0; i < own.size() / kind.bytes; ++i) {
                const double want = rebuilt(m, sample(above, i, kind.bytes), sample(below, i, kind.bytes),
                                            sample(own, i, kind.bytes), kind.k, kind.full);
                const double have = sample(got, i, kind.bytes);
                if (std::isnan(want))
                  EXPECT_TRUE(std::isnan(have)) << what << " row " << y << " sample " << i;
                else
                  EXPECT_EQ(static_cast<float>(want), static_cast<float>(have)) << what << " row " << y << " sample " << i;
              }
            }
          }
        }
    }
}

}  // namespace
