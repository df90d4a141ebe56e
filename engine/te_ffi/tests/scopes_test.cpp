/*
 * Checks the picture scopes first through the C++ functions and then through the exported
 * te_scopes. Made-up pictures are turned into frames, measured, and compared byte for byte with a
 * plain recount in double precision. That exact match is possible because the random pictures
 * avoid values that single and double precision could round differently. The export test works on
 * a one-clip project instead, adding up the histogram and then going through the refusals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "session_support.hpp"
#include "te_ffi/scopes.hpp"
#include "te_image/convert.hpp"
#include "te_image/pool.hpp"

namespace te_ffi::scopes {
namespace {

using te_image::format::PixelFormat;

// Values may lie outside 0 to 1. rgba must hold width x height x 4 floats, because the helpers
// index it directly.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<float> rgba;  // rows of width x 4
};

te_image::frame::Frame frame_of(const Picture& p) {
  // Being static, the pool is built once and outlives the frames the tests take from it.
  static const te_image::pool::FramePool pool(std::uint64_t{1} << 28);
  auto buf = pool.acquire(PixelFormat::Rgba32F, te_image::size::Size{p.width, p.height});
  EXPECT_TRUE(buf);
  for (std::uint32_t y = 0; y < p.height; ++y)
    EXPECT_TRUE(te_image::convert::write_rgba_row(
        *buf, y, std::span<const float>(p.rgba.data() + std::size_t{y} * p.width * 4, std::size_t{p.width} * 4)));
  return std::move(*buf).freeze({});
}

// Reads a little-endian number. The top byte is made unsigned before the shift, because as a plain
// int a value of 128 or more would run into the sign bit.
std::uint32_t read32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The counts as defined, in doubles: bins at the quantisation depth, buckets by column.
std::vector<std::uint8_t> reference(const Picture& p, std::uint32_t kinds, int depth) {
  const double J = std::ldexp(1.0, depth) - 1;
  // Rounds to the given depth first and then to 256 bins. At depth 10 a value of 0.5 becomes
  // round(511.5) = 512, and 512 / 1023 x 255 rounds to bin 128.
  auto bin = [&](double v) {
    // NaN is replaced first, since clamp would let it through and converting it to an int is
    // undefined.
    v = std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0);
    const double q = std::round(v * J);
    return std::min<int>(255, static_cast<int>(std::round(q / J * 255)));
  };
  // Moves a signed colour difference to the middle of the range: 0 becomes round(127.5) = 128.
  auto chroma = [](double v) { return std::clamp<int>(static_cast<int>(std::round((v + 0.5) * 255)), 0, 255); };
  std::vector<std::uint32_t> hist(4 * 256);
  std::vector<std::uint32_t> wave(65536), parade(3 * 65536), vec(65536);
  for (std::uint32_t y = 0; y < p.height; ++y)
    for (std::uint32_t x = 0; x < p.width; ++x) {
      const float* px = &p.rgba[(std::size_t{y} * p.width + x) * 4];
      const double R = px[0], G = px[1], B = px[2];
      const double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
      // Spreads the columns over 256 buckets, widening first so the product cannot overflow. At
      // width 333 the last column gives 332 x 256 / 333 = 255; at width 16 column 1 lands in
      // bucket 16, and the buckets between stay empty.
      const int bucket = std::min<int>(255, static_cast<int>(std::uint64_t{x} * 256 / p.width));
      const int levels[4] = {bin(R), bin(G), bin(B), bin(Y)};
      for (int c = 0; c < 4; ++c) ++hist[c * 256 + levels[c]];
      ++wave[bucket * 256 + levels[3]];
      for (int c = 0; c < 3; ++c) ++parade[c * 65536 + bucket * 256 + levels[c]];
      // The red difference picks the row of 256 cells and the blue difference the cell within it.
      ++vec[chroma((R - Y) / 1.5748) * 256 + chroma((B - Y) / 1.8556)];
    }
  std::vector<Block> blocks;
  // These cells are stored in 16 bits and stop at 65,535 instead of wrapping. In a flat 300 x 300
  // picture the 90,000 pixels share one cell of the colour-difference plot, so it is stored as
  // 65,535.
  auto saturated = [](const std::vector<std::uint32_t>& v) {
    std::vector<std::uint16_t> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(v[i], 65535));
    return out;
  };
  // The bits of kinds pick the blocks, appended in rising order of bit. The histogram keeps 32-bit
  // counts and is not capped.
  if (kinds & 1) {
    te_image::scopes::Histogram h;
    for (int c = 0; c < 4; ++c) std::copy_n(hist.begin() + c * 256, 256, h.counts[c].begin());
    blocks.push_back(Block::counts32(h));
  }
  if (kinds & 2) blocks.push_back(Block::counts16(2, 256, saturated(wave)));
  if (kinds & 4) blocks.push_back(Block::counts16(4, 768, saturated(parade)));
  if (kinds & 8) blocks.push_back(Block::counts16(8, 256, saturated(vec)));
  return serialised(blocks);
}

// The default range goes a little past 0 and 1 so that clamping is exercised too. A fixed seed
// repeats the same picture from run to run.
Picture noise(std::uint32_t width, std::uint32_t height, unsigned seed, float low = -0.1f, float high = 1.1f) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(low, high);
  Picture p{width, height, {}};
  p.rgba.resize(std::size_t{width} * height * 4);
  // A pixel whose luma or colour difference lies within float precision of a rounding tie is
  // drawn again: there single and double precision may both be right and still disagree.
  auto near_tie = [](double x) { return std::abs(x - std::floor(x) - 0.5) < 1e-3; };
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    for (;;) {
      const double R = p.rgba[i] = d(gen), G = p.rgba[i + 1] = d(gen), B = p.rgba[i + 2] = d(gen);
      p.rgba[i + 3] = 1.0f;
      const double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
      // Luma is checked at both depths, 255 and 1023, so one picture serves either. A scaled value
      // such as 63.4995 is too near 63.5, and the pixel is drawn again.
      if (!near_tie(Y * 255) && !near_tie(Y * 1023) && !near_tie(((B - Y) / 1.8556 + 0.5) * 255) &&
          !near_tie(((R - Y) / 1.5748 + 0.5) * 255))
        break;
    }
  }
  return p;
}

TEST(Scopes, SizesAndBlockHeadersPerKind) {
  struct Case {
    std::uint32_t asked;
    std::size_t bytes;
    std::vector<std::array<std::uint32_t, 4>> headers;
  };
  // The size is 4 bytes for the block count, then per block a 16-byte header and its cells. Kind 1
  // gives 4 + 16 + 256 x 4 x 4 = 4,116. Asking for 17 gives the same as 1, because the unknown bit
  // 16 is dropped.
  const Case cases[] = {
      {1, 4116, {{1, 256, 4, 4}}},
      {2, 131092, {{2, 256, 256, 2}}},
      {4, 393236, {{4, 256, 768, 2}}},
      {8, 131092, {{8, 256, 256, 2}}},
      {15, 659524, {{1, 256, 4, 4}, {2, 256, 256, 2}, {4, 256, 768, 2}, {8, 256, 256, 2}}},
      {17, 4116, {{1, 256, 4, 4}}},
  };
  const auto frame = frame_of(noise(16, 8, 1));
  for (const auto& c : cases) {
    auto kinds = kinds_of(c.asked);
    ASSERT_TRUE(kinds);
    auto bytes = measured(frame, *kinds, 8);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), c.bytes) << c.asked;
    EXPECT_EQ(read32(*bytes, 0), c.headers.size());
    std::size_t at = 4;
    for (const auto& h : c.headers) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(read32(*bytes, at + 4 * i), h[i]) << c.asked;
      // Steps over this block's header and cells to the next header.
      at += 16 + std::size_t{h[1]} * h[2] * h[3];
    }
  }
  // With no known bit left there is nothing to measure, so the request is refused.
  EXPECT_FALSE(kinds_of(16));
  EXPECT_FALSE(kinds_of(0));
}

TEST(Scopes, CountsEqualTheReferenceLoop) {
  Picture flat{300, 300, {}};  // 90,000 equal pixels: one waveform cell past 65,535
  flat.rgba.assign(std::size_t{300} * 300 * 4, 0.25f);
  Picture tall = noise(1, 4000, 7);  // one pixel wide: every pixel in bucket 0
  struct Case {
    const char* name;
    Picture picture;
    int depth;
  };
  const Case cases[] = {
      {"noise", noise(333, 77, 3), 8},
      {"one pixel wide", tall, 8},
      {"saturated", flat, 8},
      {"ten bits", noise(200, 50, 5), 10},
  };
  for (const auto& c : cases) {
    auto got = measured(frame_of(c.picture), 15, static_cast<std::uint8_t>(c.depth));
    ASSERT_TRUE(got) << c.name;
    auto want = reference(c.picture, 15, c.depth);
    ASSERT_EQ(got->size(), want.size()) << c.name;
    // Counting the bytes that differ keeps a failure to one number instead of printing two large
    // buffers.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < want.size(); ++i) differing += (*got)[i] != want[i];
    EXPECT_EQ(differing, 0u) << c.name;
  }
  // Every set of kinds gives the bytes of its blocks, in order.
  const auto frame = frame_of(noise(97, 31, 11));
  // 1 to 15 covers each non-empty choice of the four kinds.
  for (std::uint32_t kinds = 1; kinds < 16; ++kinds) {
    auto got = measured(frame, kinds, 8);
    auto set = te_image::scopes::measure(frame, kinds, 8);
    ASSERT_TRUE(got && set) << kinds;
    EXPECT_EQ(*got, serialised(blocks_of(*set))) << kinds;
  }
  EXPECT_EQ(depth_for(te_image::colour::TransferFunction::Pq), 10);
  EXPECT_EQ(depth_for(te_image::colour::TransferFunction::Hlg), 10);
  EXPECT_EQ(depth_for(te_image::colour::TransferFunction::Bt1886), 8);
}

}  // namespace
}  // namespace te_ffi::scopes

namespace te_ffi::testing {
namespace {

TEST(ScopesExport, MeasuresAFrameOfTheSequenceAndRefusesBadRequests) {
  auto p = one_clip("one.mkv", one_summary());
  TeBytes out{};
  ASSERT_EQ(te_scopes(p.get(), 0, TeTime{7, 1, 25}, 15, &out), TE_STATUS_OK) << last_message();
  ASSERT_EQ(out.len, 659524u);
  // Every pixel lands in one bin of each histogram channel.
  std::uint64_t red = 0, luma = 0;
  for (std::size_t bin = 0; bin < 256; ++bin) {
    std::uint32_t r = 0, y = 0;
    // The red counts start after the 4-byte block count and 16-byte header, at 20. Luma is the
    // fourth channel, so it starts at 20 + 4 x 768 = 3,092.
    std::memcpy(&r, out.data + 20 + 4 * bin, 4);
    std::memcpy(&y, out.data + 20 + 4 * (3 * 256 + bin), 4);
    red += r;
    luma += y;
  }
  const auto size = project::Held::read(*p)->project.profile.size;
  // The frame is measured at the project's size, not the clip's: 1920 x 1080 = 2,073,600 pixels
  // here.
  EXPECT_EQ(red, std::uint64_t{size.width} * size.height);
  EXPECT_EQ(luma, red);
  te_bytes_free(&out);
  ASSERT_EQ(te_scopes(p.get(), 0, TeTime{7, 1, 25}, 17, &out), TE_STATUS_OK);
  EXPECT_EQ(out.len, 4116u);
  te_bytes_free(&out);

  const auto hostless = one_clip("one.mkv", one_summary(), false);
  struct Case {
    TeProject* project;
    std::uint64_t sequence;
    TeTime at;
    std::uint32_t kinds;
    bool out;
    Noted refused;
  };
  const Case cases[] = {
      {nullptr, 0, {0, 1, 25}, 1, true, {TE_STATUS_ARGUMENT, 0, 0, "project"}},
      {p.get(), 0, {0, 1, 25}, 1, false, {TE_STATUS_ARGUMENT, 0, 0, "out"}},
      {p.get(), 0, {0, 1, 25}, 16, true, {TE_STATUS_ARGUMENT, 0, 0, "scopes.kinds"}},
      {p.get(), 0, {0, 1, 25}, 0, true, {TE_STATUS_ARGUMENT, 0, 0, "scopes.kinds"}},
      {p.get(), 1, {0, 1, 25}, 1, true, {TE_STATUS_ARGUMENT, 1, 1, "sequence"}},
      {p.get(), 0, {-1, 1, 25}, 1, true, {TE_STATUS_ARGUMENT, 0, 0, "at"}},
      // The caller's index is answered before the project's missing media host.
      {hostless.get(), 1, {0, 1, 25}, 1, true, {TE_STATUS_ARGUMENT, 1, 1, "sequence"}},
      {hostless.get(), 0, {0, 1, 25}, 1, true, {TE_STATUS_STATE, 0, 0, "media"}},
  };
  for (const auto& c : cases) {
    // The pointer only marks the record and is never freed; a length still at 1 shows that the
    // refused call did not write a result.
    TeBytes kept{reinterpret_cast<std::uint8_t*>(&out), 1};  // left as it was on failure
    const TeStatus s = te_scopes(c.project, c.sequence, c.at, c.kinds, c.out ? &kept : nullptr);
    EXPECT_EQ(noted(s), c.refused) << c.refused.message;
    EXPECT_EQ(kept.len, 1u);
  }
}

}  // namespace
}  // namespace te_ffi::testing
