/*
 * Checks the luma key, the chroma key and the qualifier through the alpha or coverage they give to
 * single colours. The two keys are rendered on one-pixel frames, whose results come back
 * premultiplied, while the qualifier is called directly. The cases concentrate on band edges,
 * reversed ranges, soft falloff and hue wrapping, and on when a key may return its input
 * untouched.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support.hpp"
#include "te_fx/key/chroma.hpp"
#include "te_fx/key/luma.hpp"
#include "te_fx/key/qualifier.hpp"

namespace {

using namespace fx_test;
using te_fx::key::chroma::ChromaKey;
using te_fx::key::chroma::KeyWork;
using te_fx::key::luma::LumaKey;
using te_fx::key::qualifier::Qualifier;

// Low and high bound the luma that is kept, soft is the width of the falloff outside them, and
// invert swaps kept and removed.
LumaKey luma_key(double low, double high, double soft, bool invert = false) {
  return *LumaKey::make(node(), 1, val(low), val(high), val(soft), invert);
}

// The alpha a pixel of grey value v keeps (grey: its luma is v).
float kept(const LumaKey& k, float v) { return pixel(run(k, solid(pool(), sz(1, 1), {v, v, v, 1})), 0, 0)[3]; }

TEST(LumaKey, Bands) {
  struct Case {
    double low, high, soft;
    bool invert;
    float luma, alpha;
  };
  // The falloff lies outside the band: with low 0.1 and soft 0.05, luma 0.05 is already 0. When
  // high is below low, the band shrinks to the single value low, so 0.6 keeps 1, 0.625 keeps 0.5
  // and 0.65 keeps 0. With soft 0 both ends still belong to the band.
  const Case cases[] = {
      {0.1, 1, 0.05, false, 0.1f, 1.0f},   {0.1, 1, 0.05, false, 0.5f, 1.0f},
      {0.1, 1, 0.05, false, 0.05f, 0.0f},  {0.1, 1, 0.05, false, 0.0f, 0.0f},
      {0.1, 1, 0.05, false, 0.075f, 0.5f},  // smoothstep of one half
      {0.6, 0.4, 0.05, false, 0.6f, 1.0f},  {0.6, 0.4, 0.05, false, 0.55f, 0.0f},
      {0.6, 0.4, 0.05, false, 0.65f, 0.0f}, {0.6, 0.4, 0.05, false, 0.625f, 0.5f},
      {0.3, 0.7, 0, false, 0.3f, 1.0f},     {0.3, 0.7, 0, false, 0.7f, 1.0f},
      {0.3, 0.7, 0, false, 0.29f, 0.0f},    {0.3, 0.7, 0, false, 0.71f, 0.0f},
      {0.1, 1, 0.05, true, 0.9f, 0.0f},     {0.1, 1, 0.05, true, 0.02f, 1.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(kept(luma_key(c.low, c.high, c.soft, c.invert), c.luma), c.alpha, 1e-5f)
        << c.low << " " << c.high << " " << c.luma;
  const Frame in = solid(pool(), sz(3, 3), {0.02f, 0.02f, 0.02f, 1});
  // The band 0 to 1 keeps everything, so even a dark frame comes back as the same storage.
  EXPECT_TRUE(same_storage(run(luma_key(0, 1, 0.05), in), in));
  // Colour passes unchanged; only alpha is keyed (the result comes back premultiplied).
  const auto half = pixel(run(luma_key(0.1, 1, 0.05), solid(pool(), sz(1, 1), {0.075f, 0.075f, 0.075f, 1})), 0, 0);
  // 0.075 * 0.5 = 0.0375: the colour is unchanged, only multiplied by the new alpha.
  EXPECT_NEAR(half[0], 0.0375f, 1e-6f);
}

// Keys on pure green with fixed thresholds; the tests vary only the kind of work and the amount of
// spill removal.
ChromaKey chroma(KeyWork work, double spill = 0.5) {
  return *ChromaKey::make(node(), work, 1, col(0, 1, 0), val(0.3), val(0.1), val(spill), col(0.5f, 0.5f, 0.5f));
}

// Divides by alpha so that colours can be compared with the ones put in. A fully keyed pixel has
// alpha 0 and is returned as it is, which avoids dividing by zero.
std::array<float, 4> straight(const ChromaKey& k, Rgba c) {
  auto p = pixel(run(k, solid(pool(), sz(1, 1), c)), 0, 0);
  if (p[3] > 0) {
    for (int i = 0; i < 3; ++i) p[i] /= p[3];
  }
  return p;
}

TEST(ChromaKey, KeysByChromaAndSuppressesSpill) {
  const auto key = chroma(KeyWork::Key);
  EXPECT_EQ(straight(key, {0, 1, 0, 1})[3], 0.0f);
  EXPECT_EQ(straight(key, {0, 0.2f, 0, 1})[3], 0.0f);  // brightness does not count
  // Red lies far from the key colour, so neither its alpha nor its colour may change.
  EXPECT_EQ(straight(key, {1, 0, 0, 1}), (std::array<float, 4>{1, 0, 0, 1}));
  const auto spilled = straight(key, {0.5f, 0.8f, 0.5f, 1});
  EXPECT_NEAR(spilled[3], 0.812f, 1e-3f);
  // Green falls from 0.8 to 0.772 and then gains the same 0.020 that red and blue gain, from 0.5
  // to 0.520.
  EXPECT_NEAR(spilled[1], 0.772f + 0.020f, 1e-3f);
  EXPECT_NEAR(spilled[0], 0.520f, 1e-3f);
  EXPECT_NEAR(spilled[2], 0.520f, 1e-3f);
  // Black must give exact zeros and not NaN.
  EXPECT_EQ(te_fx::key::chroma::chroma_of(0, 0, 0), (std::array<float, 2>{0, 0}));
}

TEST(ChromaKey, SpillOnlyKeepsAlpha) {
  const auto spill = chroma(KeyWork::Spill);
  EXPECT_EQ(spill.kind_name(), "talvo.key.spill");
  EXPECT_EQ(straight(spill, {0, 1, 0, 1})[3], 1.0f);
  EXPECT_EQ(straight(spill, {0.5f, 0.8f, 0.5f, 1})[3], 1.0f);
  const Frame in = solid(pool(), sz(2, 2), {0, 1, 0, 1});
  // Spill removal with amount 0 changes nothing and returns the input. The full key at amount 0
  // still has to cut alpha, so it may not take that shortcut.
  EXPECT_TRUE(same_storage(run(chroma(KeyWork::Spill, 0), in), in));
  EXPECT_FALSE(same_storage(run(chroma(KeyWork::Key, 0), in), in));
}

TEST(Qualifier, HueSaturationAndLuma) {
  Qualifier wrap;
  // A start above the end runs through 0, so this covers 350 to 360 and 0 to 10 degrees.
  wrap.hue = {350, 10};
  auto at_hue = [](float deg) {  // a fully saturated colour of that hue
    const float h = deg / 60.0f;
    // The channel between the full and the empty one. For 90 degrees h is 1.5, x is 0.5 and i is
    // 1, giving 0.5, 1, 0.
    const float x = 1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f);
    const int i = static_cast<int>(h) % 6;
    const std::array<std::array<float, 3>, 6> rgb = {{{1, x, 0}, {x, 1, 0}, {0, 1, x}, {0, x, 1}, {x, 0, 1}, {1, 0, x}}};
    return rgb[i];
  };
  for (float h : {350.5f, 355.0f, 0.0f, 5.0f, 9.5f}) EXPECT_EQ(wrap.coverage(at_hue(h)), 1.0f) << h;
  for (float h : {12.0f, 60.0f, 180.0f, 340.0f}) EXPECT_EQ(wrap.coverage(at_hue(h)), 0.0f) << h;
  // A qualifier with nothing set covers every colour tried.
  Qualifier any;
  EXPECT_EQ(any.coverage(at_hue(200)), 1.0f);
  // Grey has hue 0 and saturation 0.
  Qualifier saturated;
  saturated.sat = {0.5f, 1};
  EXPECT_EQ(saturated.coverage({0.4f, 0.4f, 0.4f}), 0.0f);
  EXPECT_EQ(saturated.coverage(at_hue(90)), 1.0f);
  Qualifier mids;
  // Reversed luma ends are read as 0.2 to 0.8. This differs from hue, which wraps, and from the
  // luma key, which shrinks to one value.
  mids.lum = {0.8f, 0.2f};
  EXPECT_EQ(mids.coverage({0.5f, 0.5f, 0.5f}), 1.0f);
  EXPECT_EQ(mids.coverage({0.9f, 0.9f, 0.9f}), 0.0f);
  EXPECT_EQ(mids.coverage({0.1f, 0.1f, 0.1f}), 0.0f);
  Qualifier soft;
  soft.hue = {100, 140};
  // The falloff reaches from 140 to 160 degrees, so 150 lies halfway and gets 0.5.
  soft.hue_soft = 20;
  EXPECT_NEAR(soft.coverage(at_hue(150)), 0.5f, 1e-5f);
}

}  // namespace
