// Opacity, composite, matte, mask and mix nodes against their formulas.
#include <algorithm>
#include <cmath>
#include <limits>

#include <te_factory/audio.hpp>
#include <te_factory/composite.hpp>
#include <te_factory/mask.hpp>
#include <te_factory/opacity.hpp>
#include <te_image/blend.hpp>
#include <te_image/rows.hpp>

#include "support.hpp"

namespace {

using namespace fa_test;
using namespace te_fx::testing;
using te_graph::node::InputFrames;
using te_graph::node::RenderContext;
using te_types::anim::Animated;
using te_types::anim::Curve;
using te_types::anim::Interp;
using te_types::anim::Keyframe;

// Shared by the whole file, so frames from different tests and helpers draw on one memory limit.
const FramePool& pool() {
  static const FramePool p(256 * te_image::pool::MiB);
  return p;
}
const Size size4 = *Size::make(4, 2);

// Each input becomes a span of one frame that points into the by-value vector, which lives until
// the render returns. The loop variable has to be a reference, since a copy would leave the span
// dangling.
std::expected<Frame, te_graph::error::GraphError> render(const te_graph::node::VideoNode& n,
                                                         std::vector<Frame> inputs) {
  std::vector<InputFrames> in;
  for (auto& f : inputs) in.push_back(InputFrames{std::span<const Frame>(&f, 1), 0, {}});
  RenderContext ctx{in, pool(), 0, frame_time(0)};
  return n.render(ctx);
}

TEST(Opacity, FullFromOneMinusTwoToTheMinus25) {
  const Frame in = solid(pool(), size4, {0.5f, 0.25f, 1.0f, 1.0f});
  // As a float 0.99999998 rounds to exactly 1, because it lies above 1 - 2^-25 ≈ 0.9999999702, the
  // midpoint between 1 and the float below it. At full opacity the node returns its input, not a
  // copy.
  for (double o : {1.0, 0.99999998}) {
    te_factory::opacity::Opacity n(node(), Animated<double>::fixed(o), size4);
    auto out = render(n, {in});
    ASSERT_TRUE(out);
    EXPECT_TRUE(same_storage(*out, in)) << o;
  }
  // 0.99999997 lies just under that midpoint and rounds to about 0.99999994, so it must scale.
  // Opacity above 1 is not clamped: 1.5 turns 0.5 into 0.75.
  const struct {
    double o;
    float scale;
  } cases[] = {{0.99999997, static_cast<float>(0.99999997)}, {0.0, 0.0f}, {1.5, 1.5f}};
  for (const auto& c : cases) {
    te_factory::opacity::Opacity n(node(), Animated<double>::fixed(c.o), size4);
    auto out = render(n, {in});
    ASSERT_TRUE(out);
    EXPECT_FALSE(same_storage(*out, in));
    const auto p = pixel(*out, 1, 1);
    // Colour and alpha are scaled by the same factor, as premultiplied pixels require.
    EXPECT_FLOAT_EQ(p[0], 0.5f * c.scale);
    EXPECT_FLOAT_EQ(p[3], 1.0f * c.scale);
  }
}

// Premultiplied source over backdrop, in double.
std::array<double, 4> over(te_image::blend::BlendMode mode, std::array<double, 4> s, std::array<double, 4> b) {
  // For Normal, red 0.4 at alpha 0.5 over red 0.2 at alpha 0.6 gives 0.4 × 0.4 + 0.2 × 0.5 + 0.3 ×
  // 0.8 = 0.5, and alpha 0.5 + 0.6 × 0.5 = 0.8.
  std::array<double, 4> out{};
  for (int c = 0; c < 3; ++c) {
    // The mode works on plain colours, so both sides are divided by their alpha. With either alpha
    // at 0 there is no overlap to blend and the division would be by zero.
    if (s[3] * b[3] > 0) {
      // The backdrop is the first argument and the source the second; swapping them would go
      // unnoticed in symmetric modes such as Multiply but not in Normal.
      const double B = mode.apply(static_cast<float>(b[c] / b[3]), static_cast<float>(s[c] / s[3]));
      out[c] = s[c] * (1 - b[3]) + b[c] * (1 - s[3]) + s[3] * b[3] * B;
    } else {
      out[c] = s[c] * (1 - b[3]) + b[c] * (1 - s[3]);
    }
  }
  out[3] = s[3] + b[3] * (1 - s[3]);
  return out;
}

TEST(Composite, TwoInputsAgainstThePremultipliedFormula) {
  using te_image::blend::BlendMode;
  const Frame lower = solid(pool(), size4, {0.2f, 0.3f, 0.1f, 0.6f});
  const Frame upper = solid(pool(), size4, {0.4f, 0.1f, 0.35f, 0.5f});
  const Frame clear = solid(pool(), size4, {0, 0, 0, 0});
  for (BlendMode mode : {BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen, BlendMode::Difference}) {
    for (double o : {1.0, 0.5}) {
      te_factory::composite::Composite n(node(), 2, mode, te_image::colour::BlendSpace::Working,
                                         Animated<double>::fixed(o), size4);
      // Inputs run from the bottom up: the lower frame first, the upper one last.
      auto out = render(n, {lower, upper});
      ASSERT_TRUE(out);
      // solid() stores premultiplied colour.
      const auto u = pixel(upper, 0, 0), l = pixel(lower, 0, 0);
      // Opacity multiplies all four channels of the upper pixel before the blend, alpha included,
      // and leaves the lower pixel alone.
      const auto want = over(mode, {u[0] * o, u[1] * o, u[2] * o, u[3] * o}, {l[0], l[1], l[2], l[3]});
      const auto got = pixel(*out, 2, 1);
      // The reference is computed in double and the node's frames hold floats, so a small
      // tolerance is needed.
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1e-6) << mode.key() << " " << o << " " << c;
      // A transparent upper pixel leaves the lower one; a transparent lower gives o × upper.
      auto kept = render(n, {lower, clear});
      ASSERT_TRUE(kept);
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixel(*kept, 0, 0)[c], pixel(lower, 0, 0)[c], 1e-7);
      auto alone = render(n, {clear, upper});
      ASSERT_TRUE(alone);
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixel(*alone, 0, 0)[c], pixel(upper, 0, 0)[c] * o, 1e-7);
    }
  }
  // With a single input at full opacity there is nothing to blend, and the frame itself is
  // returned.
  te_factory::composite::Composite single(node(), 1, BlendMode::Normal, te_image::colour::BlendSpace::Working,
                                          Animated<double>::fixed(1.0), size4);
  auto same = render(single, {upper});
  ASSERT_TRUE(same);
  EXPECT_TRUE(same_storage(*same, upper));
}

