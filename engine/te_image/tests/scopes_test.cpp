/*
 * Checks the counts that scopes::measure collects from a frame into a histogram, waveform, parade
 * and vectorscope. The second argument is a bit mask of the scopes wanted, and those not asked for
 * stay empty; the third is the bit depth to which values are rounded before they are counted. The
 * frames are flat or simple ramps, so the expected counts follow from the frame size.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support.hpp"
#include "te_image/scopes.hpp"

namespace {

using namespace te_image;
using namespace test_support;
using format::PixelFormat;

TEST(Scopes, FlatFrames) {
  const auto pool = pool::FramePool::make(4 * pool::MiB);
  for (std::uint8_t v : {std::uint8_t{0}, std::uint8_t{255}}) {
    auto f = make_frame(pool, PixelFormat::Rgba8, sz(300, 2), [&](auto, auto, auto) { return v; });
    auto s = *scopes::measure(f, 15, 8);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(s.histogram->channel(c)[v], 600u);
    // Cells are addressed as column bucket * 256 + value. Columns 0 and 1 fall into bucket 0,
    // since 1 * 256 / 300 is below 1; two columns of two rows make 4.
    EXPECT_EQ((*s.waveform)[0 * 256 + v], 4u);  // 300 columns over 256 buckets: bucket 0 holds 2 columns
    EXPECT_EQ((*s.vectorscope)[128 * 256 + 128], 600u);
    EXPECT_EQ(s.parade->channel(7)[255 * 256 + v], 2u);  // bucket 255 holds only column 299
  }
  auto f = make_frame(pool, PixelFormat::Grey8, sz(2, 2), [](auto, auto, auto) { return std::uint8_t(9); });
  // 16 has none of the four scope bits set, which gives an empty result and not an error.
  auto none = *scopes::measure(f, 16, 8);
  EXPECT_FALSE(none.histogram || none.waveform || none.parade || none.vectorscope);
}

TEST(Scopes, RedOutOfRangeAndBits) {
  const auto pool = pool::FramePool::make(4 * pool::MiB);
  auto red = make_f32(pool, sz(1, 1), [](auto, auto) { return std::array<float, 4>{1, 0, 0, 1}; });
  auto s = *scopes::measure(red, 9, 8);
  // Matches BT.709: Cr = 0.7874 / 1.5748 = 0.5 and Cb = -0.2126 / 1.8556 = -0.1146. Scaled by 255
  // around 127.5, that is row 255, column 98.
  EXPECT_EQ((*s.vectorscope)[255 * 256 + 98], 1u);
  EXPECT_EQ(s.histogram->channel(3)[54], 1u);  // round(0.2126 * 255)
  auto wild = make_f32(pool, sz(2, 1), [](std::uint32_t x, auto) {
    return x ? std::array<float, 4>{-3, -3, -3, 1} : std::array<float, 4>{4, 4, 4, 1};
  });
  auto w = *scopes::measure(wild, 15, 8);
  // 4.0 and -3.0 are counted in the end buckets, neither dropped nor written outside the table.
  EXPECT_EQ(w.histogram->channel(0)[255], 1u);
  EXPECT_EQ(w.histogram->channel(0)[0], 1u);
  // With one bit every value lands in bucket 0 or 255; 10 bits against a double reference.
  auto ramp = make_f32(pool, sz(1000, 1), [](std::uint32_t x, auto) {
    const float v = x / 999.0f;
    return std::array<float, 4>{v, v, v, 1};
  });
  auto one = *scopes::measure(ramp, 1, 1);
  EXPECT_EQ(one.histogram->channel(0)[0] + one.histogram->channel(0)[255], 1000u);
  auto ten = *scopes::measure(ramp, 1, 10);
  std::array<std::uint32_t, 256> want{};
  for (int x = 0; x < 1000; ++x) {
    // Rounds twice, first to 10 bits and then to 256 buckets: x = 500 gives 512, then 512 / 1023 *
    // 255 = 127.6, so bucket 128. The division stays in float so that the reference starts from
    // the same value as the frame.
    const double q = std::round(static_cast<double>(x / 999.0f) * 1023.0);
    ++want[static_cast<std::size_t>(std::min(std::round(q / 1023.0 * 255.0), 255.0))];
  }
  EXPECT_EQ(ten.histogram->channel(0), want);
}

TEST(Scopes, SaturationAndRefusals) {
  const auto pool = pool::FramePool::make(8 * pool::MiB);
  auto column = make_frame(pool, PixelFormat::Grey8, sz(1, 65536), [](auto, auto, auto) { return std::uint8_t(7); });
  auto s = *scopes::measure(column, 3, 8);
  // All 65536 pixels fall into one waveform cell, which stops at 65535 instead of wrapping to 0.
  // The histogram holds the full count.
  EXPECT_EQ((*s.waveform)[7], 65535u);
  EXPECT_EQ(s.histogram->channel(0)[7], 65536u);
  auto nv = make_frame(pool, PixelFormat::Nv12, sz(2, 2), [](auto, auto, auto) { return std::uint8_t(7); });
  EXPECT_EQ(scopes::measure(nv, 1, 8).error().index(), 8u);
  frame::Frame outside(frame::OutsideSurface{}, sz(2, 2), PixelFormat::Rgba8, at(0));
  EXPECT_EQ(scopes::measure(outside, 1, 8).error(), error::ImageError(error::NotOnCpu{}));
}

}  // namespace
