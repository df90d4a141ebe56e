// Dissolve, dip, the wipe patterns, slide and push, rendered on small frames.
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <te_image/convert.hpp>
#include <te_image/rows.hpp>

#include "support.hpp"
#include "te_transitions/dip.hpp"
#include "te_transitions/dissolve.hpp"
#include "te_transitions/slide.hpp"
#include "te_transitions/wipe.hpp"

namespace {

using namespace tr_test;
using namespace te_transitions;
using te_image::colour::BlendSpace;
using te_image::progress_map::Metric;
namespace pt = te_transitions::wipe::pattern;

const Rgba red{1, 0, 0, 1}, blue{0, 0, 1, 1}, clear{0, 0, 0, 0};
constexpr std::array<float, 4> R{1, 0, 0, 1}, B{0, 0, 1, 1};

dissolve::Dissolve dissolve_of(TimeRange r, std::uint32_t w = 4, std::uint32_t h = 2,
                               BlendSpace blend = BlendSpace::Working, double ein = 0, double eout = 0,
                               PixelFormat f = F32) {
  return *dissolve::Dissolve::make(node(), 1, r, ein, eout, w, h, f, blend);
}

TEST(Dissolve, MixesAtTheMiddleOfEachTick) {
  const Frame a = solid(pool(), sz(4, 2), red), b = solid(pool(), sz(4, 2), blue);
  const auto d = dissolve_of(region(25));
  expect_pixel(rendered(d, a, b, frame_time(0)), 1, 1, {0.98f, 0, 0.02f, 1});
  expect_pixel(rendered(d, a, b, frame_time(12)), 3, 0, {0.5f, 0, 0.5f, 1});
  EXPECT_EQ(rendered(d, a, b, frame_time(12)).pts(), frame_time(12));

  const Frame before = rendered(d, a, b, frame_time(-3));
  EXPECT_TRUE(same_storage(before, a));
  EXPECT_EQ(before.pts(), a.pts());
  EXPECT_TRUE(same_storage(rendered(d, a, b, frame_time(25)), b));
  EXPECT_EQ(d.computes_in(), te_fx::kernel::ComputeSpace(te_fx::kernel::Working{}));
  EXPECT_EQ(dissolve_of(region(25), 4, 2, BlendSpace::Linear).computes_in(),
            te_fx::kernel::ComputeSpace(te_fx::kernel::Linear{}));
  EXPECT_EQ(d.accepts(), te_fx::kernel::bit(F32));
}

TEST(Dissolve, OutputCarriesWhatItsRowsHold) {
  // The mixed rows are looked at as they are written: two opaque finite frames give a frame
  // marked plain and opaque; a NaN, a mix that overflows to infinity or a translucent input
  // does not, and neither does another output format. The same on 1 and 8 threads.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Size size = sz(9, 5);
  auto frame = [&](Rgba odd) {
    return painted(pool(), size, [&](std::uint32_t x, std::uint32_t y) { return x == 8 && y == 4 ? odd : red; });
  };
  struct Case {
    const char* what;
    Rgba a_odd, b_odd;
    PixelFormat format;
    bool plain, opaque;
  };
  const Case cases[] = {{"finite", {0.25f, -0.5f, 2, 1}, {0, 0, 1, 1}, F32, true, true},
                        {"NaN", {nan, 0, 0, 1}, blue, F32, false, true},
                        {"overflow", {-3e38f, 0, 0, 1}, {3e38f, 0, 0, 1}, F32, false, true},
                        {"translucent", red, {0, 0, 1, 0.5f}, F32, true, false},
                        {"half floats", red, blue, PixelFormat::Rgba16F, false, false}};
  for (const auto& c : cases) {
    const Frame a = frame(c.a_odd), b = frame(c.b_odd);
    const auto d = dissolve_of(region(25), 9, 5, BlendSpace::Working, 0, 0, c.format);
    for (int threads : {1, 8}) {
      te_image::rows::ScopedArena arena(threads);
      const Frame out = rendered(d, a, b, frame_time(12));
      EXPECT_EQ(out.known_plain(), c.plain) << c.what;
      EXPECT_EQ(out.known_opaque(), c.opaque) << c.what;
      if (c.format == F32) EXPECT_EQ(te_image::rows::finite_without_negative_zero(out), c.plain) << c.what;
    }
  }
}

TEST(Transitions, RefusedAtConstruction) {
  using refused::EmptyRegion;
  using refused::VersionRefused;
  EXPECT_EQ(dissolve::Dissolve::make(node(), 2, region(5), 0, 0, 4, 4, F32, BlendSpace::Working).error(),
            refused::TransitionRefused(VersionRefused{2, 1}));
  EXPECT_EQ(dissolve::Dissolve::make(node(), 1, region(0), 0, 0, 4, 4, F32, BlendSpace::Working).error(),
            refused::TransitionRefused(EmptyRegion{}));
  EXPECT_EQ(dip::Dip::make(node(), 2, region(5), Animated<Rgba>::fixed(clear), 0, 0, 0.5, 4, 4, F32,
                           BlendSpace::Working)
                .error(),
            refused::TransitionRefused(VersionRefused{2, 1}));
  EXPECT_EQ(wipe::Wipe::make(node(), 1, region(-2), {pt::Linear{Animated<double>::fixed(0)}}, 0, 0, 0, 4, 4, F32,
                             BlendSpace::Working)
                .error(),
            refused::TransitionRefused(EmptyRegion{}));
  EXPECT_EQ(slide::Slide::make(node(), 3, region(5), slide::Motion::Push, 0, 0, Animated<double>::fixed(0), 4, 4, F32)
                .error(),
            refused::TransitionRefused(VersionRefused{3, 1}));
}

TEST(Transitions, RenderFailuresAreErrors) {
  const Frame a = solid(pool(), sz(4, 2), red), b = solid(pool(), sz(4, 2), blue);
  const auto d = dissolve_of(region(25), 4, 2);
  // An input of another size than the node's is refused, not mixed with stale rows.
  auto narrow = render_at(d, solid(pool(), sz(3, 2), red), b, frame_time(5));
  ASSERT_FALSE(narrow);
  EXPECT_TRUE(narrow.error().is<te_image::error::SizeMismatch>());
  auto wipe = *wipe::Wipe::make(node(), 1, region(25), {pt::Linear{Animated<double>::fixed(0)}}, 0, 0, 0, 4, 2, F32,
                                BlendSpace::Working);
  EXPECT_TRUE(render_at(wipe, a, solid(pool(), sz(4, 3), blue), frame_time(5)).error().is<te_image::error::SizeMismatch>());
  // Pixels outside process memory.
  EXPECT_TRUE(render_at(d, outside(sz(4, 2)), b, frame_time(5)).error().is<te_image::error::NotOnCpu>());
  // A NaN angle reaches the warp, which refuses it.
  auto s = *slide::Slide::make(node(), 1, region(25), slide::Motion::Slide, 0, 0,
                               Animated<double>::fixed(std::numeric_limits<double>::quiet_NaN()), 4, 2, F32);
  auto bad = render_at(s, a, b, frame_time(5));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<te_image::error::InvalidParameter>()) << bad.error().debug();
}