TEST(Composite, NormalIsTheGeneralBlendToTheBit) {
  // Alphas from 0 to 1 and colours past both ends, so every branch of the blend is met.
  const Size size = *Size::make(37, 11);
  auto colour = [](std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
    // The remainder runs from 0 to 8, which gives alphas in steps of an eighth with both 0 and 1
    // among them.
    const float a = static_cast<float>((x * 7 + y * 3 + salt) % 9) / 8.0f;
    // Before alpha is applied the factor runs from -0.1 to 1.1, that is 0 / 10 - 0.1 up to 12 / 10
    // - 0.1, so some colours fall below 0 and some above 1.
    auto c = [&](std::uint32_t k) { return a * (static_cast<float>((x * k + y * (k + 2) + salt) % 13) / 10.0f - 0.1f); };
    return te_image::generator::Rgba{c(3), c(5), c(11), a};
  };
  const Frame lower = painted(pool(), size, [&](std::uint32_t x, std::uint32_t y) { return colour(x, y, 1); });
  const Frame upper = painted(pool(), size, [&](std::uint32_t x, std::uint32_t y) { return colour(x, y, 4); });
  for (double o : {1.0, 0.37}) {
    te_factory::composite::Composite n(node(), 2, te_image::blend::BlendMode::Normal,
                                       te_image::colour::BlendSpace::Working, Animated<double>::fixed(o), size);
    auto out = render(n, {lower, upper});
    ASSERT_TRUE(out);
    // The opacity is narrowed to float before it multiplies the pixel; products formed in double
    // could round to other bits and break the exact comparison.
    const float of = static_cast<float>(o);
    for (std::uint32_t y = 0; y < size.height; ++y)
      for (std::uint32_t x = 0; x < size.width; ++x) {
        const auto s = pixel(upper, x, y), b = pixel(lower, x, y), got = pixel(*out, x, y);
        const auto want = te_image::blend::blend(te_image::blend::BlendMode::Normal,
                                                 {of * s[0], of * s[1], of * s[2], of * s[3]}, {b[0], b[1], b[2], b[3]});
        // Exact equality, unlike the tolerance used for the other modes: a faster path for Normal
        // may not change even the last bit.
        ASSERT_EQ(got, (std::array<float, 4>{want.r, want.g, want.b, want.a})) << x << "," << y << " at " << o;
      }
  }
}

