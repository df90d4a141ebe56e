/*
 * Checks the crop, orient, stabilise and transform effects by rendering small synthetic frames
 * through the shared test support and reading pixels back. Each effect gets a short builder that
 * fills in node, version and constant parameters. Solid white frames turn alpha into a coverage
 * mask, while frames painted with ramps or coordinates show where a pixel came from. Where an
 * effect has nothing to do, the tests demand the input's own storage back, not an equal copy.
 * Stabilise is also queried directly for its correction and zoom, so its numbers are checked apart
 * from rendering.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support.hpp"
#include "te_fx/geometry/crop.hpp"
#include "te_fx/geometry/orient.hpp"
#include "te_fx/geometry/stabilise.hpp"
#include "te_fx/geometry/transform.hpp"

namespace {

using namespace fx_test;
using namespace te_fx::geometry;
using crop::Crop;
using orient::Orient;
using orient::Turn;
using stabilise::Sample;
using stabilise::Stabilise;
using transform::Transform;

// Parameters are position, scale, rotation and anchor, in the order make takes them. The result is
// dereferenced unchecked, so pass only values that make accepts; a NaN position is still accepted
// here and fails later, in render.
Transform tr(Point2 p, Point2 s, double rot = 0, Point2 k = {0, 0}) {
  return *Transform::make(node(), 1, val2(p.x, p.y), val2(s.x, s.y), val(rot), val2(k.x, k.y));
}

// Opaque white everywhere: alpha tells which output pixels the picture covers.
const Frame& white() {
  // Built once on first use and then shared. Width 1920 turns a shift of 0.25 into 480 px, and
  // height 600 leaves 120 rows visible below an edge moved down by that much.
  static const Frame f = solid(pool(), sz(1920, 600), {1, 1, 1, 1});
  return f;
}

TEST(Transform, MovesInFrameWidthsOnBothAxes) {
  // 0.25 * 1920 = 480, so column 479 is empty and column 481 is covered.
  const Frame right = run(tr({0.25, 0}, {1, 1}), white());
  EXPECT_EQ(pixel(right, 479, 300)[3], 0.0f);
  EXPECT_NEAR(pixel(right, 481, 300)[3], 1.0f, 1e-6f);
  // Measured against the height, the shift would be 0.25 * 600 = 150 rows and row 479 would
  // already be white.
  const Frame down = run(tr({0, 0.25}, {1, 1}), white());
  EXPECT_EQ(pixel(down, 900, 479)[3], 0.0f);  // 480 px down: a quarter of the width, not of the height
  EXPECT_NEAR(pixel(down, 900, 481)[3], 1.0f, 1e-6f);
}

TEST(Transform, ScaleAnchorMirrorAndZero) {
  // Scale 2 about the point 480 px right of the centre: that point stays in place.
  const auto m = transform::map({0, 0}, {2, 2}, 0, {0.25, 0}, 1920, 1080);
  // The anchor is at x = 960 + 0.25 * 1920 = 1440, y = 540. A fixed point is the same for a map
  // and its inverse, so these two checks hold whichever direction map returns.
  EXPECT_DOUBLE_EQ(m.a * 1440 + m.c * 540 + m.e, 1440);
  EXPECT_DOUBLE_EQ(m.b * 1440 + m.d * 540 + m.f, 540);
  const Frame ramp = painted(pool(), sz(64, 8), [](std::uint32_t x, std::uint32_t) {
    return Rgba{x / 63.0f, 0, 0, 1};
  });
  // Mirroring about the centre sends pixel centre 10.5 to 64 - 10.5 = 53.5, so column 10 shows
  // column 53.
  const Frame mirrored = run(tr({0, 0}, {-1, 1}), ramp);
  EXPECT_NEAR(pixel(mirrored, 10, 4)[0], pixel(ramp, 53, 4)[0], 1e-5f);
  // A zero scale cannot be inverted, yet it has to give a fully transparent frame and not an
  // error.
  const Frame gone = run(tr({0, 0}, {0, 1}), ramp);
  for (float v : pixels(gone)) EXPECT_EQ(v, 0.0f);
  // An anchor has no effect without scaling or rotation, so a non-zero one must not stop the
  // shortcut that returns the input.
  EXPECT_TRUE(same_storage(run(tr({0, 0}, {1, 1}, 0, {0.3, 0.2}), ramp), ramp));
  // A map that cannot be made is the warp's invalid-parameter error.
  auto bad = render(tr({NAN, 0}, {1, 1}), ramp, pool());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().image->display(), "parametr map nie ma sensownej wartości");
}

// Each argument is a fraction of the frame cut from one side, in the order left, right, top,
// bottom.
Crop cropped(double l, double r, double t, double b) {
  return *Crop::make(node(), 1, val(l), val(r), val(t), val(b));
}

TEST(Crop, EdgesAndFullCrops) {
  const Frame in = solid(pool(), sz(1920, 4), {1, 1, 1, 1});
  // 0.1 * 1920 = 192 exactly: column 191 is cut and column 192 is the first one kept whole.
  const Frame tenth = run(cropped(0.1, 0, 0, 0), in);
  EXPECT_EQ(pixel(tenth, 191, 0)[3], 0.0f);
  EXPECT_EQ(pixel(tenth, 192, 0), (std::array<float, 4>{1, 1, 1, 1}));
  // 0.1003 * 1920 = 192.576, so column 192 keeps 1 - 0.576 = 0.424 of its width. Colour drops by
  // the same factor because frames are stored premultiplied.
  const Frame partial = run(cropped(0.1003, 0, 0, 0), in);
  EXPECT_NEAR(pixel(partial, 192, 2)[3], 0.424f, 1e-4f);
  EXPECT_NEAR(pixel(partial, 192, 2)[0], 0.424f, 1e-4f);
  // Opposite cuts that add up to 1 leave nothing, not even a thin line where the edges meet.
  for (const Crop& c : {cropped(0.6, 0.4, 0, 0), cropped(0, 0, 0.5, 0.5)})
    for (float v : pixels(run(c, in))) EXPECT_EQ(v, 0.0f);
  // Negative and NaN amounts count as no crop, so the input itself comes back.
  EXPECT_TRUE(same_storage(run(cropped(-0.2, 0, 0, -1), in), in));
  EXPECT_TRUE(same_storage(run(cropped(0, 0, NAN, 0), in), in));
  // Half of four rows: rows 0 and 1 are cleared, rows 2 and 3 stay.
  const Frame top = run(cropped(0, 0, 0.5, 0), in);
  EXPECT_EQ(pixel(top, 5, 1)[3], 0.0f);
  EXPECT_EQ(pixel(top, 5, 2)[3], 1.0f);
}

TEST(Orient, FlipsAndTurns) {
  // Every pixel stores its own coordinates, x in red and y in green, so an output pixel tells
  // which source pixel it was read from.
  const Frame in = painted(pool(), sz(6, 4), [](std::uint32_t x, std::uint32_t y) { return Rgba{float(x), float(y), 0, 1}; });
  auto o = [](Turn t) { return *Orient::make(node(), 1, t); };
  const Frame h = run(o(Turn::FlipHorizontal), in);
  EXPECT_EQ(pixel(h, 0, 1)[0], 5.0f);
  EXPECT_EQ(pixel(h, 0, 1)[1], 1.0f);
  const Frame v = run(o(Turn::FlipVertical), in);
  EXPECT_EQ(pixel(v, 1, 0)[0], 1.0f);
  EXPECT_EQ(pixel(v, 1, 0)[1], 3.0f);
  const Frame half = run(o(Turn::Rotate180), in);
  EXPECT_EQ(pixel(half, 0, 0)[0], 5.0f);
  EXPECT_EQ(pixel(half, 0, 0)[1], 3.0f);
  EXPECT_EQ(half.size(), in.size());
  // VersionRefused holds the version asked for, then the supported one.
  auto refused = Orient::make(node(), 2, Turn::Rotate90);
  EXPECT_EQ(refused.error(), (te_fx::kernel::VersionRefused{2, 1}));
}

TEST(Orient, QuarterTurnsFitBackWithBars) {
  const Frame in = solid(pool(), sz(1920, 1080), {1, 1, 1, 1});
  // The turned picture is 1080x1920 and is scaled by 1080 / 1920 = 0.5625 to fit the height. Its
  // width becomes 607.5, of which 607 columns are used; the remaining 1313 split into 656 on the
  // left and 657 on the right.
  const Frame out = run(*Orient::make(node(), 1, Turn::Rotate90), in);
  EXPECT_EQ(out.size(), in.size());
  EXPECT_EQ(pixel(out, 655, 540)[3], 0.0f);
  EXPECT_GT(pixel(out, 656, 540)[3], 0.99f);
  EXPECT_GT(pixel(out, 1262, 540)[3], 0.99f);  // 656 + 607 - 1
  EXPECT_EQ(pixel(out, 1263, 540)[3], 0.0f);   // 657 columns on the right
  // A square frame needs no scaling or bars after a quarter turn, and its uniform colour lets the
  // pixels be compared exactly.
  const Frame square = solid(pool(), sz(8, 8), {0.5f, 0.25f, 0, 1});
  EXPECT_EQ(pixels(run(*Orient::make(node(), 1, Turn::Rotate270), square)), pixels(square));
}

std::vector<Sample> path(std::size_t n, const std::function<Sample(std::size_t)>& at) {
  std::vector<Sample> p;
  for (std::size_t i = 0; i < n; ++i) p.push_back(at(i));
  return p;
}

// Sample i lies at i / 30 seconds with the default start. A zoom of 0 asks for the automatic zoom;
// other values are added to 1.
Stabilise stab(std::vector<Sample> p, double smoothness, double zoom = 0, bool rotation = true,
               te_time::time::RationalTime start = {0, te_time::rational::Rational::constant(30, 1)}) {
  return *Stabilise::make(node(), 1, std::move(p), start, smoothness, zoom, rotation);
}

TEST(Stabilise, WindowOfThirtySamplesEachWay) {
  // One jolt 30 samples away counts; one 31 samples away does not.
  auto jolt = [](std::size_t at) {
    return path(101, [at](std::size_t i) { return Sample{i == at ? 1.0f : 0.0f, 0, 0}; });
  };
  // The correction points from the raw position to the smoothed one. Sample 50 is 0 and the jolt
  // at 80 lifts the average, so dx is positive.
  EXPECT_GT(stab(jolt(80), 0.5).correction(50, 30).dx, 0.0);
  EXPECT_EQ(stab(jolt(81), 0.5).correction(50, 30).dx, 0.0);
  // Beyond the end the last sample is read.
  const auto s = stab(path(10, [](std::size_t i) { return Sample{float(i), 0, 0}; }), 0.5);
  // Index 5000 acts like index 9, the last. On a rising path the average lies below the last
  // value, which makes the correction negative.
  EXPECT_EQ(s.correction(9, 30).dx, s.correction(5000, 30).dx);
  EXPECT_LT(s.correction(9, 30).dx, 0.0);
  // A crafted rate caps the window instead of hanging.
  EXPECT_TRUE(std::isfinite(s.correction(3, 1e300).dx));
  // A NaN rate gives no usable window and yields exactly no correction.
  EXPECT_EQ(s.correction(3, NAN).dx, 0.0);
}

TEST(Stabilise, ZoomAndRotation) {
  auto wobble = path(60, [](std::size_t i) { return Sample{0.05f * float(i % 2), 0.0f, 3.0f * float(i % 3)}; });
  EXPECT_DOUBLE_EQ(stab(wobble, 0.5, 0.1).zoom_for(1920, 1080), 1.1);
  const double automatic = stab(wobble, 0.5).zoom_for(1920, 1080);
  EXPECT_GT(automatic, 1.0);
  EXPECT_LE(automatic, 1.3);
  auto wild = path(60, [](std::size_t i) { return Sample{float(i % 2), float(i % 2), 40.0f * float(i % 2)}; });
  // Jumps of a whole frame width need far more zoom than allowed, so the result sits exactly on
  // the 1.3 limit.
  EXPECT_DOUBLE_EQ(stab(wild, 0.5).zoom_for(1920, 1080), 1.3);
  EXPECT_EQ(stab(wild, 0.5, 0, false).correction(10, 30).dr, 0.0);
  EXPECT_NE(stab(wild, 0.5, 0, true).correction(10, 30).dr, 0.0);
  // Without rotation the automatic zoom covers only the shift.
  auto turning = path(60, [](std::size_t i) { return Sample{0, 0, 20.0f * float(i % 2)}; });
  // This path only turns. With rotation off there is no shift left to hide, so the zoom is exactly
  // 1.
  EXPECT_EQ(stab(turning, 0.5, 0, false).zoom_for(1920, 1080), 1.0);
  EXPECT_GT(stab(turning, 0.5, 0, true).zoom_for(1920, 1080), 1.0);
}

TEST(Stabilise, PassesTheInputWhenThereIsNothingToDo) {
  const Frame in = solid(pool(), sz(64, 36), {0.2f, 0.4f, 0.6f, 1});
  auto steady = path(30, [](std::size_t) { return Sample{0, 0, 0}; });
  // Three separate reasons to pass the input through: an empty path, smoothness 0, and a path
  // whose smoothed form equals itself.
  EXPECT_TRUE(same_storage(run(stab({}, 0.5), in), in));
  EXPECT_TRUE(same_storage(run(stab(steady, 0), in), in));
  EXPECT_TRUE(same_storage(run(stab(steady, 0.5), in), in));
  // A render time that is not a whole sample at the path's rate passes the input.
  auto moving = path(30, [](std::size_t i) { return Sample{0.01f * float(i), 0, 0}; });
  Options odd;
  // 1/7 s at 30 samples per second is sample 4.29, which falls between samples.
  odd.time = te_time::time::RationalTime{1, te_time::rational::Rational::constant(7, 1)};
  EXPECT_TRUE(same_storage(run(stab(moving, 0.5), in, odd), in));
  // Edges repeat: no transparent border.
  Options mid;
  // One second is sample 30, just past the last index 29, so the last sample is held and a real
  // shift is rendered.
  mid.time = te_time::time::RationalTime{1, te_time::rational::Rational::constant(1, 1)};
  const Frame out = run(stab(moving, 0.5), in, mid);
  EXPECT_FALSE(same_storage(out, in));
  // Alpha is every fourth float, starting at index 3.
  for (std::size_t i = 3; i < pixels(out).size(); i += 4) EXPECT_NEAR(pixels(out)[i], 1.0f, 1e-5f);
}

}  // namespace