TEST(Dip, ThroughTheColourAtTheMidpoint) {
  const Frame a = solid(pool(), sz(2, 2), red), b = solid(pool(), sz(2, 2), blue);
  const Frame transparent = solid(pool(), sz(2, 2), clear);
  // A two-tick region gives progress 0.25 and 0.75; a one-tick region 0.5.
  auto dip2 = *dip::Dip::make(node(), 1, region(2), Animated<Rgba>::fixed({0, 0, 0, 1}), 0, 0, 0.5, 2, 2, F32,
                              BlendSpace::Working);
  expect_pixel(rendered(dip2, a, b, frame_time(0)), 0, 0, {0.5f, 0, 0, 1});
  expect_pixel(rendered(dip2, transparent, b, frame_time(0)), 1, 1, {0, 0, 0, 0.5f});
  expect_pixel(rendered(dip2, a, b, frame_time(1)), 0, 1, {0, 0, 0.5f, 1});
  auto dip1 = *dip::Dip::make(node(), 1, region(1), Animated<Rgba>::fixed({0, 0, 0, 0.2f}), 0, 0, 0.5, 2, 2, F32,
                              BlendSpace::Working);
  expect_pixel(rendered(dip1, a, b, frame_time(0)), 1, 0, {0, 0, 0, 1});  // opaque, whatever alpha was given
  EXPECT_TRUE(same_storage(rendered(dip1, a, b, frame_time(-1)), a));
  EXPECT_TRUE(same_storage(rendered(dip1, a, b, frame_time(1)), b));

  struct Case {
    double given, kept;
  };
  for (const Case c : {Case{0, 0.01}, Case{1, 0.99}, Case{std::numeric_limits<double>::quiet_NaN(), 0.5},
                       Case{0.3, 0.3}}) {
    auto d = *dip::Dip::make(node(), 1, region(2), Animated<Rgba>::fixed({0, 0, 0, 1}), 0, 0, c.given, 2, 2, F32,
                             BlendSpace::Working);
    EXPECT_EQ(d.midpoint(), c.kept) << c.given;
  }
}