TEST(Composite, OverOrUnderTheSharedClearFrameGivesTheTwoFrameBits) {
  // The other side carries -0, infinities, NaN and colours past both ends; the shared clear frame
  // must give the bits of an all-zero frame that is not known to be clear.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float odd[] = {-0.0f, 0.0f, inf, -inf, nan, 0.25f, -0.6f, 1.7f, 1.0f, 0.5f, 3e38f, -1e-40f};
  const Size size = *Size::make(23, 5);
  const Frame other = painted(pool(), size, [&](std::uint32_t x, std::uint32_t y) {
    // The factor k steps through the table at a different pace for each channel, so the odd values
    // meet in many combinations within a pixel.
    auto v = [&](std::uint32_t k) { return odd[(x * k + y * (k + 1)) % std::size(odd)]; };
    return te_image::generator::Rgba{v(1), v(5), v(7), v(3)};
  });
  // These pixels are zero as well, but the frame does not say so about itself, and it therefore
  // stands for the general path.
  const Frame zeros = solid(pool(), size, {0, 0, 0, 0});
  auto clear = te_image::frame::clear_frame(pool(), te_image::format::PixelFormat::Rgba32F, size, frame_time(0));
  // If zeros were also known to be clear, both renders below would take the same path and agree
  // without testing anything.
  ASSERT_TRUE(clear && clear->known_clear() && !zeros.known_clear());
  // Bytes are compared because float equality would hide differences here: NaN is unequal to
  // itself, and -0 equals 0.
  auto bits = [](const Frame& f) {
    const auto bytes = (*f.cpu())->bytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  };
  // Finite, no -0: at full opacity the other frame itself is the answer.
  const Frame plain = painted(pool(), size, [&](std::uint32_t x, std::uint32_t y) {
    // painted() premultiplies: alphas above 0 keep the colours finite and clear of -0.
    const float fine[] = {0.0f, 0.25f, -0.6f, 1.7f, 1.0f, 2e38f, -1e-40f}, alphas[] = {0.25f, 1.0f, 0.5f};
    auto v = [&](std::uint32_t k) { return fine[(x * k + y * (k + 1)) % std::size(fine)]; };
    return te_image::generator::Rgba{v(1), v(5), v(7), alphas[(x + y) % 3]};
  });
  for (const Frame* side : {&other, &plain}) {
    for (double o : {1.0, 0.37, 0.0, 1.5}) {
      te_factory::composite::Composite n(node(), 2, te_image::blend::BlendMode::Normal,
                                         te_image::colour::BlendSpace::Working, Animated<double>::fixed(o), size);
      for (bool clear_below : {true, false}) {
        // The clear frame is tried on both sides, since lying under the other frame and lying over
        // it are separate cases.
        auto fast = clear_below ? render(n, {*clear, *side}) : render(n, {*side, *clear});
        auto general = clear_below ? render(n, {zeros, *side}) : render(n, {*side, zeros});
        ASSERT_TRUE(fast && general);
        EXPECT_EQ(bits(*fast), bits(*general)) << o << (clear_below ? " below" : " above");
        // Only the plain frame at full opacity is handed back as it is. In the odd frame -0 would
        // have to become +0 when zero is added, so returning that frame would give other bits than
        // the blend.
        EXPECT_EQ(same_storage(*fast, *side), side == &plain && o == 1.0) << o;
      }
    }
  }
  // A clear frame of another size is still refused as a mismatch.
  auto small = te_image::frame::clear_frame(pool(), te_image::format::PixelFormat::Rgba32F, size4, frame_time(0));
  te_factory::composite::Composite n(node(), 2, te_image::blend::BlendMode::Normal,
                                     te_image::colour::BlendSpace::Working, Animated<double>::fixed(1.0), size);
  // Being clear does not excuse a frame of 4x2 from matching the node's 23x5; the size check has
  // to come before any shortcut.
  EXPECT_FALSE(render(n, {*small, other}));
}

