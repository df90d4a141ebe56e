/*
 * Checks the rebuilding of full frames from interlaced ones, the weaving of two frames into one,
 * and the score that measures combing. The field number is the parity of the rows that are kept;
 * rows of the other parity are rebuilt from their neighbours. Frames are tiny and built row by
 * row, so each expected value can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support.hpp"
#include "te_image/deinterlace.hpp"

namespace {

using namespace te_image;
using namespace test_support;
using deinterlace::DeinterlaceMethod;
using format::PixelFormat;

// One entry per row: the height is the length of the list, and the pixels of row y share the value
// rows[y].
frame::Frame grey_rows(const pool::FramePool& pool, std::uint32_t w, std::vector<std::uint8_t> rows) {
  return make_frame(pool, PixelFormat::Grey8, sz(w, static_cast<std::uint32_t>(rows.size())),
                    [&](auto, auto, std::uint32_t y) { return rows[y]; });
}

TEST(Deinterlace, RebuiltRowsTable) {
  const auto pool = pool::FramePool::make(4 * pool::MiB);
  struct Case {
    std::vector<std::uint8_t> rows;
    std::uint32_t field;
    DeinterlaceMethod m;
    std::vector<std::uint8_t> want;
  };
  // In the first case the neighbours 100 and 110 have the mean 105. The tolerance is 5 + 6.12 =
  // 11.12 and row 1 is 15 away, so it is blended: weight 3.88 / 11.12 = 0.35 for the mean gives
  // about 114.8, stored as 115. A last row without a neighbour below uses the one above twice,
  // hence 30 in the third case. The mean 0.5 in the fourth rounds up to 1.
  const Case cases[] = {
      {{100, 120, 110}, 0, DeinterlaceMethod::Adaptive, {100, 115, 110}},
      {{255, 0, 255, 0}, 0, DeinterlaceMethod::Adaptive, {255, 255, 255, 255}},
      {{10, 20, 30, 40}, 0, DeinterlaceMethod::Interpolate, {10, 20, 30, 30}},
      {{0, 9, 1}, 0, DeinterlaceMethod::Interpolate, {0, 1, 1}},
      {{10, 20, 30, 40}, 1, DeinterlaceMethod::Double, {20, 20, 20, 40}},
      {{7}, 0, DeinterlaceMethod::Adaptive, {7}},
  };
  for (const auto& c : cases) {
    auto f = grey_rows(pool, 3, c.rows);
    auto d = *deinterlace::deinterlace(f, c.field, c.m, pool);
    for (std::uint32_t y = 0; y < c.want.size(); ++y) EXPECT_EQ(byte_at(d, 0, 1, y), c.want[y]) << y;
  }
  auto one = grey_rows(pool, 3, {7});
  // A one-row image has no row of parity 1 to keep, so the request is refused instead of inventing
  // content.
  EXPECT_EQ(deinterlace::deinterlace(one, 1, DeinterlaceMethod::Adaptive, pool).error(), (error::NoSuchRow{1, 1}));
  auto same = grey_rows(pool, 3, {5, 5, 5, 5});
  EXPECT_EQ(samples_of(*deinterlace::deinterlace(same, 0, DeinterlaceMethod::Adaptive, pool)), samples_of(same));
  auto g16 = make_frame(pool, PixelFormat::Grey16, sz(1, 3), [](auto, std::uint64_t x, std::uint32_t y) {
    const std::uint16_t v[3] = {65535, 0, 65534};
    // x counts bytes, not samples, so this picks one byte of the row's 16-bit value.
    return reinterpret_cast<const std::uint8_t*>(&v[y])[x];
  });
  auto d16 = *deinterlace::deinterlace(g16, 0, DeinterlaceMethod::Interpolate, pool);
  // 65535 + 65534 does not fit in 16 bits, so the sum needs a wider type. The mean 65534.5 rounds
  // to 65535.
  EXPECT_EQ((*(*d16.cpu())->row_u16(0, 1))[0], 65535);
  auto half = make_frame(pool, PixelFormat::Rgba16F, sz(1, 2), [](auto, auto, auto) { return std::uint8_t(0); });
  EXPECT_EQ(deinterlace::deinterlace(half, 0, DeinterlaceMethod::Adaptive, pool).error(),
            (error::UnsupportedFormat{PixelFormat::Rgba16F, "próbki 8-, 16-bitowe albo f32 — rozplot liczy na próbkach"}));
}

TEST(Deinterlace, WeaveAndComb) {
  const auto pool = pool::FramePool::make(4 * pool::MiB);
  auto a = make_frame(pool, PixelFormat::Nv12, sz(4, 4), [](auto p, auto, auto) { return std::uint8_t(p ? 1 : 2); });
  auto b = make_frame(pool, PixelFormat::Nv12, sz(4, 4), [](auto p, auto, auto) { return std::uint8_t(p ? 3 : 4); });
  // Even rows come from the first frame and odd rows from the second, in the chroma plane as well
  // as in luma.
  auto w = *deinterlace::weave(a, b, pool);
  EXPECT_EQ(byte_at(w, 0, 0, 0), 2);
  EXPECT_EQ(byte_at(w, 0, 0, 1), 4);
  EXPECT_EQ(byte_at(w, 1, 0, 1), 3);
  auto narrow = make_frame(pool, PixelFormat::Nv12, sz(2, 4), [](auto, auto, auto) { return std::uint8_t(0); });
  EXPECT_EQ(deinterlace::weave(a, narrow, pool).error(),
            error::ImageError(error::InvalidParameter{"splot pól — obie połowy muszą mieć ten sam format i rozmiar"}));
  auto stripes = grey_rows(pool, 4, {0, 255, 0, 255, 0, 255});
  EXPECT_EQ(*deinterlace::comb_score(stripes), 1.0f);
  auto rgba = make_frame(pool, PixelFormat::Rgba8, sz(4, 6), [](auto, std::uint64_t x, std::uint32_t y) {
    return x % 4 == 3 ? std::uint8_t{255} : std::uint8_t(y % 2 ? 255 : 0);
  });
  // Alpha is constant and counts as a sample, so three of four channels comb and the score is
  // 0.75.
  EXPECT_EQ(*deinterlace::comb_score(rgba), 0.75f);
  EXPECT_EQ(*deinterlace::comb_score(grey_rows(pool, 4, {9, 9, 9, 9})), 0.0f);
  // Two rows are too few to tell combing from an ordinary edge, so the score is 0.
  EXPECT_EQ(*deinterlace::comb_score(grey_rows(pool, 4, {0, 255})), 0.0f);
}

}  // namespace