TEST(Dip, KeyframedColourKeepsAlphaOne) {
  const Frame a = solid(pool(), sz(2, 1), red), b = solid(pool(), sz(2, 1), blue);
  // White to black over ten ticks, both keys transparent; the midpoint tick shows the colour.
  auto colour = keyed<Rgba>({{0, Rgba{1, 1, 1, 0}}, {10, Rgba{0, 0, 0, 0}}});
  auto d = *dip::Dip::make(node(), 1, region(11), colour, 0, 0, 0.5, 2, 1, F32, BlendSpace::Working);
  // Tick 5: progress 5.5/11 = 0.5, the colour halfway: grey, opaque.
  expect_pixel(rendered(d, a, b, frame_time(5)), 0, 0, {0.5f, 0.5f, 0.5f, 1}, 1e-5f);
}

wipe::Wipe wipe_of(wipe::Pattern p, std::uint32_t w, std::uint32_t h, double softness = 0, TimeRange r = region(1)) {
  return *wipe::Wipe::make(node(), 1, r, std::move(p), 0, 0, softness, w, h, F32, BlendSpace::Working);
}

// Which input each pixel of a rendered wipe shows: 'B', 'A' or '?' for a mix.
std::string sides(const Frame& f) {
  std::string s;
  for (std::uint32_t y = 0; y < f.size().height; ++y) {
    for (std::uint32_t x = 0; x < f.size().width; ++x) {
      const auto p = pixel(f, x, y);
      s += p == B ? 'B' : p == R ? 'A' : '?';
    }
    if (y + 1 < f.size().height) s += '|';
  }
  return s;
}

TEST(Wipe, LinearEdgesAndDirections) {
  const Frame a = solid(pool(), sz(100, 1), red), b = solid(pool(), sz(100, 1), blue);
  const std::string half = std::string(50, 'B') + std::string(50, 'A');
  EXPECT_EQ(sides(rendered(wipe_of({pt::Linear{Animated<double>::fixed(0)}}, 100, 1), a, b, frame_time(0))), half);
  EXPECT_EQ(sides(rendered(wipe_of({pt::Linear{Animated<double>::fixed(180)}}, 100, 1), a, b, frame_time(0))),
            std::string(50, 'A') + std::string(50, 'B'));
  EXPECT_EQ(sides(rendered(wipe_of({pt::Linear{Animated<double>::fixed(0)}}, 100, 1).with_invert(true), a, b,
                           frame_time(0))),
            std::string(50, 'A') + std::string(50, 'B'));
  const Frame ta = solid(pool(), sz(1, 4), red), tb = solid(pool(), sz(1, 4), blue);
  EXPECT_EQ(sides(rendered(wipe_of({pt::Linear{Animated<double>::fixed(90)}}, 1, 4), ta, tb, frame_time(0))),
            "B|B|A|A");
}

