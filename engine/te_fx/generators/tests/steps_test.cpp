// The shared steps: raster scale, cut, look, placement and present.
#include <numbers>

#include <te_image/convert.hpp>
#include <te_image/warp.hpp>

#include "support.hpp"

namespace gen_test {
namespace {

using te_image::warp::Affine;

// The result of make is dereferenced unchecked, so the two keys, at frames 0 and 50, have to form
// a valid curve.
Animated<Point2> ramp(Point2 from, Point2 to) {
  using te_types::anim::Curve;
  using te_types::anim::Interp;
  using te_types::anim::Keyframe;
  return *Curve<Point2>::make({Keyframe<Point2>{at25(0), from, Interp{Interp::Kind::Linear}},
                               Keyframe<Point2>{at25(50), to, Interp{Interp::Kind::Linear}}});
}

// One scale has to serve the whole animation, so the largest component at any key wins: a ramp
// from (1, 1) to (3, 2) gives 3. The result stays within 0.001 and 64, and a component that is not
// finite is passed over; with none left, the scale is 1.
TEST(RasterScale, LargestComponentClamped) {
  const double nan = std::nan("");
  struct Case {
    Animated<Point2> scale;
    double want;
  };
  const Case cases[] = {
      {ramp({1, 1}, {3, 2}), 3.0},
      {Animated<Point2>::fixed({100, 100}), 64.0},
      {Animated<Point2>::fixed({0, 0}), 0.001},
      {Animated<Point2>::fixed({nan, 2}), 2.0},
      {Animated<Point2>::fixed({nan, nan}), 1.0},
      {Animated<Point2>::fixed({INFINITY, 1}), 1.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(raster_scale(c.scale), c.want);
}

// The limit here is 4 x 64 x 36 = 9216 pixels of block area. Area grows with the square of the
// scale, so the expected correction is the square root of the limit over the measured area.
TEST(Cut, BlockAboveFourFramesIsLaidOutOnceMoreSmaller) {
  // A 64 x 36 frame and a text far larger than it.
  const auto spec = text_spec("WWWW WWWW\nWWWW WWWW\nWWWW", 0.5);
  auto big = te_text::layout::shape(spec.scaled(4.0), 64, 36, *dejavu());
  ASSERT_TRUE(big);
  const double area = double(big->block_width) * big->block_height;
  // Without this precondition the block could fit the limit, and the shrinking branch would go
  // untested.
  ASSERT_GT(area, 4.0 * 64 * 36);
  auto c = cut(spec, 64, 36, *dejavu(), 4.0);
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->scale, 4.0 * std::sqrt(4.0 * 64 * 36 / area), 1e-12);
  // Sixteen frames by area halve the scale.
  if (std::fabs(area / (64.0 * 36) - 16.0) < 1e-9) EXPECT_DOUBLE_EQ(c->scale, 2.0);
  // A block within four frames keeps its scale; both layout forms agree on the glyphs.
  auto small = cut(text_spec("ab", 0.1), 640, 360, *dejavu(), 1.0);
  // The default layout also collects the faces it used, while the render form leaves that list
  // empty. The glyphs have to match, or the faces reported would belong to a different layout than
  // the one drawn.
  auto render = cut(text_spec("ab", 0.1), 640, 360, *dejavu(), 1.0, Layout::Render);
  ASSERT_TRUE(small && render);
  EXPECT_EQ(small->scale, 1.0);
  EXPECT_EQ(small->shaped.glyphs, render->shaped.glyphs);
  EXPECT_FALSE(small->shaped.faces.empty());
  EXPECT_TRUE(render->shaped.faces.empty());
}

TEST(Cut, SixteenFramesHalveTheScale) {
  // Find a scale whose block covers sixteen frames by area, within the layout's rounding.
  const auto spec = text_spec("WWWWWWWW", 0.5);
  auto base = te_text::layout::shape(spec, 256, 256, *dejavu());
  ASSERT_TRUE(base);
  // Solves scale squared x base area = 16 frames for the scale, taking the block laid out at scale
  // 1 as the base area.
  const double s = std::sqrt(16.0 * 256 * 256 / (double(base->block_width) * base->block_height));
  auto at = te_text::layout::shape(spec.scaled(s), 256, 256, *dejavu());
  ASSERT_TRUE(at);
  const double ratio = double(at->block_width) * at->block_height / (256.0 * 256);
  // Glyph and line rounding keep the ratio from being exactly 16. At the ends of this range, 15
  // gives sqrt(4/15) = 0.516 and 17 gives sqrt(4/17) = 0.485, both inside the 0.02 allowed below.
  ASSERT_NEAR(ratio, 16.0, 1.0);
  auto c = cut(spec, 256, 256, *dejavu(), s);
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->scale / s, 0.5, 0.02);
}

// The text is left out of the look, so two specs that differ only in their words feed the same
// bytes. Each of the six copies changes one field, which shows that a missing field would be
// noticed.
TEST(Look, EveryFieldButTheTextChangesIt) {
  const auto base = text_spec("a");
  const auto feed = [](const te_text::layout::TextSpec& s) {
    // A fresh fingerprinter with the same seed text for each spec leaves look as the only source
    // of a difference.
    te_types::fingerprint::Fingerprinter fp("te.subtree.v1");
    look(s, fp);
    return fp.finish();
  };
  auto other_text = base;
  other_text.text = "b";
  EXPECT_EQ(feed(base), feed(other_text));
  std::vector<te_text::layout::TextSpec> changed(6, base);
  changed[0].font.weight = 700;
  changed[1].colour.g = 0.5f;
  changed[2].align = te_text::layout::Align::Left;
  changed[3].style.outline_width = 0.01;
  changed[4].style.background_radius = 0.1;
  changed[5].kerning = false;
  for (const auto& c : changed) EXPECT_NE(feed(base), feed(c));
}

TEST(Placement, ScalesTurnsAndMoves) {
  // The centre of the frame is where the layout put the anchor; a picture pixel there stays at
  // the centre plus the position.
  const Motion m = still_motion({0.25, 0}, {2, 2}, 90);
  // The picture's corner lies at (900, 500), so its pixel (60, 40) is the frame centre (960, 540).
  // Position 0.25 of the 1920 width then adds 480 to x.
  const Affine a = placement_at(m, 900, 500, 1920, 1080, 0.25, 0.0, 2.0, at25(0));
  const auto map = [&](double x, double y) { return std::pair{a.a * x + a.c * y + a.e, a.b * x + a.d * y + a.f}; };
  auto [cx, cy] = map(60, 40);  // frame pixel (960, 540)
  EXPECT_NEAR(cx, 960 + 480, 1e-9);
  EXPECT_NEAR(cy, 540, 1e-9);
  // Clockwise: a point right of the anchor goes below it; the raster scale 2 undoes scale 2.
  auto [rx, ry] = map(70, 40);
  EXPECT_NEAR(rx, 960 + 480, 1e-9);
  EXPECT_NEAR(ry, 550, 1e-9);
}

te_text::raster::TextImage sample_image(std::int32_t w, std::int32_t h) {
  te_text::raster::TextImage img;
  img.width = w;
  img.height = h;
  img.left = 140;
  img.top = 90;
  img.pixels.resize(std::size_t(w) * h * 4);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      // Alpha runs through steps of a tenth from 0 to 1, and the colours below are multiplied by
      // it, so no channel exceeds its alpha. The uneven pattern makes a shifted, mirrored or
      // swapped picture show up in the comparison.
      const float a = float((x * 7 + y * 3) % 11) / 10.0f;
      float* p = &img.pixels[(std::size_t(y) * w + x) * 4];
      p[0] = a * float(x % 3) / 2.0f;
      p[1] = a * 0.5f;
      p[2] = a * float(y % 2);
      p[3] = a;
    }
  }
  return img;
}