// The same pixels frozen with what a writer checking each row as it wrote it would see.
Frame watched(const Frame& f) {
  // The rows are copied unchanged, so the result differs from its source only in what is recorded
  // about it. Each row is looked at after it is written, and the findings are handed over at the
  // freeze.
  auto buf = *pool().acquire(te_image::format::PixelFormat::Rgba32F, f.size());
  te_image::rows::RowsSeen seen(te_image::format::PixelFormat::Rgba32F);
  for (std::uint32_t y = 0; y < f.size().height; ++y) {
    auto from = *(*f.cpu())->row_bytes(0, y);
    auto to = *buf.row_bytes_mut(0, y);
    std::copy(from.begin(), from.end(), to.begin());
    seen.look(to.data(), f.size().width);
  }
  return std::move(buf).freeze(f.pts(), seen.seen());
}

TEST(Composite, OpaqueOverOpaqueGivesTheBitsOfTheBlend) {
  // Frames whose writers saw them plain and opaque are answered with the upper frame itself at
  // full opacity; it must be the blend's own bits. Any frame with -0, an infinity, NaN or an
  // alpha other than 1 (so not marked), or another opacity, goes through the blend.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const Size size = *Size::make(23, 5);
  // About one pixel in seven, the first at x = 3 in row 0, gets the given alpha and the others get
  // 1, so a translucent pixel has to be noticed among opaque ones. A different k0 gives the two
  // frames different colours.
  auto frame_of = [&](std::initializer_list<float> values, float alpha, std::uint32_t k0) {
    const std::vector<float> v(values);
    auto buf = *pool().acquire(te_image::format::PixelFormat::Rgba32F, size);
    for (std::uint32_t y = 0; y < size.height; ++y) {
      auto row = *buf.row_f32_mut(0, y);
      for (std::uint32_t x = 0; x < size.width; ++x) {
        for (std::uint32_t c = 0; c < 3; ++c) row[4 * x + c] = v[(x * (k0 + c) + y * (c + 1)) % v.size()];
        row[4 * x + 3] = (x + y) % 7 == 3 ? alpha : 1.0f;
      }
    }
    // Frozen without any findings, so this frame goes through the blend even when its pixels are
    // plain and opaque.
    return std::move(buf).freeze(frame_time(0));
  };
  // Finite values and no -0, with 3e38 close to the largest float and 1e-40 below the smallest
  // normal one; none of them may rule the shortcut out.
  const std::initializer_list<float> fine = {0.0f, 0.25f, -0.6f, 1.7f, 1.0f, 3e38f, -3e38f, -1e-40f, 1e-40f};
  struct Case {
    const char* what;
    Frame lower, upper;
    bool taken;
  };
  // Apart from the first, each case spoils one side in one way, so a check that skipped a side or
  // a kind of value would show up under that case's name.
  const Case cases[] = {
      {"plain opaque", frame_of(fine, 1.0f, 1), frame_of(fine, 1.0f, 2), true},
      {"upper -0", frame_of(fine, 1.0f, 1), frame_of({0.5f, -0.0f, 0.0f}, 1.0f, 2), false},
      {"lower -0", frame_of({0.5f, -0.0f, 0.0f, -2.0f}, 1.0f, 1), frame_of(fine, 1.0f, 2), false},
      {"upper NaN", frame_of(fine, 1.0f, 1), frame_of({0.5f, nan}, 1.0f, 2), false},
      {"lower infinity", frame_of({0.5f, -inf, 0.0f}, 1.0f, 1), frame_of(fine, 1.0f, 2), false},
      {"upper translucent", frame_of(fine, 1.0f, 1), frame_of(fine, 0.5f, 2), false},
      {"lower translucent", frame_of(fine, 0.999f, 1), frame_of(fine, 1.0f, 2), false},
      {"upper alpha -0", frame_of(fine, 1.0f, 1), frame_of(fine, -0.0f, 2), false},
  };
  auto bits = [](const Frame& f) {
    const auto bytes = (*f.cpu())->bytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  };
  for (const auto& c : cases) {
    const Frame lower = watched(c.lower), upper = watched(c.upper);
    for (double o : {1.0, 0.37}) {
      te_factory::composite::Composite n(node(), 2, te_image::blend::BlendMode::Normal,
                                         te_image::colour::BlendSpace::Working, Animated<double>::fixed(o), size);
      // The result must not depend on how many threads share the rows, so both the bits and the
      // choice of path are checked with 1 and with 8.
      for (int threads : {1, 8}) {
        te_image::rows::ScopedArena arena(threads);
        auto fast = render(n, {lower, upper});
        auto general = render(n, {c.lower, c.upper});  // the same pixels, marked with nothing
        ASSERT_TRUE(fast && general);
        EXPECT_EQ(bits(*fast), bits(*general)) << c.what << " " << o;
        // Equal bits alone would also pass if the shortcut were never taken, so the returned
        // storage shows which path ran. At 0.37 the upper frame cannot be the answer even when
        // both are opaque.
        EXPECT_EQ(same_storage(*fast, upper), c.taken && o == 1.0) << c.what << " " << o;
      }
    }
  }
}

