// The frame blur runs both passes row after row while the kernel's rows are few (two output rows at
// a time where it can), and falls back to strips of columns (with or without a ring of row copies)
// for long rows and wide kernels; every route, in either vector width, must give the bits of the
// plain per-tap sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "../src/vector_loops.hpp"
#include "support.hpp"
#include "te_image/blur.hpp"

namespace {

using namespace test_support;

// Both passes written the plain way, sample by sample, on an RGBA32F source.
std::vector<float> reference(const frame::Frame& src, const std::vector<float>& w) {
  const std::int64_t width = src.size().width, height = src.size().height;
  const auto& ref = **src.cpu();
  std::vector<float> across(static_cast<std::size_t>(width * height * 4));
  for (std::int64_t y = 0; y < height; ++y) {
    const auto row = *ref.row_f32(0, static_cast<std::uint32_t>(y));
    for (std::int64_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) {
        float acc = w[0] * row[static_cast<std::size_t>(4 * x + c)];
        for (std::size_t i = 1; i < w.size(); ++i) {
          if (w[i] == 0.0f) continue;
          const auto d = static_cast<std::int64_t>(i);
          const auto l = std::max<std::int64_t>(x - d, 0), r = std::min<std::int64_t>(x + d, width - 1);
          acc += w[i] * (row[static_cast<std::size_t>(4 * l + c)] + row[static_cast<std::size_t>(4 * r + c)]);
        }
        across[static_cast<std::size_t>((y * width + x) * 4 + c)] = acc;
      }
  }
  std::vector<float> out(across.size());
  for (std::int64_t y = 0; y < height; ++y)
    for (std::int64_t k = 0; k < width * 4; ++k) {
      float acc = 0.0f + w[0] * across[static_cast<std::size_t>(y * width * 4 + k)];
      for (std::size_t i = 1; i < w.size(); ++i) {
        if (w[i] == 0.0f) continue;
        const auto d = static_cast<std::int64_t>(i);
        const auto u = std::max<std::int64_t>(y - d, 0), v = std::min<std::int64_t>(y + d, height - 1);
        acc += w[i] * (across[static_cast<std::size_t>(u * width * 4 + k)] +
                       across[static_cast<std::size_t>(v * width * 4 + k)]);
      }
      out[static_cast<std::size_t>(y * width * 4 + k)] = acc;
    }
  return out;
}

TEST(BlurPaths, EveryRouteGivesThePlainSums) {
  const auto pool = pool::FramePool::make(256 * pool::MiB);
  struct Case {
    std::uint32_t width, height;
    double radius;
  } cases[] = {
      {37, 9, 1.0},     // rolling window, a row that is not a whole number of blocks
      {64, 12, 3.0},    // rolling window, rows of whole blocks, two output rows at a time
      {300, 21, 8.0},   // rolling window, kernel taller than a third of the frame
      {4300, 5, 15.4},  // strips of columns read straight from the intermediate
      {4300, 6, 20.0},  // strips of columns through the ring of row copies
  };
  for (const auto& c : cases) {
    const auto src = make_f32(pool, sz(c.width, c.height), [](std::uint32_t x, std::uint32_t y) {
      const auto v = static_cast<float>((x * 37 + y * 101) % 251) / 250.0f;
      return std::array<float, 4>{v, 1.0f - v, v * v, (x % 7 == 0) ? 0.0f : 0.5f};
    });
    const auto w = blur::kernel(blur::BlurShape::Gaussian, static_cast<float>(c.radius));
    const auto want = reference(src, w);
    for (const bool wide : {true, false}) {
      detail::allow_eight_wide(wide);
      auto out = blur::blur(src, blur::BlurShape::Gaussian, c.radius, pool);
      detail::allow_eight_wide(true);
      ASSERT_TRUE(out.has_value());
      std::vector<float> got;
      for (std::uint32_t y = 0; y < c.height; ++y) {
        const auto row = *(*out->cpu())->row_f32(0, y);
        got.insert(got.end(), row.begin(), row.end());
      }
      ASSERT_EQ(got.size(), want.size());
      EXPECT_EQ(0, std::memcmp(got.data(), want.data(), want.size() * sizeof(float)))
          << c.width << "x" << c.height << " radius " << c.radius << (wide ? " eight wide" : " four wide");
    }
  }
}

}  // namespace