// What present computes, by the plain route: the whole picture warped onto the whole frame.
Frame full_warp(const te_text::raster::TextImage& img, std::uint32_t w, std::uint32_t h, const Affine& map) {
  auto buf = pool().acquire_zeroed(te_image::format::PixelFormat::Rgba32F, *Size::make(img.width, img.height));
  for (std::int32_t y = 0; y < img.height; ++y) {
    std::span<const float> row(img.pixels.data() + std::size_t(y) * img.width * 4, std::size_t(img.width) * 4);
    EXPECT_TRUE(te_image::convert::write_rgba_row(*buf, y, row));
  }
  // The rows must be written before this, since freezing consumes the buffer. The time stamp does
  // not matter, as only pixels are compared.
  Frame src = std::move(*buf).freeze(at25(0));
  return *te_image::warp::warp(src, w, h, map, te_image::resample::Resampler::Triangle, false, pool());
}

TEST(Present, EqualsAFullFrameWarp) {
  const auto img = sample_image(37, 23);
  struct Case {
    const char* what;
    Motion motion;
    Point2 position;
    double raster;
  };
  // The last case puts the picture's left edge at 160 + 153.6 - 20 x 4 = 233.6 and its right edge
  // at 381.6, past the frame's width of 320, so clipping is covered too.
  const Case cases[] = {
      {"placed as painted", still_motion(), {0.1, -0.05}, 1.0},
      {"grown and turned", still_motion({0, 0}, {3, 2}, 33), {0.0, 0.02}, 1.0},
      {"shrunk five times", still_motion({0, 0}, {1, 1}, -10), {-0.2, 0.1}, 5.0},
      {"partly off the frame", still_motion({0, 0}, {4, 4}, 0), {0.48, 0.3}, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Affine map = placement_at(c.motion, img.left, img.top, 320, 200, c.position.x, c.position.y, c.raster,
                                    at25(0));
    te_fx::kernel::Request req{{}, pool(), 0, at25(3)};
    auto got = present(img, 320, 200, te_image::format::PixelFormat::Rgba32F, map, req);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pts(), at25(3));
    const auto want = te_fx::testing::pixels(full_warp(img, 320, 200, map));
    const auto have = te_fx::testing::pixels(*got);
    // Must hold before the loop, which indexes both vectors by the size of the first.
    ASSERT_EQ(want.size(), have.size());
    float worst = 0;
    for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::fabs(want[i] - have[i]));
    EXPECT_LT(worst, 1e-4f);
    // Two blank frames would also agree, so the picture has to be really there.
    EXPECT_FALSE(transparent(*got));
  }
}