TEST(Composite, FingerprintLeavesTheIdOutAndTakesTheBlendSpace) {
  using te_image::blend::BlendMode;
  // The same starting text is used for all three nodes, so a difference in the result can come
  // only from the nodes.
  auto fp = [](const te_graph::node::Node& n) {
    te_types::fingerprint::Fingerprinter f("test");
    n.fingerprint(f);
    return f.finish();
  };
  te_factory::composite::Composite a(node(1), 2, BlendMode::Normal, te_image::colour::BlendSpace::Working,
                                     Animated<double>::fixed(1.0), size4);
  te_factory::composite::Composite b(node(2), 2, BlendMode::Normal, te_image::colour::BlendSpace::Working,
                                     Animated<double>::fixed(1.0), size4);
  // This node shares its id with the first and differs only in the blend space, which changes the
  // picture and so has to change the fingerprint.
  te_factory::composite::Composite c(node(1), 2, BlendMode::Normal, te_image::colour::BlendSpace::Linear,
                                     Animated<double>::fixed(1.0), size4);
  EXPECT_EQ(fp(a), fp(b));
  EXPECT_NE(fp(a), fp(c));
}

TEST(Matted, AlphaAndLumaClampedBeforeInverting) {
  using te_timeline::model::MatteKind;
  const Frame picture = solid(pool(), size4, {0.4f, 0.2f, 0.8f, 1.0f});
  // A luma of 2 is clamped to 1 and inverts to 0, where inverting first would give 1 - 2 = -1. A
  // luma of -1 is clamped to 0 and inverts to 1, not 2.
  const struct {
    MatteKind kind;
    bool invert;
    std::array<float, 4> matte;
    float m;
  } cases[] = {
      {MatteKind::Luma, false, {1, 1, 1, 1}, 1.0f},   {MatteKind::Luma, true, {1, 1, 1, 1}, 0.0f},
      {MatteKind::Alpha, false, {0, 0, 0, 0.5f}, 0.5f}, {MatteKind::Luma, true, {2, 2, 2, 1}, 0.0f},
      {MatteKind::Luma, true, {-1, -1, -1, 1}, 1.0f},
  };
  for (const auto& c : cases) {
    te_factory::composite::Matted n({te_types::id::TrackId{}, c.kind, c.invert}, node(), size4);
    // The picture is the first input and the matte the second. The matte only supplies the factor;
    // none of its colour reaches the output.
    auto out = render(n, {picture, solid(pool(), size4, {c.matte[0], c.matte[1], c.matte[2], c.matte[3]})});
    ASSERT_TRUE(out);
    const auto p = pixel(*out, 3, 0);
    EXPECT_FLOAT_EQ(p[0], 0.4f * c.m);
    // The picture's alpha is 1, so after the matte it equals the factor itself.
    EXPECT_FLOAT_EQ(p[3], 1.0f * c.m);
  }
}

// The order of the steps is kept, and it matters: a later step acts on what the earlier ones have
// selected.
te_timeline::effect::EffectMask shapes(std::vector<te_timeline::effect::MaskStep> steps, bool invert = false,
                                       double opacity = 1.0) {
  te_timeline::effect::EffectMask m;
  m.source = te_timeline::effect::Shapes{std::move(steps)};
  m.invert = invert;
  m.opacity = Animated<double>::fixed(opacity);
  return m;
}

