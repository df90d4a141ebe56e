/*
 * Checks the small building blocks that effects share: in-place alpha conversion over channel
 * runs, the rule that picks an output format, and the default compute space. No frames are
 * rendered; plain vectors and enum values are enough.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "te_fx/kernel.hpp"

namespace {

using namespace te_fx::kernel;
using PF = PixelFormat;

TEST(Block, WorksOverTheShortestRunAndKeepsAlpha) {
  // Green has only three entries while the others have four, so the block covers three pixels. The
  // 9.0 values mark the fourth place, which must stay untouched.
  std::vector<float> r{0.25f, 0.3f, 0.4f, 9.0f}, g{0.1f, 0.2f, 0.3f}, b{0.5f, 0.5f, 0.5f, 9.0f}, a{0.5f, 0.0f, -1.0f, 1.0f};
  Block block{r, g, b, a};
  EXPECT_EQ(block.size(), 3u);
  block.unpremultiply();
  // 0.25 / 0.5 = 0.5. The block works directly on the vectors, so results are read from r and not
  // from the block.
  EXPECT_EQ(r[0], 0.5f);
  EXPECT_EQ(r[1], 0.0f);  // alpha 0
  EXPECT_EQ(r[2], 0.0f);  // negative alpha
  EXPECT_EQ(r[3], 9.0f);  // beyond the shortest run
  EXPECT_EQ(a, (std::vector<float>{0.5f, 0.0f, -1.0f, 1.0f}));
  block.premultiply();
  // Multiplying by the unchanged alpha 0.5 brings back the starting 0.25.
  EXPECT_EQ(r[0], 0.25f);
  EXPECT_EQ(b[3], 9.0f);
}

TEST(Block, PremultiplyThenUnpremultiplyRestoresColour) {
  // Both alphas are above zero, as colour under alpha 0 could not be recovered. Green 1.5 also
  // shows that values above 1 are not clamped.
  std::vector<float> r{0.7f, 0.123f}, g{0.2f, 1.5f}, b{0.9f, 0.0f}, a{0.3f, 0.77f};
  const auto r0 = r, g0 = g;
  Block block{r, g, b, a};
  block.premultiply();
  block.unpremultiply();
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(r[k], r0[k], 1e-6f);
    EXPECT_NEAR(g[k], g0[k], 1e-6f);
  }
}

TEST(Produces, SharedRule) {
  // Format sets are bit masks, joined with the | operator.
  const Formats f32 = bit(PF::Rgba32F), f16 = bit(PF::Rgba16F), r8 = bit(PF::Rgba8);
  struct Case {
    std::vector<PF> inputs;
    Formats demand;
    PF want;
  };
  // The rows fit this order: keep the input's format if it is float and demanded, otherwise take
  // 32F if demanded, then 16F if demanded, and finally 32F. So an Rgba8 input with 16F or Rgba8
  // demanded gives 16F, while an empty demand still gives 32F.
  const std::vector<Case> cases = {
      {{PF::Rgba16F}, all_formats, PF::Rgba16F},  {{PF::Rgba32F}, all_formats, PF::Rgba32F},
      {{PF::Rgba16F}, f32, PF::Rgba32F},          {{PF::Rgba32F}, f16, PF::Rgba16F},
      {{PF::Rgba8}, all_formats, PF::Rgba32F},    {{PF::Rgba8}, f16 | r8, PF::Rgba16F},
      {{PF::Rgba16F}, r8, PF::Rgba32F},           {{}, all_formats, PF::Rgba32F},
      {{}, f16, PF::Rgba16F},                     {{PF::Rgba16F, PF::Rgba32F}, all_formats, PF::Rgba16F},
      {{PF::Rgba16F}, 0, PF::Rgba32F},
  };
  for (const Case& c : cases) EXPECT_EQ(float_produces(c.inputs, c.demand), c.want);
  EXPECT_TRUE(has(float_formats, PF::Rgba16F));
  EXPECT_FALSE(has(float_formats, PF::Rgba16));
  // Pins the bit position, so renumbering the formats fails here.
  EXPECT_EQ(bit(PF::Yuv444P), 1u << 11);
}

TEST(ComputeSpace, DefaultsToWorking) {
  // A default-constructed variant holds its first alternative, so Working has to stay first.
  ComputeSpace space;
  EXPECT_TRUE(std::holds_alternative<Working>(space));
  const WorkingSpace ws{te_image::colour::Primaries::AcesAp1, te_image::colour::TransferFunction::AcesCct};
  // Exact compares by the space it holds, not by identity.
  EXPECT_EQ(ComputeSpace(Exact{ws}), ComputeSpace(Exact{ws}));
  EXPECT_NE(ComputeSpace(Linear{}), ComputeSpace(Working{}));
}

}  // namespace
