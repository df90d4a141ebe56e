/*
 * Checks colour conversion from single transfer curves up to whole frames. The curve tests compare
 * decoders and encoders with known values and the slice form with the single-value form. The
 * transform tests build a ColourTransform from a source and a target space, then look at its flags
 * and matrix, run it on separate channel arrays, and finally apply it to pooled frames of several
 * RGB formats. Integer and half-float frames are written and read back through the float hub
 * format, so one set of expected values serves them all.
 */
#include "te_image/transform.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "colour_support.hpp"
#include "te_image/messages.hpp"
#include "te_image/convert.hpp"

namespace {

using namespace te_image::colour;
using te_image::transform::ColourTransform;
using te_image::transform::Curve;
using te_image::transform::decoder;
using te_image::transform::encoder;
using namespace colour_test;

// The parameters take range before matrix, but the aggregate is filled with matrix before range;
// keep the swap when changing either list. The defaults describe a full-range RGB space, so a test
// names only what it varies.
ColourSpace space(Primaries p, TransferFunction t, SignalRange r = SignalRange::Full,
                  MatrixCoefficients m = MatrixCoefficients::Identity) {
  return {p, t, m, r};
}

TEST(TransferCurves, ValuesAtTheBreakpointsAndBothSigns) {
  struct Case {
    const char* name;
    Curve curve;
    float in;
    float want;
    float tol;
  };
  // Negative input is expected to mirror the positive curve: encoding 0.5 gives about 0.7354, so
  // -0.5 must give about -0.7354.
  const float srgb_neg = -(1.055f * std::pow(0.5f, 0.41666666f) - 0.055f);
  // PQ code 1 decodes to 100 here, so linear 1.0 is a hundredth of the PQ peak. AcesCct is the
  // exception to the mirrored curves: its linear segment simply runs on below zero, and -0.1
  // decodes to about -0.0164.
  const Case cases[] = {
      {"srgb decode linear segment", decoder(TransferFunction::Srgb), 0.04f, 0.04f / 12.92f, 0.0f},
      {"srgb decode 1", decoder(TransferFunction::Srgb), 1.0f, 1.0f, 1e-5f},
      {"srgb decode 0.5", decoder(TransferFunction::Srgb), 0.5f, 0.21404114f, 2e-5f},
      {"srgb encode negative", encoder(TransferFunction::Srgb), -0.5f, srgb_neg, 2e-5f},
      {"pq decode 1", decoder(TransferFunction::Pq), 1.0f, 100.0f, 1e-3f},
      {"pq decode -1", decoder(TransferFunction::Pq), -1.0f, -100.0f, 1e-3f},
      {"pq encode 100", encoder(TransferFunction::Pq), 100.0f, 1.0f, 1e-5f},
      {"pq decode 0", decoder(TransferFunction::Pq), 0.0f, 0.0f, 0.0f},
      {"hlg decode 0.5", decoder(TransferFunction::Hlg), 0.5f, 1.0f / 12.0f, 1e-7f},
      {"hlg encode 1/12", encoder(TransferFunction::Hlg), 1.0f / 12.0f, 0.5f, 1e-6f},
      {"hlg decode 1", decoder(TransferFunction::Hlg), 1.0f, 1.0f, 1e-4f},
      {"acescct decode negative stays linear", decoder(TransferFunction::AcesCct), -0.1f,
       (-0.1f - 0.07290553f) / 10.540238f, 0.0f},
      {"acescct encode 1", encoder(TransferFunction::AcesCct), 1.0f, 9.72f / 17.52f, 1e-5f},
      {"acescct round trip 0.18", decoder(TransferFunction::AcesCct), (std::log2(0.18f) + 9.72f) / 17.52f, 0.18f,
       1e-4f},
      {"bt1886 decode", decoder(TransferFunction::Bt1886), 0.5f, std::pow(0.5f, 2.4f), 2e-5f},
      {"bt1886 odd", decoder(TransferFunction::Bt1886), -0.5f, -std::pow(0.5f, 2.4f), 2e-5f},
      {"linear", decoder(TransferFunction::Linear), -3.5f, -3.5f, 0.0f},
  };
  // A tolerance of 0 demands the exact float, which is used for the linear segments, for PQ zero
  // and for the linear curve.
  for (const auto& c : cases) EXPECT_NEAR(c.curve.apply(c.in), c.want, c.tol) << c.name;
}

TEST(TransferCurves, SliceAgreesWithSingleValuesToTheBit) {
  std::vector<float> values;
  // Gives 141 values from about -0.54 to 3.24, so both signs and input above 1 are covered. The
  // odd count leaves a remainder for any even group size.
  for (int i = -20; i <= 120; ++i) values.push_back(static_cast<float>(i) / 37.0f);
  for (auto t : {TransferFunction::Bt1886, TransferFunction::Srgb, TransferFunction::Pq, TransferFunction::Hlg,
                 TransferFunction::AcesCct}) {
    for (const Curve& c : {decoder(t), encoder(t)}) {
      // apply_slice overwrites its argument, so each curve gets a fresh copy and values stays the
      // untouched input for the single-value calls.
      auto slice = values;
      c.apply_slice(slice);
      for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(slice[i], c.apply(values[i])) << name(t) << " " << i;
    }
  }
}

TEST(ColourTransform, FlagsAndAdaptation) {
  auto srgb = space(Primaries::Bt709, TransferFunction::Srgb);
  // Only the matrix coefficients differ. They play no part in an RGB to RGB transform, so it must
  // still count as an identity.
  auto t = ColourTransform::make(srgb, space(Primaries::Bt709, TransferFunction::Srgb, SignalRange::Full,
                                             MatrixCoefficients::Bt601));
  EXPECT_TRUE(t.identity);
  // A range change is a scale and an offset with no curve between, hence affine but not identity.
  auto range_only = ColourTransform::make(space(Primaries::Bt709, TransferFunction::Srgb, SignalRange::Limited), srgb);
  EXPECT_FALSE(range_only.identity);
  EXPECT_TRUE(range_only.affine);

  // White maps to white whatever the primaries; P3-D65 and BT.2020 share BT.709's white, DCI
  // white differs and the adapted white lands on DCI white's RGB (1, 1, 1) as well.
  auto lin = [](Primaries p) { return space(p, TransferFunction::Linear); };
  for (auto p : {Primaries::DisplayP3, Primaries::Bt2020, Primaries::DciP3, Primaries::AcesAp0}) {
    auto m = ColourTransform::make(lin(Primaries::Bt709), lin(p));
    std::vector<float> r{1.0f}, g{1.0f}, b{1.0f};
    m.apply_channels(r, g, b);
    EXPECT_NEAR(r[0], 1.0f, 1e-4f) << name(p);
    EXPECT_NEAR(g[0], 1.0f, 1e-4f) << name(p);
    EXPECT_NEAR(b[0], 1.0f, 1e-4f) << name(p);
  }
  // Without adaptation DCI white would not be (1, 1, 1): check the matrix against a known row.
  auto to2020 = ColourTransform::make(lin(Primaries::Bt709), lin(Primaries::Bt2020));
  // The first matrix row makes the new red from the old red, green and blue. Its entries sum to 1
  // (0.6274 + 0.3293 + 0.0433), which is what keeps white at 1.
  EXPECT_NEAR(to2020.matrix[0], 0.6274f, 1e-4f);
  EXPECT_NEAR(to2020.matrix[1], 0.3293f, 1e-4f);
  EXPECT_NEAR(to2020.matrix[2], 0.0433f, 1e-4f);
}

TEST(ColourTransform, ChannelArraysOfDifferentLengths) {
  auto t = ColourTransform::make(space(Primaries::Bt709, TransferFunction::Linear, SignalRange::Limited),
                                 space(Primaries::Bt2020, TransferFunction::Linear));
  // The lengths are 3, 2 and 4, so only the first two positions have all three channels and can go
  // through the matrix. The range step maps 0.0625 to 0 and 0.91796875 to (0.91796875 - 0.0625) *
  // 256 / 219 = 1.
  std::vector<float> r{0.0625f, 0.91796875f, 0.91796875f}, g{0.0625f, 0.91796875f}, b{0.0625f, 0.91796875f, 0.91796875f, 0.0625f};
  t.apply_channels(r, g, b);
  EXPECT_NEAR(r[0], 0.0f, 1e-6f);
  EXPECT_NEAR(r[1], 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(r[2], 1.0f);  // beyond the common length: range step only
  EXPECT_FLOAT_EQ(b[3], 0.0f);
}

TEST(ColourTransform, FrameConversion) {
  const auto pool = test_pool();
  // Limited to full: 16/256 -> 0, 235/256 -> 1; alpha untouched; alpha 0 stays 0.
  auto limited = space(Primaries::Bt709, TransferFunction::Srgb, SignalRange::Limited);
  auto full = space(Primaries::Bt709, TransferFunction::Srgb);
  auto f32 = make_frame<float>(pool, PixelFormat::Rgba32F, 2, 1, {0.0625f, 0.91796875f, 0.5f, 1.0f, 0.3f, 0.2f, 0.1f, 0.0f});
  auto out = ColourTransform::make(limited, full).apply(f32, pool);
  ASSERT_TRUE(out.has_value());
  auto px = samples_of<float>(*out);
  EXPECT_NEAR(px[0], 0.0f, 1e-6f);
  EXPECT_NEAR(px[1], 1.0f, 1e-6f);
  EXPECT_EQ(px[3], 1.0f);
  // The second pixel went in with colour 0.3, 0.2, 0.1 under alpha 0; the colour must be cleared
  // too, not just the alpha kept.
  for (int i = 4; i < 8; ++i) EXPECT_EQ(px[i], 0.0f);

  for (auto fmt : {PixelFormat::Rgba8, PixelFormat::Rgba16, PixelFormat::Rgba16F}) {
    std::vector<std::uint8_t> raw(te_image::format::element_bytes(fmt) * 2, 0);
    // One half-transparent pixel and one with colour under zero alpha, so each storage format
    // meets both alpha rules.
    std::vector<float> hub{0.5f, 0.25f, 0.75f, 0.5f, 0.9f, 0.9f, 0.9f, 0.0f};
    te_image::convert::write_hub_slice(raw, fmt, 4, 2, hub);
    auto frame = make_frame<std::uint8_t>(pool, fmt, 2, 1, raw);
    auto res = ColourTransform::make(space(Primaries::Bt709, TransferFunction::Srgb, SignalRange::Limited),
                                     space(Primaries::Bt2020, TransferFunction::Pq))
                   .apply(frame, pool);
    ASSERT_TRUE(res.has_value());
    std::vector<float> back(8);
    auto bytes = samples_of<std::uint8_t>(*res);
    te_image::convert::read_hub_slice(bytes, fmt, 4, 2, back);
    // The tolerance leaves room for 8-bit storage, which cannot hold 0.5: the nearest code, 128 /
    // 255, is already off by about 0.002.
    EXPECT_NEAR(back[3], 0.5f, 3e-3f);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(back[i], 0.0f) << te_image::format::display(fmt);
  }

  // Identity shares the storage; a YUV frame is refused with the RGB text.
  auto same = ColourTransform::make(full, full).apply(f32, pool);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ((*same->cpu())->storage(), (*f32.cpu())->storage());
  auto yuv = pool.acquire(PixelFormat::Yuv420P, *te_image::size::Size::make(2, 2));
  auto yuv_frame = std::move(*yuv).freeze(time_zero());
  // This transform is not an identity, so the call cannot end by sharing the storage and has to
  // judge the format. The frame's samples were never filled in, as a refusal does not depend on
  // them.
  auto refused = ColourTransform::make(limited, full).apply(yuv_frame, pool);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (te_image::error::UnsupportedFormat{PixelFormat::Yuv420P, te_image::messages::wanted_rgb_frame}));
}

}  // namespace