// Width and height are fractions of the frame and the position {0, 0} is its centre, which is why
// even a 0.2 ellipse covers the middle pixel in the cases below.
te_timeline::effect::MaskStep rect(te_timeline::effect::MaskOp op, double w, double h) {
  using te_types::anim::Point2;
  return {op, te_timeline::effect::RectShape{Animated<Point2>::fixed({0, 0}), Animated<Point2>::fixed({w, h}),
                                             Animated<double>::fixed(0), Animated<double>::fixed(0)}};
}
te_timeline::effect::MaskStep ellipse(te_timeline::effect::MaskOp op, double w, double h) {
  using te_types::anim::Point2;
  return {op, te_timeline::effect::EllipseShape{Animated<Point2>::fixed({0, 0}), Animated<Point2>::fixed({w, h}),
                                                Animated<double>::fixed(0)}};
}

TEST(Mask, OrderOfAddAndSubtractAndAnInvertedEmptySelection) {
  using te_timeline::effect::MaskOp;
  const Size s = *Size::make(32, 32);
  const Frame in = solid(pool(), s, {1, 1, 1, 1});
  auto centre = [&](const te_timeline::effect::EffectMask& m) {
    auto sel = te_factory::mask::Selection::of(m, s);
    auto c = sel.coverage(in, frame_time(0), 0.0, 1.0);
    EXPECT_TRUE(c);
    // In a 32x32 frame pixel 16,16 lies next to the centre, well inside both shapes, so no soft
    // edge affects the value.
    return c->row(16)[16];
  };
  // Adding first selects the centre and subtracting then clears it, giving 0.
  EXPECT_NEAR(centre(shapes({rect(MaskOp::Add, 0.8, 0.8), ellipse(MaskOp::Subtract, 0.2, 0.2)})), 0.0f, 1e-6);
  // In the other order the subtraction finds nothing to remove, and the rectangle added afterwards
  // covers the centre, giving 1.
  EXPECT_NEAR(centre(shapes({ellipse(MaskOp::Subtract, 0.2, 0.2), rect(MaskOp::Add, 0.8, 0.8)})), 1.0f, 1e-6);
  // No steps select nothing, and inverting that selects everything.
  EXPECT_NEAR(centre(shapes({}, true)), 1.0f, 1e-6);
}

TEST(Mask, ClipMaskWeakensTowardsVisibleAsOpacityFalls) {
  const Size s = *Size::make(8, 8);
  const Frame in = solid(pool(), s, {0.5f, 0.5f, 0.5f, 1.0f});
  // An empty selection covers nothing: at opacity 1 the clip vanishes, at 0.001 it nearly stays.
  const struct {
    // The factor is 1 - opacity × (1 - coverage). Coverage is 0 here, so opacity 0.001 leaves
    // 0.999 of the clip and opacity 0.5 leaves half.
    double opacity;
    float factor;
  } cases[] = {{1.0, 0.0f}, {0.001, 0.999f}, {0.5, 0.5f}};
  for (const auto& c : cases) {
    te_factory::mask::ClipMask n(node(), te_factory::mask::Selection::of(shapes({}, false, c.opacity), s));
    auto out = render(n, {in});
    ASSERT_TRUE(out);
    EXPECT_NEAR(pixel(*out, 4, 4)[3], c.factor, 1e-6) << c.opacity;
  }
  // At opacity 0 the factor is 1 for any shape, and the input frame itself is returned rather than
  // a multiplied copy.
  te_factory::mask::ClipMask zero(node(), te_factory::mask::Selection::of(shapes({}, false, 0.0), s));
  auto out = render(zero, {in});
  ASSERT_TRUE(out);
  EXPECT_TRUE(same_storage(*out, in));
  // An effect mask at opacity 0 hands the effect's input on.
  te_factory::mask::Masked masked(node(), te_factory::mask::Selection::of(shapes({}, true, 0.0), s));
  // The unprocessed picture comes first and the effect's output second. That output is fully
  // transparent, so any trace of it would show.
  auto passed = render(masked, {in, solid(pool(), s, {0, 0, 0, 0})});
  ASSERT_TRUE(passed);
  EXPECT_TRUE(same_storage(*passed, in));
}

// ---- mix ----

using te_factory::audio::Mix;
using te_factory::audio::Window;

// Keys are given in samples at 48000 per second, so a key's number can be read directly as an
// offset into a block that starts at 0. All keys share one interpolation.
Animated<double> curve(std::vector<std::pair<std::int64_t, double>> keys, Interp interp) {
  std::vector<Keyframe<double>> k;
  for (auto [sample, v] : keys) k.push_back({RationalTime{sample, te_time::rational::Rational::constant(48000, 1)}, v, interp});
  return Animated<double>(*Curve<double>::make(std::move(k)));
}

