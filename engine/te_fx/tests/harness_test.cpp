/*
 * Tests the test support itself, so that the other effect tests can rely on it. A probe effect
 * records the seed and first pixel it receives, halves the colour, and can be told to return a
 * wrong format, size or time. The harness must convert to and from straight colour when the effect
 * asks for it, derive the seed, and report broken promises and unsuitable inputs as errors. The
 * last test covers the frame builders and a PNG round trip.
 */
#include <gtest/gtest.h>

#include <te_image/convert.hpp>
#include <te_image/generator.hpp>

#include "te_fx/effect.hpp"

#include "support.hpp"
#include "test_paths.hpp"

namespace {

using namespace fx_test;
namespace k = te_fx::kernel;

// Records what it was given and halves the colour; optionally breaks one promise.
class Probe final : public te_fx::effect::OneInput {
 public:
  // Selects the one property of the output that render gets wrong; None gives a well-behaved
  // effect.
  enum class Break { None, Format, Size, Time };
  bool straight = false;
  Break fault = Break::None;
  // Mutable because render is const but has to leave behind what it saw.
  mutable std::uint64_t seen_seed = 0;
  mutable std::array<float, 4> seen_pixel{};

  std::string debug() const override { return "Probe"; }
  te_types::id::NodeId id() const override { return node(); }
  std::string_view kind_name() const override { return "test.probe"; }
  void fingerprint(k::Fingerprinter& fp) const override { fp.tag(kind_name()); }
  // Returning true asks the harness for straight colour on input and for premultiplication of the
  // output.
  bool alpha() const override { return straight; }
  std::expected<k::Frame, k::ImageError> render(const k::Request& r) const override {
    seen_seed = r.seed;
    // Taken before any halving, so it shows the pixel exactly as the harness delivered it.
    seen_pixel = pixel(r.inputs[0], 0, 0);
    const k::Frame& in = r.inputs[0];
    // Rgba8 differs from the requested format because the harness works with float formats.
    auto fmt = fault == Break::Format ? te_image::format::PixelFormat::Rgba8 : r.format;
    auto size = fault == Break::Size ? sz(1, 1) : in.size();
    auto buf = r.pool.acquire(fmt, size);
    std::vector<float> row(std::size_t{size.width} * 4);
    for (std::uint32_t y = 0; y < size.height; ++y) {
      (void)te_image::convert::read_rgba_row(in, y, row);
      // Index 3 of every four floats is alpha and keeps its value.
      for (std::size_t i = 0; i < row.size(); ++i)
        if (i % 4 != 3) row[i] *= 0.5f;
      (void)te_image::convert::write_rgba_row(*buf, y, row);
    }
    // An honest output carries the input's time; 99 is one that the test's input does not have.
    return std::move(*buf).freeze(fault == Break::Time ? frame_time(99) : in.pts());
  }
};

TEST(Harness, StraightKernelsSeeStraightColourAndComeBackPremultiplied) {
  Probe p;
  p.straight = true;
  const Frame in = solid(pool(), sz(4, 2), {0.8f, 0.4f, 0.2f, 0.5f});
  // The builder takes straight colour and stores it multiplied by alpha: 0.8 * 0.5 = 0.4.
  EXPECT_FLOAT_EQ(pixel(in, 0, 0)[0], 0.4f);  // stored premultiplied
  const Frame out = run(p, in);
  EXPECT_FLOAT_EQ(p.seen_pixel[0], 0.8f);
  EXPECT_FLOAT_EQ(pixel(out, 1, 1)[0], 0.2f);  // 0.8 halved, times alpha 0.5
  EXPECT_FLOAT_EQ(pixel(out, 1, 1)[3], 0.5f);

  // Without the straight flag, the effect sees the stored value 0.4 and not 0.8.
  Probe q;
  run(q, in);
  EXPECT_FLOAT_EQ(q.seen_pixel[0], 0.4f);
}

TEST(Harness, SeedComesFromIdAndFrame) {
  Probe p;
  const Frame in = solid(pool(), sz(2, 2), {1, 1, 1, 1});
  Options o;
  o.frame = 12;
  o.base_seed = 99;
  run(p, in, o);
  const auto u = node().ulid();
  // The expected seed is rebuilt from the base seed, both halves of the node id and the frame
  // number, so changing any of them in the harness shows up here.
  EXPECT_EQ(p.seen_seed, te_image::generator::GeneratorSeed::derive(99, u.low, u.high, 12));
}

TEST(Harness, BrokenPromisesAreReported) {
  // The size must not be 1x1, or the wrong-size fault would go unnoticed.
  const Frame in = solid(pool(), sz(3, 2), {1, 1, 1, 1});
  for (Probe::Break b : {Probe::Break::Format, Probe::Break::Size, Probe::Break::Time}) {
    Probe p;
    p.fault = b;
    auto out = render(p, in, pool());
    ASSERT_FALSE(out);
    // A broken promise is described in the problem text. The image error stays empty because the
    // effect itself reported success.
    EXPECT_FALSE(out.error().image);
    EXPECT_FALSE(out.error().problem.empty());
  }
  // This probe has no fault set, so both refusals come from the inputs alone: first none at all,
  // then one in an integer format.
  Probe p;
  EXPECT_FALSE(render(p, std::span<const Frame>{}, pool()));
  EXPECT_FALSE(render(p, solid(pool(), sz(2, 2), {1, 1, 1, 1}, te_image::format::PixelFormat::Rgba8), pool()));
}

TEST(Harness, FrameMakers) {
  const Frame g = gradient(pool(), sz(5, 1), {0, 0, 0, 1}, {1, 1, 1, 1}, te_image::format::PixelFormat::Rgba16F);
  EXPECT_EQ(g.format(), te_image::format::PixelFormat::Rgba16F);
  // Column 2 of 0 to 4 is halfway, and 0.5 is exact in half floats.
  EXPECT_FLOAT_EQ(pixel(g, 2, 0)[1], 0.5f);
  // With cells of 2 px, pixel (1, 1) is still in the first red cell and (2, 0) starts the blue
  // one.
  const Frame c = checker(pool(), sz(4, 4), 2, {1, 0, 0, 1}, {0, 0, 1, 1});
  EXPECT_EQ(pixel(c, 1, 1)[0], 1.0f);
  EXPECT_EQ(pixel(c, 2, 0)[2], 1.0f);
  // 4 * 4 pixels with 4 channels each give 64 floats.
  EXPECT_EQ(pixels(c).size(), 64u);
  // Changing the timestamp makes a new frame over the same pixels, which same_storage must
  // recognise.
  EXPECT_TRUE(same_storage(c, c.with_pts(frame_time(3))));
  EXPECT_FALSE(same_storage(c, g));

  const auto file = std::filesystem::path(talvo::test_paths::binaryDir()) / "te_fx_harness.png";
  ASSERT_TRUE(write_png(c, file, pool()));
  auto back = from_png(file, pool());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->format(), te_image::format::PixelFormat::Rgba32F);
  // Only channel values 0 and 1 are compared, and these survive rounding to integers in the file.
  EXPECT_NEAR(pixel(*back, 2, 0)[2], 1.0f, 1e-6);
  EXPECT_NEAR(pixel(*back, 2, 0)[0], 0.0f, 1e-6);
  std::filesystem::remove(file);
}

}  // namespace
