// Fingerprints: the feed order of each kind, and every field that shapes the output changes them.
#include <set>

#include "support.hpp"
#include "te_transitions/crossfade.hpp"
#include "te_transitions/dip.hpp"
#include "te_transitions/dissolve.hpp"
#include "te_transitions/slide.hpp"
#include "te_transitions/wipe.hpp"

namespace {

using namespace tr_test;
using namespace te_transitions;
using te_image::colour::BlendSpace;
using te_types::fingerprint::Fingerprinter;
namespace pt = te_transitions::wipe::pattern;

// The seed string must match the one given to the hand-written Fingerprinters below, or no
// comparison could hold.
te_types::fingerprint::Fingerprint full(const auto& node) {
  Fingerprinter fp("te.subtree.v1");
  node.fingerprint(fp);
  return fp.finish();
}

// The expected feeds are spelled out call by call, so swapping two fields or changing a type fails
// here even when every field still changes the digest.
TEST(TransitionFingerprint, FeedOrderWrittenOut) {
  const TimeRange r{RationalTime{50, test_rate}, RationalTime{25, test_rate}};
  const auto d = *dissolve::Dissolve::make(node(), 1, r, 0.25, 0.5, 64, 36, F32, BlendSpace::Linear);
  Fingerprinter want("te.subtree.v1");
  // The blend space tag comes before the version number. The distinct values 0.25 and 0.5, and 64
  // and 36, show up a swap of the two eases or of width and height.
  want.tag("talvo.transition.dissolve").tag("linear").u64(1).i64(50).i64(25).i64(1).i64(25);
  want.tag("ease").f64(0.25).f64(0.5).u64(64).u64(36).tag("RGBA32F");
  EXPECT_EQ(full(d), want.finish());

  const auto s = *slide::Slide::make(node(), 1, r, slide::Motion::Push, 0, 0, Animated<double>::fixed(90), 64, 36,
                                     PixelFormat::Rgba16F);
  Fingerprinter ws("te.subtree.v1");
  // Here the version comes before the second tag, unlike in the dissolve. The catmull-rom tag is
  // fed although make takes no such argument, and the motion shows only in the kind name.
  ws.tag("talvo.transition.push").u64(1).tag("catmull-rom").i64(50).i64(25).i64(1).i64(25);
  ws.tag("ease").f64(0).f64(0).u64(0).f64(90).u64(0).u64(64).u64(36).tag("RGBA16F");
  EXPECT_EQ(full(s), ws.finish());

  // Two ticks at 1 a second are 2 s, or 96000 samples at 48000; one tick at 2 a second is half a
  // second, or 24000. The crossfade feeds these sample counts and not the ticks or their rates.
  const TimeRange secs{RationalTime{2, te_time::rational::Rational::constant(1, 1)},
                       RationalTime{1, te_time::rational::Rational::constant(2, 1)}};
  const auto x = *crossfade::Crossfade::make(node(), 1, secs, te_audio::mix::FadeShape::EqualPower, 0, 0,
                                             te_types::channels::ChannelLayout::from_mask(0b111),
                                             te_time::sample_rate::SampleRate{48000});
  Fingerprinter wx("te.subtree.v1");
  // The layout is fed as 3, the number of channels set in 0b111, not as the mask value 7.
  wx.tag("talvo.transition.crossfade").u64(1).i64(96000).i64(24000).tag("ease").f64(0).f64(0).u64(3).u64(48000);
  EXPECT_EQ(full(x), wx.finish());
}

TEST(TransitionFingerprint, EveryFieldCounts) {
  const TimeRange r = region(25);
  auto dis = [](TimeRange reg, double ein, std::uint32_t w, PixelFormat f, BlendSpace b) {
    return digest(*dissolve::Dissolve::make(node(), 1, reg, ein, 0, w, 8, f, b));
  };
  // The first entry is the base and each other one changes a single argument, so the set reaches
  // full size only if all the digests differ. A new field needs its own entry and a higher count.
  // Ease-out and height stay fixed in the lambda.
  const std::set<std::string> dissolves = {
      dis(r, 0, 8, F32, BlendSpace::Working),           dis(r, 0, 8, F32, BlendSpace::Linear),
      dis(region(25, 1), 0, 8, F32, BlendSpace::Working), dis(region(26), 0, 8, F32, BlendSpace::Working),
      dis(r, 0.1, 8, F32, BlendSpace::Working),         dis(r, 0, 9, F32, BlendSpace::Working),
      dis(r, 0, 8, PixelFormat::Rgba16F, BlendSpace::Working)};
  EXPECT_EQ(dissolves.size(), 7u);

  auto dip = [&](float red, double mid) {
    return digest(*dip::Dip::make(node(), 1, r, Animated<Rgba>::fixed({red, 0, 0, 1}), 0, 0, mid, 8, 8, F32,
                                  BlendSpace::Working));
  };
  // Midpoints 0.5 and 0.6 both lie inside the range 0.01 to 0.99 that Dip keeps, so clamping
  // cannot make them equal.
  EXPECT_EQ((std::set<std::string>{dip(0, 0.5), dip(1, 0.5), dip(0, 0.6)}).size(), 3u);

  auto wipe = [&](wipe::Pattern p, double soft, bool invert) {
    auto w = *wipe::Wipe::make(node(), 1, r, std::move(p), 0, 0, soft, 8, 8, F32, BlendSpace::Working);
    // Inversion is not an argument of make; it is set on the finished wipe, before the digest is
    // taken.
    return digest(std::move(w).with_invert(invert));
  };
  // Linear and Barn share angle 0, so only the pattern kind separates them. The blinds use 6 and 7
  // because counts 0 and 1 are the same node and would give one digest.
  const std::set<std::string> wipes = {
      wipe({pt::Linear{Animated<double>::fixed(0)}}, 0, false),
      wipe({pt::Linear{Animated<double>::fixed(10)}}, 0, false),
      wipe({pt::Linear{Animated<double>::fixed(0)}}, 0.1, false),
      wipe({pt::Linear{Animated<double>::fixed(0)}}, 0, true),
      wipe({pt::Barn{Animated<double>::fixed(0)}}, 0, false),
      wipe({pt::Blinds{Animated<double>::fixed(0), 6}}, 0, false),
      wipe({pt::Blinds{Animated<double>::fixed(0), 7}}, 0, false),
      wipe({pt::Iris{te_image::progress_map::Metric::Euclidean, Animated<Point2>::fixed({0, 0})}}, 0, false),
      wipe({pt::Iris{te_image::progress_map::Metric::Chebyshev, Animated<Point2>::fixed({0, 0})}}, 0, false),
      wipe({pt::Clock{Animated<Point2>::fixed({0, 0}), Animated<double>::fixed(0)}}, 0, false),
      wipe({pt::Clock{Animated<Point2>::fixed({0, 0}), Animated<double>::fixed(5)}}, 0, false)};
  EXPECT_EQ(wipes.size(), 11u);
}

}  // namespace