TEST(Mix, PlansOfStaticHoldLinearAndSmoothGains) {
  // The mix has no inputs and is used only for its planning, so the gain under test is passed to
  // plan and not taken from the node.
  const Mix mix(node(), {}, Animated<double>::fixed(1.0), 1, 48000, te_types::channels::ChannelLayout::from_mask(3));
  const RationalTime t0{0, te_time::rational::Rational::constant(48000, 1)};
  auto fixed = mix.plan(Animated<double>::fixed(0.5), 0, 1024, t0);
  ASSERT_EQ(fixed.size(), 1u);
  // A constant gain needs one window over the whole block, with the same value at its start and
  // its end.
  EXPECT_EQ(fixed[0], (Window{0, 1024, {0.5f, 0.5f}}));
  // Smooth across the whole block: four pieces of 256.
  auto smooth = mix.plan(curve({{-100, 0.0}, {5000, 1.0}}, Interp::smooth()), 0, 1024, t0);
  // A straight ramp cannot follow a smooth curve, so the block is cut into short pieces: 1024 /
  // 256 = 4.
  ASSERT_EQ(smooth.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(smooth[i].offset, i * 256);
    EXPECT_EQ(smooth[i].length, 256u);
  }
  // A keyframe inside the block cuts it; Hold stays flat up to it, then jumps.
  auto hold = mix.plan(curve({{0, 0.25}, {300, 1.0}}, Interp::hold()), 0, 1024, t0);
  ASSERT_EQ(hold.size(), 2u);
  // The window ends at the keyframe with 0.25 still at its end. If the cut were missing, the gain
  // would slide towards 1 instead of jumping at sample 300.
  EXPECT_EQ(hold[0], (Window{0, 300, {0.25f, 0.25f}}));
  EXPECT_EQ(hold[1].offset, 300u);
  EXPECT_FLOAT_EQ(hold[1].ramp.g0, 1.0f);
  // Keyframes at the first sample and at the end add no cut.
  auto linear = mix.plan(curve({{0, 0.0}, {1024, 1.0}}, Interp::linear()), 0, 1024, t0);
  ASSERT_EQ(linear.size(), 1u);
  // The second gain belongs to sample 1024, one past the last in the block, so a following block
  // starts exactly where this ramp ends.
  EXPECT_FLOAT_EQ(linear[0].ramp.g1, 1.0f);
}

TEST(Mix, SumsInputsWithoutGainsAtUnityAndRefusesAnotherLayout) {
  const te_audio::block::BlockPool bp(64 * 1024 * 1024);
  // Every channel is filled with one constant, so a single sample is enough to check the sum.
  auto block = [&](float v, std::uint16_t channels) {
    auto b = bp.acquire_silent(channels, 16);
    for (std::uint16_t c = 0; c < channels; ++c) {
      auto plane = *b->plane_mut(c);
      for (auto& x : plane) x = v;
    }
    return std::move(*b).freeze({});
  };
  const auto a = block(0.25f, 2), b = block(0.5f, 2), mono = block(1.0f, 1);
  // There is one gain for two inputs: the first input is doubled, and the second has none and
  // counts at unity.
  const Mix mix(node(), {Animated<double>::fixed(2.0)}, Animated<double>::fixed(0.5), 2, 48000,
                te_types::channels::ChannelLayout::from_mask(3));
  // The views refer to the blocks above, which therefore have to stay alive while the mix runs.
  const te_audio::block::BlockView views[] = {a.view(), b.view()};
  auto out = mix.process({views, bp, 0, 16, {}});
  ASSERT_TRUE(out);
  // The input gain applies before the sum and the master gain after it: (0.25 × 2 + 0.5) × 0.5 =
  // 0.5.
  EXPECT_FLOAT_EQ((*out->plane(1))[7], (0.25f * 2 + 0.5f) * 0.5f);
  // The second input has one channel where the mix was built for two, and it is refused instead of
  // being spread over both.
  const te_audio::block::BlockView wrong[] = {a.view(), mono.view()};
  auto refused = mix.process({wrong, bp, 0, 16, {}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::holds_alternative<te_graph::error::Audio>(refused.error().value));
}

}  // namespace