TEST(Wipe, SoftEdge) {
  // 101 columns put column 50 exactly on v = 0.5.
  const Frame a = solid(pool(), sz(101, 1), red), b = solid(pool(), sz(101, 1), blue);
  const Frame out = rendered(wipe_of({pt::Linear{Animated<double>::fixed(0)}}, 101, 1, 0.1), a, b, frame_time(0));
  expect_pixel(out, 50, 0, {0.5f, 0, 0.5f, 1});
  EXPECT_EQ(pixel(out, 30, 0), B);    // v < 0.4
  EXPECT_EQ(pixel(out, 70, 0), R);    // v > 0.6
  EXPECT_GT(pixel(out, 45, 0)[2], 0.5f);  // inside the band, mostly B on the near side
  EXPECT_LT(pixel(out, 45, 0)[2], 1.0f);
  // Softness 0.5 just after the start: nothing has fully switched; just before the end all has.
  const auto soft = wipe_of({pt::Linear{Animated<double>::fixed(0)}}, 101, 1, 0.5, region(1000));
  const auto first = pixels(rendered(soft, a, b, frame_time(0)));
  for (std::size_t x = 0; x < 101; ++x) EXPECT_LT(first[4 * x + 2], 0.01f) << x;
  const auto last = pixels(rendered(soft, a, b, frame_time(999)));
  for (std::size_t x = 0; x < 101; ++x) EXPECT_GT(last[4 * x + 2], 0.99f) << x;
  // NaN softness is a hard edge.
  EXPECT_EQ(wipe_of({pt::Linear{Animated<double>::fixed(0)}}, 4, 1, std::numeric_limits<double>::quiet_NaN())
                .softness(),
            0.0);
  EXPECT_EQ(wipe_of({pt::Linear{Animated<double>::fixed(0)}}, 4, 1, 3.0).softness(), 0.5);
}

TEST(Wipe, ShapesOfThePatterns) {
  // 16:9 iris: the centre switches first, the corners last.
  auto iris = wipe_of({pt::Iris{Metric::Euclidean, Animated<Point2>::fixed({0, 0})}}, 32, 18);
  ASSERT_TRUE(iris.still());
  EXPECT_LT(iris.still()->row(9)[16], 0.05f);
  EXPECT_GT(iris.still()->row(0)[0], 0.95f);
  EXPECT_GT(iris.still()->row(17)[31], 0.95f);
  // Box and diamond: at one progress the square front holds the point the diamond's misses.
  const Frame a = solid(pool(), sz(9, 9), red), b = solid(pool(), sz(9, 9), blue);
  const auto r4 = region(4);  // tick 1 is progress 0.375
  const Frame box = rendered(wipe_of({pt::Iris{Metric::Chebyshev, Animated<Point2>::fixed({0, 0})}}, 9, 9, 0, r4), a,
                             b, frame_time(1));
  const Frame diamond = rendered(
      wipe_of({pt::Iris{Metric::Manhattan, Animated<Point2>::fixed({0, 0})}}, 9, 9, 0, r4), a, b, frame_time(1));
  // Off the diagonal the diamond's front is ahead of the square's; on it they meet.
  EXPECT_EQ(pixel(box, 2, 4), R);
  EXPECT_EQ(pixel(diamond, 2, 4), B);
  EXPECT_EQ(pixel(box, 3, 3), B);
  EXPECT_EQ(pixel(diamond, 3, 3), B);

  // Blinds: six bands, each wiping to the right; a count of 0 is one band.
  const Frame wa = solid(pool(), sz(12, 1), red), wb = solid(pool(), sz(12, 1), blue);
  EXPECT_EQ(sides(rendered(wipe_of({pt::Blinds{Animated<double>::fixed(0), 6}}, 12, 1), wa, wb, frame_time(0))),
            "BABABABABABA");
  const auto zero = wipe_of({pt::Blinds{Animated<double>::fixed(0), 0}}, 12, 1);
  const auto one = wipe_of({pt::Blinds{Animated<double>::fixed(0), 1}}, 12, 1);
  EXPECT_EQ(sides(rendered(zero, wa, wb, frame_time(0))), "BBBBBBAAAAAA");
  EXPECT_EQ(digest(zero), digest(one));

  // Barn doors open from the vertical centre line.
  EXPECT_EQ(sides(rendered(wipe_of({pt::Barn{Animated<double>::fixed(0)}}, 12, 1, 0, r4), wa, wb, frame_time(1))),
            "AAAABBBBAAAA");

  // Clock at a quarter: 12 to 3 o'clock shows B.
  const auto clock = wipe_of({pt::Clock{Animated<Point2>::fixed({0, 0}), Animated<double>::fixed(0)}}, 8, 8, 0,
                             region(2));
  const Frame c = rendered(clock, solid(pool(), sz(8, 8), red), solid(pool(), sz(8, 8), blue), frame_time(0));
  EXPECT_EQ(sides(c), "AAAABBBB|AAAABBBB|AAAABBBB|AAAABBBB|AAAAAAAA|AAAAAAAA|AAAAAAAA|AAAAAAAA");
}

