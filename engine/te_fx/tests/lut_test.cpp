/*
 * Checks the two effects that apply a 3D table: the LUT, with its blend amount, and the OCIO
 * conversion between two named spaces. Both share one small table that squares and swaps channels,
 * so a wrong axis order or a skipped lookup changes the result visibly. The rest covers how text
 * keys turn into working spaces, and which error comes back when a version or key is refused.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support.hpp"
#include "te_fx/colour/lut.hpp"
#include "te_fx/colour/ocio.hpp"

namespace {

using namespace fx_test;
using namespace te_fx::colour;
using te_image::colour::Primaries;
using te_image::colour::TransferFunction;
using te_image::colour::WorkingSpace;

// A 3-point table that squares each channel and swaps red and blue.
lut::Table squares() {
  // Red varies fastest and blue slowest. Grid index i stands for the input i / 2, whose square is
  // i * i / 4, and the blue index fills the red output.
  std::vector<te_image::lut::Rgb> t;
  for (int b = 0; b < 3; ++b)
    for (int g = 0; g < 3; ++g)
      for (int r = 0; r < 3; ++r) t.push_back({b * b / 4.0f, g * g / 4.0f, r * r / 4.0f});
  return std::make_shared<const te_image::lut::Lut3d>(*te_image::lut::Lut3d::from_grid(3, std::move(t)));
}

te_types::content::ContentHash hash() {
  // Arbitrary bytes; the tests here do not compare the hash.
  const std::uint8_t b[] = {1, 2, 3};
  return te_types::content::ContentHash::of(b);
}

// The amount is the parameter most tests vary, so it comes first and the space key defaults to
// rec709.
lut::Lut lut_at(double amount, std::string key = "rec709") {
  return *lut::Lut::make(node(), 1, squares(), hash(), std::move(key), val(amount));
}

TEST(Lut, AmountsAndDomain) {
  const Frame in = solid(pool(), sz(2, 1), {1.0f, 0.5f, 0.0f, 1});
  // Red out is blue in squared, 0, and blue out is red in squared, 1.
  const auto full = pixel(run(lut_at(1), in), 0, 0);
  EXPECT_EQ(full[0], 0.0f);
  EXPECT_EQ(full[2], 1.0f);
  // Halfway between input and table: red goes from 1 towards 0 and blue from 0 towards 1, so both
  // stop at 0.5.
  const auto half = pixel(run(lut_at(0.5), in), 0, 0);
  EXPECT_FLOAT_EQ(half[0], 0.5f);
  EXPECT_FLOAT_EQ(half[2], 0.5f);
  // Amounts above 1 act as 1 and do not extrapolate past the table.
  EXPECT_EQ(pixel(run(lut_at(2), in), 0, 0), full);
  EXPECT_TRUE(same_storage(run(lut_at(0), in), in));
  // Beyond the domain every value reads the table's edge.
  const auto over = pixel(run(lut_at(1), solid(pool(), sz(1, 1), {7.0f, -3.0f, 1.5f, 1})), 0, 0);
  EXPECT_EQ(over[0], 1.0f);
  EXPECT_EQ(over[1], 0.0f);
  EXPECT_EQ(over[2], 1.0f);
}

TEST(Lut, SpaceKeys) {
  struct Case {
    std::string_view key;
    std::optional<WorkingSpace> want;
  };
  // Keys must match exactly, including case. Unknown and empty keys give no space instead of a
  // default.
  const Case cases[] = {
      {"rec709", WorkingSpace{Primaries::Bt709, TransferFunction::Bt1886}},
      {"linear-rec709", WorkingSpace{Primaries::Bt709, TransferFunction::Linear}},
      {"acescct", WorkingSpace{Primaries::AcesAp1, TransferFunction::AcesCct}},
      {"aces2065-1", WorkingSpace{Primaries::AcesAp0, TransferFunction::Linear}},
      {"rec2020-hlg", WorkingSpace{Primaries::Bt2020, TransferFunction::Hlg}},
      {"Linear-rec709", std::nullopt},
      {"linear-Rec709", std::nullopt},
      {"p3", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(lut::space(c.key), c.want) << c.key;
  // The key decides the space the effect asks to be run in.
  EXPECT_EQ(lut_at(1, "linear-rec709").computes_in(),
            te_fx::kernel::ComputeSpace(te_fx::kernel::Exact{{Primaries::Bt709, TransferFunction::Linear}}));
  auto refused = lut::Lut::make(node(), 1, squares(), hash(), "Linear-rec709", val(1));
  ASSERT_FALSE(refused);
  // std::get throws if the error holds the other alternative, so this also checks which kind of
  // refusal was made.
  EXPECT_EQ(std::get<lut::UnknownSpace>(refused.error()).key, "Linear-rec709");
  auto old = lut::Lut::make(node(), 0, squares(), hash(), "rec709", val(1));
  EXPECT_EQ(std::get<te_fx::kernel::VersionRefused>(old.error()), (te_fx::kernel::VersionRefused{0, 1}));
}

TEST(Ocio, DeclaresItsSpacesAndAlwaysRuns) {
  // The first pair of strings names the spaces for OCIO; the second pair holds the keys that set
  // the compute space and the output space.
  const auto o = *ocio::Ocio::make(node(), 1, squares(), hash(), "ACES - ACEScct", "Output - sRGB", "acescct", "srgb");
  EXPECT_EQ(o.computes_in(),
            te_fx::kernel::ComputeSpace(te_fx::kernel::Exact{{Primaries::AcesAp1, TransferFunction::AcesCct}}));
  EXPECT_EQ(o.converts_to(), (WorkingSpace{Primaries::Bt709, TransferFunction::Srgb}));
  EXPECT_TRUE(o.alpha());
  const Frame in = solid(pool(), sz(2, 2), {0.5f, 0.5f, 0.5f, 1});
  // Equal names and keys on both sides still do not allow skipping the table: the grey 0.5 has to
  // come out as 0.25.
  const auto same = *ocio::Ocio::make(node(), 1, squares(), hash(), "x", "x", "rec709", "rec709");
  const Frame out = run(same, in);
  EXPECT_FALSE(same_storage(out, in));
  EXPECT_FLOAT_EQ(pixel(out, 1, 1)[1], 0.25f);
}

TEST(Ocio, RefusalTexts) {
  struct Case {
    std::uint32_t version;
    std::string in, out;
    std::string text;
  };
  const std::string keys = "rec709, srgb, linear-rec709, p3-d65, dci-p3, rec2020-pq, rec2020-hlg, acescct, aces2065-1";
  // The rows also fix the order of checks. Row one has a bad version and bad keys but reports the
  // version; row two has two bad keys but reports the input.
  const Case cases[] = {
      {2, "p3", "p3", "instancja efektu `talvo.colour.ocio` w wersji 2, a ten build ma 1"},
      {1, "Rec709", "p3", "`input = Rec709` — ten build zna: " + keys},
      {1, "rec709", "p3", "`output = p3` — ten build zna: " + keys},
  };
  for (const Case& c : cases) {
    auto made = ocio::Ocio::make(node(), c.version, squares(), hash(), "a", "b", c.in, c.out);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().display(), c.text);
  }
}

}  // namespace
