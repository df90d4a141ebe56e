/*
 * Tests the path of pixels between storage formats: rows to and from the hub of four floats per
 * pixel, whole-frame conversion, packing to delivery formats, unpacking from decoder formats, and
 * the threaded row loops. Expected results come from known codes, from slower independent
 * calculations in the file, or from the same work done another way, such as pixel by pixel or on
 * another number of threads. Refusals are compared with their exact error values, so wording and
 * the order of checks are part of what is tested. The later tests also cover the marks a frame
 * carries about its contents (known clear, plain, opaque), which must agree with what reading the
 * pixels says.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "support.hpp"
#include "te_image/convert.hpp"
#include "te_image/pack.hpp"
#include "te_image/rows.hpp"
#include "te_image/unpack.hpp"

namespace {

using namespace te_image;
using namespace test_support;
using colour::ColourSpace;
using colour::MatrixCoefficients;
using colour::SignalRange;
using format::ChromaSiting;
using format::PixelFormat;

const auto nan = std::numeric_limits<float>::quiet_NaN();

// With no arguments this is BT.709 in limited range, which most tests rely on; the other fields
// keep the defaults of ColourSpace.
ColourSpace cs(MatrixCoefficients m = MatrixCoefficients::Bt709, SignalRange r = SignalRange::Limited) {
  ColourSpace c;
  c.matrix = m;
  c.range = r;
  return c;
}

TEST(Hub, ReadAndWriteRgba8) {
  const std::uint8_t px[4] = {255, 128, 0, 255};
  float hub[4];
  convert::read_hub_slice(px, PixelFormat::Rgba8, 4, 1, hub);
  EXPECT_EQ(hub[0], 1.0f);
  EXPECT_FLOAT_EQ(hub[1], 0.50196081f);
  // The exact comparison pins the scaling to a float division by 255, which a nearly equal result
  // would not pass; the line above alone would accept one.
  EXPECT_EQ(hub[1], 128.0f / 255.0f);
  EXPECT_EQ(hub[2], 0.0f);
  std::uint8_t back[4];
  convert::write_hub_slice(back, PixelFormat::Rgba8, 4, 1, hub);
  EXPECT_EQ(std::memcmp(back, px, 4), 0);
}

TEST(Hub, QuantisationOfIntegerTargets) {
  // The inputs lie below 0, on a rounding tie, above 1 and at NaN. The middle one gives 0.5 * 255
  // = 127.5, stored as 128, and 0.5 * 65535 = 32767.5, stored as 32768. Out-of-range values clamp
  // to the ends, and NaN must become 0.
  const float in[4][4] = {{-0.2f, 0, 0, 0}, {0.5f, 0, 0, 0}, {1.7f, 0, 0, 0}, {nan, 0, 0, 0}};
  const std::uint8_t want8[4] = {0, 128, 255, 0};
  const std::uint16_t want16[4] = {0, 32768, 65535, 0};
  for (int i = 0; i < 4; ++i) {
    std::uint8_t b8;
    // A hub pixel is four floats even for a one-channel target, so the source span has four
    // entries while the target has one sample.
    convert::write_hub_slice(std::span(&b8, 1), PixelFormat::Grey8, 1, 1, std::span(in[i], 4));
    EXPECT_EQ(b8, want8[i]) << i;
    std::uint16_t b16;
    convert::write_hub_slice(std::span(reinterpret_cast<std::uint8_t*>(&b16), 2), PixelFormat::Grey16, 1, 1,
                             std::span(in[i], 4));
    EXPECT_EQ(b16, want16[i]) << i;
  }
}

// Whole rows go through the vectorised body of the loops and a single pixel through the scalar
// tail: both must give the same bytes, edge values included.
TEST(Hub, LongRowsGiveTheBytesOfPixelByPixel) {
  const float inf = std::numeric_limits<float>::infinity();
  const float edges[] = {-0.2f, 0.0f, 0.5f / 255.0f, 127.5f / 255.0f, 0.5f, 1.0f, 1.7f, nan, -nan, inf, -inf,
                         -0.0f, 65519.0f, 1e-9f, 0.25f, 0.999f};
  // 333 is odd, so a loop that takes pixels in blocks of two, four or eight has some left over:
  // 333 = 8 * 41 + 5.
  constexpr std::size_t width = 333;
  std::vector<float> hub(width * 4);
  // Every third float is an edge value. As 3 and 16 share no factor, k runs through all 16 entries
  // of the table; the rest are ordinary values from 0 to just above 1.
  for (std::size_t k = 0; k < hub.size(); ++k)
    hub[k] = k % 3 == 0 ? edges[k % std::size(edges)] : static_cast<float>((k * 37) % 1000) / 997.0f;
  for (PixelFormat f : {PixelFormat::Rgba8, PixelFormat::Rgba16, PixelFormat::Rgba16F, PixelFormat::Rgba32F}) {
    const std::size_t px = convert::sample_bytes(f) * 4;
    std::vector<std::uint8_t> row(width * px), one(width * px);
    convert::write_hub_slice(row, f, 4, width, hub);
    for (std::size_t x = 0; x < width; ++x)
      convert::write_hub_slice(std::span(one).subspan(x * px, px), f, 4, 1, std::span(hub).subspan(x * 4, 4));
    EXPECT_EQ(row, one) << format::display(f);
    std::vector<float> back(width * 4), back_one(width * 4);
    convert::read_hub_slice(row, f, 4, width, back);
    for (std::size_t x = 0; x < width; ++x)
      convert::read_hub_slice(std::span(row).subspan(x * px, px), f, 4, 1, std::span(back_one).subspan(x * 4, 4));
    // Compared as bytes because NaN is unequal to itself, and because 0.0 and -0.0 would pass as
    // equal floats.
    EXPECT_EQ(std::memcmp(back.data(), back_one.data(), back.size() * sizeof(float)), 0) << format::display(f);
  }
}

TEST(Hub, HalfFloatNarrowingAndWidening) {
  struct Case {
    float in;
    std::uint16_t bits;
  };
  // The largest finite half is 65504 and the next step would be 65536. 65519 is below their
  // midpoint and rounds down to 0x7BFF, while 65520 is the midpoint and ties to even, giving
  // infinity. At the small end, 2.9802322e-08 is half of the smallest subnormal and ties to 0.
  const Case cases[] = {
      {70000.0f, 0x7C00},  {-70000.0f, 0xFC00}, {-0.0f, 0x8000},   {1.0f, 0x3C00},      {65504.0f, 0x7BFF},
      {65519.0f, 0x7BFF},  {65520.0f, 0x7C00},  {1e-9f, 0x0000},   {5.9604645e-08f, 1}, {-5.9604645e-08f, 0x8001},
      {2.9802322e-08f, 0}, {1.0009766f, 0x3C01}, {1.00048828125f, 0x3C00},  // tie to even
      {1.00146484375f, 0x3C02},                                              // tie to even, up
      {std::numeric_limits<float>::infinity(), 0x7C00},
  };
  for (const auto& c : cases) EXPECT_EQ(convert::float_to_half(c.in), c.bits) << c.in;
  // NaN is checked by class and sign rather than by bits, so the payload is left free, but the
  // sign must survive the trip.
  EXPECT_TRUE(std::isnan(convert::half_to_float(convert::float_to_half(nan))));
  EXPECT_TRUE(std::signbit(convert::half_to_float(convert::float_to_half(-nan))));
  // Every finite half widens and narrows back to itself.
  for (std::uint32_t h = 0; h < 0x10000; ++h) {
    // Skips the NaNs, which have all exponent bits set and a nonzero mantissa. The two infinities
    // have a zero mantissa, so they stay in the check.
    if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0) continue;
    ASSERT_EQ(convert::float_to_half(convert::half_to_float(static_cast<std::uint16_t>(h))), h) << h;
  }
  EXPECT_EQ(convert::half_to_float(1), 5.9604644775390625e-08f);
}

TEST(Hub, RowChecks) {
  const auto pool = pool::FramePool::make(pool::MiB);
  auto f = make_frame(pool, PixelFormat::Rgba8, sz(3, 2), [](auto, auto x, auto) { return std::uint8_t(x); });
  // Three RGBA pixels need 12 floats. The short row has 11, one too few; the long one has 16, so
  // the four extra entries filled with -7 show whether the reader writes past the pixels.
  std::vector<float> shortrow(11), longrow(16, -7.0f);
  EXPECT_EQ(convert::read_rgba_row(f, 0, shortrow).error(),
            (error::UnsupportedFormat{PixelFormat::Rgba8, "wiersz na cztery składowe na piksel"}));
  ASSERT_TRUE(convert::read_rgba_row(f, 1, longrow));
  EXPECT_EQ(longrow[11], 11.0f / 255.0f);
  EXPECT_EQ(longrow[12], -7.0f);
  // The frame has rows 0 and 1, so index 2 is the first one outside it.
  EXPECT_EQ(convert::read_rgba_row(f, 2, longrow).error(), (error::NoSuchRow{2, 2}));
  auto y = make_frame(pool, PixelFormat::Nv12, sz(2, 2), [](auto, auto, auto) { return std::uint8_t(0); });
  EXPECT_EQ(convert::read_rgba_row(y, 0, longrow).error().display(),
            "format NV12 nie nadaje się do tej operacji: potrzeba obraz jednopłaszczyznowy bez podpróbkowania — "
            "rozpakowanie należy do węzła konwersji");
}

TEST(ToFormat, AllowedAndRefusedPairs) {
  const auto pool = pool::FramePool::make(16 * pool::MiB);
  const auto s = sz(4, 2);
  for (auto src : format::all_formats) {
    // The size is even both ways so that the subsampled formats can be built too. The last
    // argument, 5, is the timestamp that the converted frame must carry over.
    auto f = make_frame(pool, src, s, [](auto, auto x, auto y) { return std::uint8_t(x * 7 + y); }, 5);
    for (auto dst : format::all_formats) {
      auto r = convert::to_format(f, dst, cs(), ChromaSiting::Left, pool);
      // The branches restate the rule in order of precedence. An equal format comes first, so a
      // YUV frame may pass to itself although YUV is otherwise refused as a target. Grey to grey
      // of another depth is allowed; colour to grey is not.
      std::optional<std::string_view> refusal;
      if (dst == src) {
        refusal.reset();
      } else if (format::is_yuv(dst)) {
        refusal = "format bez podpróbkowania chromy";
      } else if (format::is_grey(dst) && !format::is_grey(src)) {
        refusal = "kanał albo wagi luminancji wybrane przez efekt, nie przez konwersję";
      }
      if (refusal) {
        ASSERT_FALSE(r) << format::display(src) << "->" << format::display(dst);
        EXPECT_EQ(r.error(), (error::UnsupportedFormat{dst, *refusal}));
      } else {
        ASSERT_TRUE(r) << format::display(src) << "->" << format::display(dst) << " " << r.error().display();
        EXPECT_EQ(r->format(), dst);
        EXPECT_EQ(r->pts().ticks, 5);
        // An unchanged format must hand back the same storage and not a copy.
        if (dst == src) EXPECT_EQ((*r->cpu())->storage(), (*f.cpu())->storage());
      }
    }
  }
}

TEST(ToFormat, ValueTable) {
  const auto pool = pool::FramePool::make(pool::MiB);
  // Grey spreads to red, green and blue with alpha at 255. The second pixel therefore has 9 in
  // bytes 4 to 6 and 255 in byte 7.
  auto g8 = make_frame(pool, PixelFormat::Grey8, sz(2, 1), [](auto, auto x, auto) { return std::uint8_t(x ? 9 : 200); });
  auto r = *convert::to_format(g8, PixelFormat::Rgba8, cs(), ChromaSiting::Left, pool);
  EXPECT_EQ(bytes_of(r)[0], 200);
  EXPECT_EQ(bytes_of(r)[4], 9);
  EXPECT_EQ(bytes_of(r)[6], 9);
  EXPECT_EQ(bytes_of(r)[7], 255);

  // The callback is asked for bytes, not samples, so it indexes into the memory of the 16-bit
  // values. 65535 = 257 * 255 becomes 255 and 32896 = 257 * 128 becomes 128.
  auto g16 = make_frame(pool, PixelFormat::Grey16, sz(2, 1), [](auto, std::uint64_t x, auto) {
    const std::uint16_t v[2] = {65535, 32896};
    return reinterpret_cast<const std::uint8_t*>(v)[x];
  });
  auto g = *convert::to_format(g16, PixelFormat::Grey8, cs(), ChromaSiting::Left, pool);
  EXPECT_EQ(bytes_of(g)[0], 255);
  EXPECT_EQ(bytes_of(g)[1], 128);

  // RGBA16 to RGBA8 rounds to the nearest of 256 levels.
  auto r16 = make_frame(pool, PixelFormat::Rgba16, sz(1, 1), [](auto, std::uint64_t x, auto) {
    // One 8-bit level is 257 steps of 16 bits. 25828 / 257 is about 100.498 and rounds to 100,
    // while 25829 / 257 is about 100.502 and rounds to 101, so the two values sit on either side
    // of the rounding point.
    const std::uint16_t v[4] = {257 * 100 + 128, 257 * 100 + 129, 0, 65535};
    return reinterpret_cast<const std::uint8_t*>(v)[x];
  });
  auto r8 = *convert::to_format(r16, PixelFormat::Rgba8, cs(), ChromaSiting::Left, pool);
  EXPECT_EQ(bytes_of(r8)[0], 100);
  EXPECT_EQ(bytes_of(r8)[1], 101);
  EXPECT_EQ(bytes_of(r8)[3], 255);
}

TEST(Pack, CodesOfWhiteAndBlack) {
  const auto pool = pool::FramePool::make(pool::MiB);
  struct Case {
    std::uint8_t v;
    SignalRange range;
    PixelFormat target;
    std::uint32_t y, cb;  // raw samples as stored
  };
  // Limited white is 16 + 219 = 235. P010 keeps its 10-bit code in the upper bits, so white is 940
  // << 6 = 60160 and neutral chroma is 512 << 6. Grey16 in limited range scales the 8-bit code by
  // 256, also 60160; its chroma field is unused because grey has no second plane.
  const Case cases[] = {
      {255, SignalRange::Limited, PixelFormat::Yuv420P, 235, 128}, {0, SignalRange::Limited, PixelFormat::Yuv420P, 16, 128},
      {255, SignalRange::Full, PixelFormat::Yuv420P, 255, 128},    {255, SignalRange::Limited, PixelFormat::P010, 60160, 512u << 6},
      {0, SignalRange::Limited, PixelFormat::Nv12, 16, 128},       {255, SignalRange::Limited, PixelFormat::Yuv444P, 235, 128},
      {255, SignalRange::Limited, PixelFormat::Grey16, 235 * 256, 0},
  };
  for (const auto& c : cases) {
    auto f = make_frame(pool, PixelFormat::Rgba8, sz(4, 4), [&](auto, std::uint64_t x, auto) {
      // Every fourth byte is alpha and stays at 255, so the colour alone varies between cases.
      return x % 4 == 3 ? std::uint8_t{255} : c.v;
    });
    auto p = pack::pack(f, c.target, cs(MatrixCoefficients::Bt709, c.range), ChromaSiting::Left, pool);
    ASSERT_TRUE(p) << p.error().display();
    const auto& ref = **p->cpu();
    const bool wide = c.target == PixelFormat::P010 || c.target == PixelFormat::Grey16;
    // Reads the first stored sample of a plane. For NV12 and P010, plane 1 interleaves both chroma
    // components and the first is Cb, so the same read serves planar and interleaved targets.
    auto sample = [&](std::uint32_t plane) -> std::uint32_t {
      auto row = *ref.row_bytes(plane, 0);
      if (!wide) return row[0];
      std::uint16_t v;
      std::memcpy(&v, row.data(), 2);
      return v;
    };
    EXPECT_EQ(sample(0), c.y) << format::display(c.target);
    if (format::is_yuv(c.target)) EXPECT_EQ(sample(1), c.cb) << format::display(c.target);
  }
  // 1.2 clamps to the largest code, not to 235.
  auto hot = make_f32(pool, sz(2, 2), [](auto, auto) { return std::array<float, 4>{1.2f, 1.2f, 1.2f, 1}; });
  // In limited range 1.2 maps to 16 + 1.2 * 219 = 278.8, which is beyond 8 bits and must stop at
  // 255.
  auto p = *pack::pack(hot, PixelFormat::Yuv420P, cs(), ChromaSiting::Left, pool);
  EXPECT_EQ(byte_at(p, 0, 0, 0), 255);
}

TEST(Pack, RefusalsInOrder) {
  const auto pool = pool::FramePool::make(pool::MiB);
  // The width of 3 is odd on purpose. This frame would also fail the size check for Yuv420P, so
  // getting the matrix error with Identity shows that the matrix is checked before the dimensions.
  auto rgba = make_frame(pool, PixelFormat::Rgba8, sz(3, 2), [](auto, auto, auto) { return std::uint8_t(0); });
  auto nv12 = make_frame(pool, PixelFormat::Nv12, sz(2, 2), [](auto, auto, auto) { return std::uint8_t(0); });
  EXPECT_EQ(pack::pack(nv12, PixelFormat::Yuv420P, cs(), ChromaSiting::Left, pool).error(),
            (error::UnsupportedFormat{PixelFormat::Nv12,
                                      "RGB albo szarość — rozpakowanie z YCbCr to `to_rgba8` i ma być widoczne"}));
  EXPECT_EQ(pack::pack(rgba, PixelFormat::Rgba16, cs(), ChromaSiting::Left, pool).error(),
            (error::UnsupportedFormat{PixelFormat::Rgba16, "format dostawy: YUV planarny, NV12, P010 albo szarość"}));
  EXPECT_EQ(pack::pack(rgba, PixelFormat::Yuv420P, cs(MatrixCoefficients::Identity), ChromaSiting::Left, pool).error(),
            (error::UnsupportedFormat{PixelFormat::Yuv420P,
                                      "macierz YCbCr — `Identity` to RGB w płaszczyznach, nie dostawa"}));
  EXPECT_EQ(pack::pack(rgba, PixelFormat::Yuv420P, cs(), ChromaSiting::Left, pool).error(),
            (error::OddDimension{PixelFormat::Yuv420P, sz(3, 2)}));
  EXPECT_EQ(pool.shelved_bytes(), 0u);  // nothing was taken for the Identity refusal
  // Packing to the format the frame already has succeeds before the matrix is looked at: Identity,
  // refused above, is accepted here and the storage is shared.
  auto same = *pack::pack(nv12, PixelFormat::Nv12, cs(MatrixCoefficients::Identity), ChromaSiting::Left, pool);
  EXPECT_EQ((*same.cpu())->storage(), (*nv12.cpu())->storage());
}

TEST(Pack, TapsOfTheChromaFilter) {
  // Four outputs are taken from eight inputs at factor 2 with no offset, so output 1 is centred on
  // input 2. The weights fit a tent of half-width 2: inputs 1, 2 and 3 get 0.25, 0.5 and 0.25,
  // which sum to 1.
  auto t0 = pack::Taps::along(4, 8, 2.0f, 0.0f);
  ASSERT_FALSE(t0.identity);
  EXPECT_EQ(t0.positions[1].used, 3u);
  EXPECT_EQ(t0.positions[1].taps[0].index, 1u);
  EXPECT_EQ(t0.positions[1].taps[0].weight, 0.25f);
  EXPECT_EQ(t0.positions[1].taps[1].weight, 0.5f);
  // At the left edge index -1 clamps to 0, repeating the edge sample.
  EXPECT_EQ(t0.positions[0].taps[0].index, 0u);
  // An offset of 0.5 centres output 1 at 2.5, between two inputs. Inputs 1 to 4 lie 1.5, 0.5, 0.5
  // and 1.5 away, which gives 0.125, 0.375, 0.375 and 0.125, so a fourth tap is needed.
  auto t5 = pack::Taps::along(4, 8, 2.0f, 0.5f);
  EXPECT_EQ(t5.positions[1].used, 4u);
  EXPECT_EQ(t5.positions[1].taps[0].weight, 0.125f);
  EXPECT_EQ(t5.positions[1].taps[1].weight, 0.375f);
  EXPECT_EQ(t5.positions[1].taps[3].index, 4u);
  EXPECT_TRUE(pack::Taps::along(4, 4, 1.0f, 0.0f).identity);
  // 4:2:2 halves the width alone. The vertical factor therefore stays 1 with no offset, even for
  // centre siting, which shifts just the horizontal position by 0.5.
  auto g = pack::Grid::of(PixelFormat::Yuv422P, ChromaSiting::Centre, 8, 4);
  EXPECT_EQ(g.factor_y, 1.0f);
  EXPECT_EQ(g.offset_y, 0.0f);
  EXPECT_EQ(g.offset_x, 0.5f);
}

TEST(Unpack, CodesToValues) {
  const auto pool = pool::FramePool::make(pool::MiB);
  struct Case {
    std::uint8_t y, c;
    float want;
    std::uint8_t want8;
  };
  // Luma 8 lies under the limited-range black of 16, so it unpacks to (8 - 16) / 219, about
  // -0.037. The float frame must keep that negative value, while RGBA8 clamps it to 0. Chroma 128
  // is neutral, so the three colour channels are equal.
  const Case cases[] = {{235, 128, 1.0f, 255}, {16, 128, 0.0f, 0}, {8, 128, -8.0f / 219.0f, 0}};
  for (const auto& c : cases) {
    auto f = make_frame(pool, PixelFormat::Yuv420P, sz(2, 2), [&](std::uint32_t p, auto, auto) { return p ? c.c : c.y; });
    auto r = *unpack::unpack(f, cs(), ChromaSiting::Left, PixelFormat::Rgba32F, pool);
    auto px = px_f32(r, 1, 1);
    EXPECT_NEAR(px[0], c.want, 1e-6);
    EXPECT_NEAR(px[1], c.want, 1e-6);
    EXPECT_NEAR(px[2], c.want, 1e-6);
    EXPECT_EQ(px[3], 1.0f);
    auto r8 = *unpack::unpack(f, cs(), ChromaSiting::Left, PixelFormat::Rgba8, pool);
    EXPECT_EQ(bytes_of(r8)[0], c.want8);
    EXPECT_EQ(bytes_of(r8)[3], 255);
  }
}

TEST(Unpack, Refusals) {
  const auto pool = pool::FramePool::make(pool::MiB);
  auto y = make_frame(pool, PixelFormat::Yuv420P, sz(2, 2), [](auto, auto, auto) { return std::uint8_t(0); });
  auto rgba = make_frame(pool, PixelFormat::Rgba8, sz(2, 2), [](auto, auto, auto) { return std::uint8_t(0); });
  auto g = make_frame(pool, PixelFormat::Grey8, sz(2, 2), [](auto, auto, auto) { return std::uint8_t(0); });
  EXPECT_EQ(unpack::unpack(y, cs(), ChromaSiting::Left, PixelFormat::Rgba16, pool).error().display(),
            "format RGBA16 nie nadaje się do tej operacji: potrzeba RGBA8 albo RGBA32F — inne szerokości idą przez "
            "`to_format`");
  EXPECT_EQ(unpack::unpack(rgba, cs(), ChromaSiting::Left, PixelFormat::Rgba8, pool).error(),
            (error::UnsupportedFormat{PixelFormat::Rgba8, "format z dekodera: YUV planarny, NV12, P010 albo szarość"}));
  // Grey has no chroma to convert, yet Identity is still refused for it, so the matrix check
  // applies to grey input as well.
  EXPECT_EQ(unpack::unpack(g, cs(MatrixCoefficients::Identity), ChromaSiting::Left, PixelFormat::Rgba8, pool).error(),
            (error::UnsupportedFormat{PixelFormat::Grey8,
                                      "macierz YCbCr — materiał RGB w płaszczyznach nie przechodzi tędy"}));
  EXPECT_EQ(convert::to_format(y, PixelFormat::Grey8, cs(), ChromaSiting::Left, pool).error(),
            (error::UnsupportedFormat{PixelFormat::Grey8,
                                      "kanał albo wagi luminancji wybrane przez efekt, nie przez konwersję"}));
}

// Reference chroma at a luma position, in double precision, straight from the siting rules.
double ref_chroma(const std::vector<double>& plane, std::uint32_t cw, std::uint32_t ch, double x, double y,
                  ChromaSiting siting) {
  // The offsets are in luma pixels and give the place of the first chroma sample: (0, 0.5) for
  // Left, (0.5, 0.5) for Centre and (0, 0) for TopLeft. For Left, luma x = 3 maps to 1.5, an even
  // mix of chroma columns 1 and 2.
  const double ox = siting == ChromaSiting::Centre ? 0.5 : 0.0;
  const double oy = siting == ChromaSiting::TopLeft ? 0.0 : 0.5;
  const double mx = (x - ox) / 2, my = (y - oy) / 2;
  const double fx = mx - std::floor(mx), fy = my - std::floor(my);
  // Clamping happens while the index is still a double, since converting a negative double to an
  // unsigned type is undefined. With Centre siting, x = 0 maps to -0.25, whose neighbours -1 and 0
  // both become column 0, so the edge sample is repeated.
  auto at = [&](double i, double j) {
    const auto ci = static_cast<std::uint32_t>(std::clamp(i, 0.0, double(cw - 1)));
    const auto cj = static_cast<std::uint32_t>(std::clamp(j, 0.0, double(ch - 1)));
    return plane[cj * cw + ci];
  };
  const double i0 = std::floor(mx), j0 = std::floor(my);
  const double top = at(i0, j0) * (1 - fx) + at(i0 + 1, j0) * fx;
  const double bot = at(i0, j0 + 1) * (1 - fx) + at(i0 + 1, j0 + 1) * fx;
  return top * (1 - fy) + bot * fy;
}

TEST(Unpack, SitingMatchesDoubleReference) {
  const auto pool = pool::FramePool::make(pool::MiB);
  const std::uint32_t W = 8, H = 6, cw = 4, ch = 3;
  std::vector<double> cb(cw * ch), cr(cw * ch);
  // The ramps run from 60 up to 203 and from 200 down to 79, so every chroma sample differs from
  // its neighbours, no code leaves 8 bits, and swapping Cb with Cr would show.
  for (std::uint32_t i = 0; i < cw * ch; ++i) {
    cb[i] = 60 + 13 * i;
    cr[i] = 200 - 11 * i;
  }
  auto f = make_frame(pool, PixelFormat::Nv12, sz(W, H), [&](std::uint32_t p, std::uint64_t x, std::uint32_t y) {
    if (p == 0) return std::uint8_t(128);
    // Plane 1 of NV12 stores Cb and Cr as alternating bytes: x / 2 is the chroma column, and an
    // odd x selects Cr.
    const auto k = static_cast<std::uint32_t>(x / 2) + y * cw;
    return std::uint8_t(x % 2 ? cr[k] : cb[k]);
  });
  for (auto siting : {ChromaSiting::Left, ChromaSiting::Centre, ChromaSiting::TopLeft}) {
    auto r = *unpack::unpack(f, cs(MatrixCoefficients::Bt601), siting, PixelFormat::Rgba32F, pool);
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        // Luma is flat and uses a span of 219 codes, chroma a span of 224. Red depends on Cr alone
        // and blue on Cb alone, so comparing these two channels checks the placement of each
        // chroma component separately.
        const double yy = (128.0 - 16) / 219, cbv = (ref_chroma(cb, cw, ch, x, y, siting) - 128) / 224;
        const double crv = (ref_chroma(cr, cw, ch, x, y, siting) - 128) / 224;
        const double R = yy + 2 * (1 - 0.299) * crv, B = yy + 2 * (1 - 0.114) * cbv;
        auto px = px_f32(r, x, y);
        EXPECT_NEAR(px[0], R, 1e-5) << x << "," << y;
        EXPECT_NEAR(px[2], B, 1e-5) << x << "," << y;
      }
  }
}

TEST(PackUnpack, RoundTripKeepsCodes) {
  const auto pool = pool::FramePool::make(16 * pool::MiB);
  // Flat 2x2 chroma blocks survive the chroma filter, so codes come back exactly.
  auto src = make_frame(pool, PixelFormat::Yuv444P, sz(16, 8), [](std::uint32_t p, std::uint64_t x, std::uint32_t y) {
    // Luma stays within 16 to 235, the limited-range codes from black to white.
    if (p == 0) return std::uint8_t(16 + (x * 13 + y * 7) % 220);
    return std::uint8_t(p == 1 ? 100 + x / 2 * 4 : 150 - y / 2 * 5);
  });
  for (auto target : {PixelFormat::Yuv444P}) {
    // The float format in the middle matters. The first pixel has luma 16 and Cb 100, so its blue
    // is about -0.23; an 8-bit frame would cut that to 0 and the original codes could not come
    // back.
    auto rgb = *unpack::unpack(src, cs(), ChromaSiting::Left, PixelFormat::Rgba32F, pool);
    auto back = *pack::pack(rgb, target, cs(), ChromaSiting::Left, pool);
    EXPECT_EQ(samples_of(back), samples_of(src));
  }
}

TEST(Rows, OneAndEightThreadsAgree) {
  const auto pool = pool::FramePool::make(64 * pool::MiB);
  auto src = make_f32(pool, sz(97, 61), [](std::uint32_t x, std::uint32_t y) {
    return std::array<float, 4>{x / 97.0f, y / 61.0f, std::sin(x * 0.3f + y), 0.5f + 0.004f * x};
  });
  // src is captured by reference, so the lambda packs whatever frame src holds when it is called.
  // The assignment of the even-sized frame must stay ahead of both calls.
  auto run = [&] {
    std::vector<std::vector<std::uint8_t>> out;
    for (auto t : {PixelFormat::Yuv420P, PixelFormat::Nv12, PixelFormat::P010, PixelFormat::Yuv422P})
      out.push_back(samples_of(*pack::pack(src, t, cs(), ChromaSiting::Centre, pool)));
    auto y = *pack::pack(src, PixelFormat::Yuv420P, cs(), ChromaSiting::Left, pool);
    out.push_back(samples_of(*convert::to_format(y, PixelFormat::Rgba16F, cs(), ChromaSiting::Left, pool)));
    out.push_back(samples_of(*convert::to_format(src, PixelFormat::Rgba8, cs(), ChromaSiting::Left, pool)));
    return out;
  };
  // Widths that are not multiples of two are refused for subsampled targets, so use even sizes too.
  auto even = make_f32(pool, sz(96, 60), [](std::uint32_t x, std::uint32_t y) {
    return std::array<float, 4>{x / 96.0f, y / 60.0f, std::cos(x * 0.2f + y), 1};
  });
  src = even;
  std::vector<std::vector<std::uint8_t>> one, eight;
  {
    // The inner block limits the arena's lifetime, so the one-thread setting is gone before the
    // eight-thread one starts.
    rows::ScopedArena a(1);
    one = run();
  }
  {
    rows::ScopedArena a(8);
    eight = run();
  }
  EXPECT_EQ(one, eight);
}

TEST(Rows, KnownClearInputGivesTheBitsOfAnyZeroFrame) {
  // A known-clear input is read from its first row only; in every RGBA format, on 1 and 8 threads,
  // the result must be that of a zero frame read row by row.
  const auto pool = pool::FramePool::make(64 * pool::MiB);
  const auto size = sz(19, 67);
  auto other = make_f32(pool, size, [](std::uint32_t x, std::uint32_t y) {
    return std::array<float, 4>{0.1f * float(x), -0.0f, float(y) / 7.0f, float((x + y) % 3) / 2.0f};
  });
  // The formula treats its inputs differently, which is why the clear frame is tried in both
  // places. It also has products and differences whose zero results can carry a sign, and the byte
  // comparison of the float output below would notice a changed one.
  auto fn = [](const rows::HubPixel& a, const rows::HubPixel& b) {
    return rows::HubPixel{a[0] + b[0] * 2, a[1] * b[3], b[2] - a[2], a[3] + b[3] * (1 - a[3])};
  };
  for (PixelFormat f : {PixelFormat::Rgba8, PixelFormat::Rgba16, PixelFormat::Rgba16F, PixelFormat::Rgba32F}) {
    // Both frames hold zeros, but only the first is marked as known clear. The two assertions
    // guard the premise: if both carried the mark, the comparison would set the shortcut against
    // itself.
    auto clear = *frame::clear_frame(pool, f, size, at(0));
    auto zeros = std::move(*pool.acquire_zeroed(f, size)).freeze(at(0));
    ASSERT_TRUE(clear.known_clear());
    ASSERT_FALSE(zeros.known_clear());
    for (int threads : {1, 8}) {
      rows::ScopedArena a(threads);
      auto want = *rows::map_rows<2>({&zeros, &other}, PixelFormat::Rgba32F, size, at(1), pool, fn);
      auto got = *rows::map_rows<2>({&clear, &other}, PixelFormat::Rgba32F, size, at(1), pool, fn);
      auto want_second = *rows::map_rows<2>({&other, &zeros}, PixelFormat::Rgba8, size, at(1), pool, fn);
      auto got_second = *rows::map_rows<2>({&other, &clear}, PixelFormat::Rgba8, size, at(1), pool, fn);
      EXPECT_EQ(bytes_of(got), bytes_of(want)) << format::display(f) << " " << threads;
      EXPECT_EQ(bytes_of(got_second), bytes_of(want_second)) << format::display(f) << " " << threads;
    }
  }
}

TEST(Rows, FiniteWithoutNegativeZeroFindsOneBadSampleAnywhere) {
  const auto pool = pool::FramePool::make(16 * pool::MiB);
  const auto size = sz(33, 41);
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float v;
    bool plain;
  };
  // The flag is true for finite values other than negative zero. -1e-40 is a negative subnormal,
  // so it must pass although it is close to -0.0, and 3e38 is still below the largest float.
  const Case cases[] = {{0.5f, true},  {0.0f, true},   {-1e-40f, true}, {3e38f, true}, {-0.0f, false},
                        {inf, false},  {-inf, false},  {std::numeric_limits<float>::quiet_NaN(), false}};
  for (const auto& c : cases) {
    // The odd sample sits in the last column of the first or last row, where a loop that drops the
    // end of a row or the final block of rows would miss it.
    for (std::uint32_t at_y : {0u, 40u}) {
      auto f = make_f32(pool, size, [&](std::uint32_t x, std::uint32_t y) {
        return std::array<float, 4>{0.25f, 1.0f, x == 32 && y == at_y ? c.v : 0.0f, 1.0f};
      });
      for (int threads : {1, 8}) {
        rows::ScopedArena a(threads);
        EXPECT_EQ(rows::finite_without_negative_zero(f), c.plain) << c.v << " row " << at_y;
      }
    }
  }
  // Only RGBA32F frames are looked into.
  auto bytes = make_frame(pool, PixelFormat::Rgba8, size, [](auto, auto, auto) { return std::uint8_t{1}; });
  // False here does not mean that a bad sample was found: the bytes are ordinary, but the format
  // is not RGBA32F.
  EXPECT_FALSE(rows::finite_without_negative_zero(bytes));
}

// A copy of an RGBA32F frame frozen with what a writer checking each row as it wrote it would see.
frame::Frame watched(const pool::FramePool& pool, const frame::Frame& f) {
  // acquire is used without zeroing because the loop copies over every row before the frame is
  // frozen.
  auto buf = *pool.acquire(PixelFormat::Rgba32F, f.size());
  rows::RowsSeen seen(PixelFormat::Rgba32F);
  for (std::uint32_t y = 0; y < f.size().height; ++y) {
    auto from = *(*f.cpu())->row_bytes(0, y);
    auto to = *buf.row_bytes_mut(0, y);
    std::memcpy(to.data(), from.data(), from.size());
    // The row is examined after the copy, in the buffer that will be frozen, so the marks describe
    // the pixels the new frame really holds.
    seen.look(to.data(), f.size().width);
  }
  return std::move(buf).freeze(f.pts(), seen.seen());
}

// Reads each pixel through the ordinary accessor and not through RowsSeen, so it can serve as an
// independent answer for known_opaque.
bool every_alpha_one(const frame::Frame& f) {
  for (std::uint32_t y = 0; y < f.size().height; ++y)
    for (std::uint32_t x = 0; x < f.size().width; ++x)
      if (std::bit_cast<std::uint32_t>(px_f32(f, x, y)[3]) != std::bit_cast<std::uint32_t>(1.0f)) return false;
  return true;
}

TEST(Rows, SeenRowsAgreeWithReadingTheWholeFrame) {
  // One odd sample anywhere (first pixel, the eight-wide middle, the odd last pixel of a row);
  // the marks must say exactly what a full read says, on 1 and 8 threads.
  const auto pool = pool::FramePool::make(16 * pool::MiB);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // The values separate the two marks. In the alpha channel 0.5 ends opaque but leaves plain, in a
  // colour channel -0.0 ends plain but leaves opaque, and in alpha an infinity ends both.
  const float odd[] = {0.5f, 0.0f, -1e-40f, 3e38f, -2.0f, -0.0f, inf, -inf, nan};
  const auto size = sz(33, 41);
  for (float v : odd) {
    for (std::uint32_t channel : {0u, 2u, 3u}) {
      for (std::uint32_t at_x : {0u, 17u, 32u}) {
        auto f = make_f32(pool, size, [&](std::uint32_t x, std::uint32_t y) {
          // The background already holds a negative value and one above 1, because plain asks for
          // finite samples without negative zero and not for the range 0 to 1.
          std::array<float, 4> p{0.25f, -0.5f, 1.5f, 1.0f};
          if (x == at_x && y == 40) p[channel] = v;
          return p;
        });
        // Frames from make_f32 start without marks, so those on the copy can come only from the
        // look at its rows.
        ASSERT_FALSE(f.known_plain() || f.known_opaque());
        for (int threads : {1, 8}) {
          rows::ScopedArena a(threads);
          const auto w = watched(pool, f);
          EXPECT_EQ(w.known_plain(), rows::finite_without_negative_zero(f)) << v << " " << channel << " " << at_x;
          EXPECT_EQ(w.known_opaque(), every_alpha_one(f)) << v << " " << channel << " " << at_x;
        }
      }
    }
  }
  // Another output format is seen as nothing, and a frame frozen without looking says nothing.
  EXPECT_FALSE(rows::RowsSeen(PixelFormat::Rgba8).seen().plain);
  EXPECT_FALSE(rows::RowsSeen(PixelFormat::Rgba16F).seen().opaque);
  auto plain = make_f32(pool, size, [](auto, auto) { return std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f}; });
  EXPECT_FALSE(plain.known_plain() || plain.known_opaque());
  // A row effect over a marked frame makes a new frame that carries nothing, NaN or not.
  const auto marked = watched(pool, plain);
  ASSERT_TRUE(marked.known_plain() && marked.known_opaque());
  auto made = *rows::map_rows<1>({&marked}, PixelFormat::Rgba32F, size, at(0), pool, [](const rows::HubPixel& p) {
    // 0 / 0 gives NaN, computed from the pixel. The input is marked plain, so passing its marks on
    // to this output would make a false claim.
    const float zero = p[0] - p[0];
    return rows::HubPixel{zero / zero, p[1], p[2], p[3]};
  });
  EXPECT_FALSE(made.known_plain() || made.known_opaque());
  EXPECT_FALSE(rows::finite_without_negative_zero(made));
  // The same pixels passed on keep what was seen.
  EXPECT_TRUE(marked.with_pts(at(3)).known_plain());
}

TEST(Unpack, FloatFramesCarryWhatTheirRowsHold) {
  // Every decoder format, codes over their whole range (limited and full range, so values fall
  // below 0 and above 1): the float frames are marked plain and opaque, and reading them through
  // agrees; the bytes are those of the same unpack on 1 and on 8 threads. 8-bit output carries no mark.
  const auto pool = pool::FramePool::make(64 * pool::MiB);
  for (PixelFormat f : {PixelFormat::Yuv420P, PixelFormat::Nv12, PixelFormat::P010, PixelFormat::Yuv422P,
                        PixelFormat::Yuv444P, PixelFormat::Grey8, PixelFormat::Grey16}) {
    for (SignalRange range : {SignalRange::Limited, SignalRange::Full}) {
      // The callback fills raw bytes, so for 16-bit formats both halves of each sample vary. The
      // plane number shifts the pattern, so the planes do not hold the same codes.
      auto src = make_frame(pool, f, sz(38, 22), [](std::uint32_t p, std::uint64_t x, std::uint32_t y) {
        return static_cast<std::uint8_t>((x * 37 + y * 101 + p * 53) % 256);
      });
      ColourSpace colour = cs();
      colour.range = range;
      std::vector<std::uint8_t> bytes[2];
      for (int threads : {1, 8}) {
        rows::ScopedArena a(threads);
        auto r = *unpack::unpack(src, colour, ChromaSiting::Left, PixelFormat::Rgba32F, pool);
        EXPECT_TRUE(r.known_plain() && r.known_opaque()) << format::display(f);
        // watched copies the finished frame and examines it again, so the mark set during
        // unpacking is compared with the actual samples and not merely read back.
        EXPECT_EQ(watched(pool, r).known_plain(), r.known_plain()) << format::display(f);
        EXPECT_TRUE(every_alpha_one(r));
        // The comparison yields index 0 for one thread and 1 for eight.
        bytes[threads == 8] = samples_of(r);
        auto r8 = *unpack::unpack(src, colour, ChromaSiting::Left, PixelFormat::Rgba8, pool);
        EXPECT_FALSE(r8.known_plain() || r8.known_opaque());
      }
      EXPECT_EQ(bytes[0], bytes[1]) << format::display(f);
    }
  }
}

TEST(Rows, MapClampsIntegerOutputsOnly) {
  const auto pool = pool::FramePool::make(pool::MiB);
  auto src = make_f32(pool, sz(3, 3), [](auto, auto) { return std::array<float, 4>{0.5f, 0.25f, 0.1f, 1}; });
  const std::array<const frame::Frame*, 1> in{&src};
  // Red becomes 0.5 * 3 = 1.5 and green -0.25, one beyond each end of the range. RGBA8 must store
  // 255 and 0, while RGBA32F must keep both values.
  auto boost = [](const rows::HubPixel& p) { return rows::HubPixel{p[0] * 3, -p[1], p[2], p[3]}; };
  auto f8 = *rows::map_rows<1>(in, PixelFormat::Rgba8, sz(3, 3), at(1), pool, boost);
  EXPECT_EQ(bytes_of(f8)[0], 255);
  EXPECT_EQ(bytes_of(f8)[1], 0);
  auto f32 = *rows::map_rows<1>(in, PixelFormat::Rgba32F, sz(3, 3), at(1), pool, boost);
  EXPECT_EQ(px_f32(f32, 2, 2)[0], 1.5f);
  EXPECT_EQ(px_f32(f32, 2, 2)[1], -0.25f);
  auto g8 = *rows::map_rows<1>(in, PixelFormat::Grey8, sz(3, 3), at(1), pool, boost);
  // Grey output is taken from the first hub channel: 1.5 clamps to 255, whereas the second channel
  // would have given 0.
  EXPECT_EQ(byte_at(g8, 0, 1, 1), 255);
  auto yuv = make_frame(pool, PixelFormat::Yuv420P, sz(4, 4), [](auto, auto, auto) { return std::uint8_t(0); });
  const std::array<const frame::Frame*, 1> bad{&yuv};
  EXPECT_EQ(rows::map_rows<1>(bad, PixelFormat::Rgba8, sz(4, 4), at(1), pool, boost).error(),
            (error::UnsupportedFormat{PixelFormat::Yuv420P,
                                      "obraz jednopłaszczyznowy bez podpróbkowania — rozpakowanie należy do węzła konwersji"}));
  EXPECT_EQ(rows::map_rows<1>(in, PixelFormat::Rgba8, sz(4, 3), at(1), pool, boost).error(),
            (error::SizeMismatch{sz(3, 3), sz(4, 3)}));
  // Every row is handed out exactly once.
  auto buf = *pool.acquire_zeroed(PixelFormat::Grey8, sz(1, 1000));
  {
    rows::ScopedArena a(8);
    // Adding 1 to a zeroed row makes the count visible: a skipped row would stay at 0 and one
    // handed out twice would normally reach 2.
    ASSERT_TRUE(rows::for_each_row_mut(buf, [](std::uint32_t, std::span<std::uint8_t> row) { row[0] += 1; }));
  }
  for (std::uint32_t r = 0; r < 1000; ++r) ASSERT_EQ((*buf.row_bytes_mut(0, r))[0], 1);
}

}  // namespace