TEST(Wipe, KeyframedPatternEqualsTheStillOneAtTheSampledValue) {
  const Frame a = solid(pool(), sz(16, 9), red), b = solid(pool(), sz(16, 9), blue);
  const auto moving = wipe_of({pt::Linear{keyed<double>({{0, 0.0}, {10, 90.0}})}}, 16, 9, 0.05, region(10));
  EXPECT_FALSE(moving.still());
  const auto fixed = wipe_of({pt::Linear{Animated<double>::fixed(36.0)}}, 16, 9, 0.05, region(10));
  EXPECT_TRUE(fixed.still());
  EXPECT_EQ(pixels(rendered(moving, a, b, frame_time(4))), pixels(rendered(fixed, a, b, frame_time(4))));
  EXPECT_NE(digest(moving), digest(fixed));
}

TEST(Wipe, LumaMap) {
  auto map = std::make_shared<const te_image::progress_map::ProgressMap>(
      te_image::progress_map::ProgressMap{{0.1f, 0.9f, 0.6f, 0.3f}, 4, 1});
  const auto hash = *te_types::content::ContentHash::parse(
      "sha256:0000000000000000000000000000000000000000000000000000000000000001");
  auto wrong = wipe::Wipe::make(node(), 1, region(1), {pt::Luma{map, hash, false}}, 0, 0, 0, 5, 1, F32,
                                BlendSpace::Working);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), refused::TransitionRefused(refused::MapSize{4, 1, 5, 1}));
  const auto luma = wipe_of({pt::Luma{map, hash, false}}, 4, 1);
  EXPECT_EQ(luma.kind_name(), "talvo.transition.luma_map");
  const Frame a = solid(pool(), sz(4, 1), red), b = solid(pool(), sz(4, 1), blue);
  EXPECT_EQ(sides(rendered(luma, a, b, frame_time(0))), "BAAB");
  // The same image made inverted is another node.
  EXPECT_NE(digest(luma), digest(wipe_of({pt::Luma{map, hash, true}}, 4, 1)));
}

// Columns in B run 0.0, 0.1, ... so moved pixels can be told apart.
Frame columns(std::uint32_t w, std::uint32_t h) {
  return painted(pool(), sz(w, h), [](std::uint32_t x, std::uint32_t) {
    return Rgba{0, 0.1f * static_cast<float>(x), 1, 1};
  });
}

slide::Slide slide_of(slide::Motion m, double angle, std::uint32_t w, std::uint32_t h) {
  return *slide::Slide::make(node(), 1, region(1), m, 0, 0, Animated<double>::fixed(angle), w, h, F32);
}