// A NaN offset places the picture nowhere and a zero scale flattens it to a point, so neither map
// can be inverted for sampling. Both still yield a frame of the requested size rather than an
// error.
TEST(Present, NonFiniteOrFlatMapsGiveTransparentFrames) {
  const auto img = sample_image(8, 8);
  te_fx::kernel::Request req{{}, pool(), 0, at25(1)};
  Affine nan_map;
  nan_map.e = std::nan("");
  const Affine flat = placement_at(still_motion({0, 0}, {0, 0}), 0, 0, 64, 64, 0, 0, 0.001, at25(0));
  for (const Affine& m : {nan_map, flat}) {
    auto f = present(img, 64, 64, te_image::format::PixelFormat::Rgba32F, m, req);
    ASSERT_TRUE(f);
    EXPECT_TRUE(transparent(*f));
    EXPECT_EQ(f->size(), *Size::make(64, 64));
  }
}

// One refusal type carries either a version mismatch or a text error. The version form writes its
// own message from the kind, the requested version and the supported one; the text form passes on
// the message of the error it holds.
TEST(Refusal, VersionAndTextMessages) {
  GeneratorRefused v{VersionRefusal{"talvo.generator.title", 2, 1}};
  EXPECT_EQ(v.message(), "generator `talvo.generator.title` w wersji 2, a ten build ma 1");
  GeneratorRefused t{te_text::error::TextError{te_text::error::BadWeight{0}}};
  EXPECT_EQ(t.message(), t.text()->message());
  EXPECT_FALSE(t.is_version());
}

// Words and counters must convert both ways without loss; an unknown word gives an empty optional
// rather than a default counter.
TEST(Counter, Words) {
  for (Counter c : {Counter::Timecode, Counter::Clock, Counter::Frames, Counter::Seconds}) {
    EXPECT_EQ(counter_from_word(counter_word(c)), c);
  }
  EXPECT_EQ(counter_from_word("hh:mm"), std::nullopt);
}

}  // namespace
}  // namespace gen_test