TEST(Slide, TravelAndPush) {
  const std::uint32_t w = 8, h = 2;
  const Frame a = painted(pool(), sz(w, h), [](std::uint32_t x, std::uint32_t) {
    return Rgba{0.1f * static_cast<float>(x), 0, 0, 1};
  });
  const Frame b = columns(w, h);
  // Slide at 0 degrees, half way: B's right half on the left, A untouched on the right.
  const Frame s = rendered(slide_of(slide::Motion::Slide, 0, w, h), a, b, frame_time(0));
  for (std::uint32_t x = 0; x < w; ++x) {
    const Frame& src = x < w / 2 ? b : a;
    const std::uint32_t from = x < w / 2 ? x + w / 2 : x;
    expect_pixel(s, x, 1, pixel(src, from, 1), 1e-5f);
  }
  // Inverted, B enters from the right.
  const Frame inv = rendered(slide_of(slide::Motion::Slide, 0, w, h).with_invert(true), a, b, frame_time(0));
  expect_pixel(inv, 6, 0, pixel(b, 2, 0), 1e-5f);
  expect_pixel(inv, 1, 0, pixel(a, 1, 0), 1e-5f);
  // Push: A's left half on the right, B's right half on the left.
  const Frame p = rendered(slide_of(slide::Motion::Push, 0, w, h), a, b, frame_time(0));
  expect_pixel(p, 5, 0, pixel(a, 1, 0), 1e-5f);
  expect_pixel(p, 2, 0, pixel(b, 6, 0), 1e-5f);
  // 90 degrees comes in from the top.
  const Frame tall_a = solid(pool(), sz(2, 8), red), tall_b = solid(pool(), sz(2, 8), blue);
  const Frame down = rendered(slide_of(slide::Motion::Slide, 90, 2, 8), tall_a, tall_b, frame_time(0));
  expect_pixel(down, 0, 1, B, 1e-5f);
  expect_pixel(down, 0, 6, R, 1e-5f);
  // The end is B itself.
  EXPECT_TRUE(same_storage(rendered(slide_of(slide::Motion::Push, 0, w, h), a, b, frame_time(1)), b));
}

TEST(Slide, DiagonalStartsAFullTravelAway) {
  // At 45 degrees and progress 0.25 (two ticks, the first), B is 0.75 of W/sqrt2 + H/sqrt2 away.
  const std::uint32_t w = 16, h = 16;
  const Frame a = solid(pool(), sz(w, h), red), b = solid(pool(), sz(w, h), blue);
  auto s = *slide::Slide::make(node(), 1, region(2), slide::Motion::Slide, 0, 0, Animated<double>::fixed(45), w, h,
                               F32);
  const Frame out = rendered(s, a, b, frame_time(0));
  // B is 12 pixels back on each axis: it covers the top-left 4 x 4; where B' is clear the output
  // is A exactly.
  expect_pixel(out, 1, 1, B, 1e-4f);
  expect_pixel(out, 2, 0, B, 1e-4f);
  EXPECT_EQ(pixel(out, 15, 15), R);
  EXPECT_EQ(pixel(out, 6, 6), R);
  EXPECT_EQ(pixel(out, 1, 9), R);
}

TEST(Slide, MovedShortcutAndTransparency) {
  const Frame b = columns(4, 4);
  EXPECT_TRUE(same_storage(*slide::Slide::moved(4, 4, b, pool(), 0, 0), b));
  const Frame m = *slide::Slide::moved(4, 4, b, pool(), 2, 0);
  expect_pixel(m, 0, 0, {0, 0, 0, 0}, 1e-6f);
  expect_pixel(m, 3, 0, pixel(b, 1, 0), 1e-5f);
}

}  // namespace

namespace split {

// Textured inputs tall enough to be cut into many pieces of rows.
Frame textured(std::uint32_t seed) {
  return painted(pool(), sz(37, 211), [seed](std::uint32_t x, std::uint32_t y) {
    const auto v = [&](std::uint32_t k) { return static_cast<float>((x * 7 + y * 13 + seed * k) % 101) / 100.0f; };
    return Rgba{v(3), v(5), v(11), 0.25f + 0.75f * v(17)};
  });
}

std::vector<float> on_threads(int threads, const VideoKernel& k, const Frame& a, const Frame& b, RationalTime t) {
  const te_image::rows::ScopedArena arena(threads);
  return pixels(rendered(k, a, b, t));
}

}  // namespace split

TEST(Transitions, RowsSplitOverThreadsGiveTheSameBytes) {
  const Frame a = split::textured(1), b = split::textured(2);
  const auto d = dissolve_of(region(25), 37, 211);
  const auto dp = *dip::Dip::make(node(), 1, region(10), Animated<Rgba>::fixed({0.2f, 0.4f, 0.6f, 1}), 0, 0, 0.5, 37,
                                  211, F32, BlendSpace::Working);
  const auto s = *slide::Slide::make(node(), 1, region(25), slide::Motion::Push, 0, 0, Animated<double>::fixed(30), 37,
                                     211, F32);
  const VideoKernel* kernels[] = {&d, &dp, &s};
  for (const VideoKernel* k : kernels) {
    for (std::int64_t tick : {3, 8, 17}) {
      const auto one = split::on_threads(1, *k, a, b, frame_time(tick));
      ASSERT_EQ(one.size(), std::size_t{37} * 211 * 4);
      EXPECT_EQ(one, split::on_threads(8, *k, a, b, frame_time(tick))) << k->debug() << " at tick " << tick;
    }
  }
  // Every row is the plain mix of its own input rows, whichever thread ran it.
  const auto pa = pixels(a), pb = pixels(b);
  const float t = 8.5f / 25.0f;
  const auto mixed = split::on_threads(8, d, a, b, frame_time(8));
  for (std::size_t k = 0; k < mixed.size(); ++k) ASSERT_NEAR(mixed[k], pa[k] + (pb[k] - pa[k]) * t, 1e-6f) << "sample " << k;
}

TEST(Transitions, RowsMixedInPlaceHoldWhatScratchRowsHold) {
  // RGBA32F rows are mixed where they lie, other formats go through scratch rows: half-float
  // inputs give what the same values widened to RGBA32F give, and a half-float output holds the
  // RGBA32F output narrowed to half floats, for every transition and on 1 and 8 threads.
  using te_image::format::ChromaSiting;
  auto as = [](const Frame& f, PixelFormat to) {
    return *te_image::convert::to_format(f, to, te_image::colour::ColourSpace{}, ChromaSiting::Left, pool());
  };
  const auto half = PixelFormat::Rgba16F;
  const Frame a = split::textured(1), b = split::textured(2);
  const Frame a16 = as(a, half), b16 = as(b, half);
  const Frame a16_wide = as(a16, F32), b16_wide = as(b16, F32);
  auto kernels = [](PixelFormat f) {
    std::vector<std::unique_ptr<VideoKernel>> k;
    k.push_back(std::make_unique<dissolve::Dissolve>(dissolve_of(region(25), 37, 211, BlendSpace::Working, 0, 0, f)));
    k.push_back(std::make_unique<dip::Dip>(*dip::Dip::make(node(), 1, region(10), Animated<Rgba>::fixed({0.2f, 0.4f, 0.6f, 1}),
                                                           0, 0, 0.5, 37, 211, f, BlendSpace::Working)));
    k.push_back(std::make_unique<slide::Slide>(*slide::Slide::make(node(), 1, region(25), slide::Motion::Push, 0, 0,
                                                                   Animated<double>::fixed(30), 37, 211, f)));
    k.push_back(std::make_unique<wipe::Wipe>(*wipe::Wipe::make(node(), 1, region(25), {pt::Linear{Animated<double>::fixed(20)}},
                                                               0, 0, 0.2, 37, 211, f, BlendSpace::Working)));
    return k;
  };
  const auto wide = kernels(F32), narrow = kernels(half);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    for (int threads : {1, 8}) {
      const te_image::rows::ScopedArena arena(threads);
      for (const auto* k : {wide[i].get(), narrow[i].get()})
        EXPECT_EQ(pixels(rendered(*k, a16, b16, frame_time(8))), pixels(rendered(*k, a16_wide, b16_wide, frame_time(8))))
            << k->debug() << " on " << threads << " threads";
      EXPECT_EQ(pixels(rendered(*narrow[i], a, b, frame_time(8))), pixels(as(rendered(*wide[i], a, b, frame_time(8)), half)))
          << narrow[i]->debug() << " on " << threads << " threads";
    }
  }
}
