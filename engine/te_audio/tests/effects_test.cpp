/*
 * Runs pan, EQ, dynamics and reverb nodes on short synthetic signals and compares the output
 * samples with known or hand-worked values. A test builds a node through its make factory, unwraps
 * it with value() and passes planes, one vector of floats per channel, to run, which wraps them in
 * a block and a ProcessSpan. Several tests render the same frames twice, from a long input and
 * from a cut of it, to show that blocks can be rendered separately. The pool, sample rate, node id
 * and layouts near the top are shared by the tests.
 */
#include <gtest/gtest.h>

#include <te_audio/dynamics.hpp>
#include <te_audio/eq.hpp>
#include <te_audio/pan.hpp>
#include <te_audio/reverb.hpp>

#include "support.hpp"

using te_audio::block::AudioBlock;
using te_audio::block::BlockPool;
using te_audio::effect::Animated;
using te_audio::effect::ProcessSpan;
using te_audio::test::at;
using te_audio::test::block_of;
using te_audio::test::plane_vec;
using te_time::sample_rate::SampleRate;
using te_types::channels::ChannelLayout;
using Planes = std::vector<std::vector<float>>;

namespace {

const ChannelLayout centre_only = ChannelLayout::from_mask(0b100);
const ChannelLayout left_right = ChannelLayout::from_mask(0b11);
const ChannelLayout surround = ChannelLayout::from_mask(0b111111);
const SampleRate r48{48000};
const te_types::id::NodeId node{};
BlockPool pool(1 << 24);

Animated<double> fixed(double v) { return Animated<double>::fixed(v); }
// A linear curve through (sample index, value) pairs at 48 kHz.
Animated<double> curve(std::vector<std::pair<std::int64_t, double>> keys) {
  // Keys carry absolute sample indices, so a key at 1024 belongs to frame 1024 whichever block is
  // rendered, provided run is given the matching start.
  std::vector<te_types::anim::Keyframe<double>> k;
  for (auto [t, v] : keys) k.push_back({at(t), v, te_types::anim::Interp::linear()});
  return te_types::anim::Curve<double>::make(std::move(k)).value();
}

// The input holds warmup frames, then the frames to render, then lookahead frames. The start
// argument is the absolute index of the first rendered frame, not of the first input frame: w +
// 700 input frames with warmup w and start 1500 render frames 1500 to 2199.
template <class Node>
Planes run(const Node& n, const Planes& in, std::int64_t start, std::size_t warmup, std::size_t lookahead = 0) {
  auto blk = block_of(pool, in);
  auto v = blk.view();
  // The subtraction is unsigned, so an input shorter than warmup plus lookahead would wrap to a
  // huge frame count.
  const std::size_t frames = in[0].size() - warmup - lookahead;
  auto out = n.process(ProcessSpan{v, pool, start, frames, at(start), warmup, lookahead}).value();
  Planes p;
  for (std::size_t c = 0; c < out.channels(); ++c) p.push_back(plane_vec(out, c));
  return p;
}

std::vector<float> constant(std::size_t n, float v) { return std::vector<float>(n, v); }
// Nothing checks the range here: from + n must not pass the end of a channel.
Planes slice(const Planes& p, std::size_t from, std::size_t n) {
  Planes o;
  for (const auto& c : p) o.emplace_back(c.begin() + from, c.begin() + from + n);
  return o;
}

}  // namespace

TEST(Effects, EveryNodeRefusesAnotherVersion) {
  // The refusal holds the version asked for, then the accepted one. The other tests build their
  // nodes with version 1.
  te_audio::effect::VersionRefused want{2, 1};
  EXPECT_EQ(te_audio::pan::Pan::make(node, 2, left_right, r48, fixed(0)).error(), want);
  EXPECT_EQ(te_audio::eq::Eq::make(node, 2, left_right, r48, te_audio::eq::EqBands::defaults()).error(), want);
  te_audio::dynamics::DynamicsSettings s{fixed(0), fixed(1), fixed(0), fixed(0), fixed(0), fixed(0), fixed(0),
                                         fixed(0), 0, false};
  EXPECT_EQ(te_audio::dynamics::Dynamics::make(node, te_audio::dynamics::Shape::Gate, 2, left_right, r48, s).error(), want);
  EXPECT_EQ(te_audio::reverb::Reverb::make(node, 2, left_right, r48, fixed(0), fixed(0), fixed(0), fixed(0)).error(), want);
}

TEST(Pan, ConstantPowerAndPassThrough) {
  // 300 frames are more than one 256-frame run, so the gains are also checked past a run edge.
  const Planes in{constant(300, 0.5f), constant(300, 0.25f)};
  auto right = te_audio::pan::Pan::make(node, 1, left_right, r48, fixed(1)).value();
  auto out = run(right, in, 0, 0);
  // Hard right drives the left gain to the cosine of 90°, which floating point may leave slightly
  // off zero, hence the tolerance. The right side must match bit for bit.
  for (float s : out[0]) ASSERT_NEAR(s, 0.0f, 1e-7f);
  EXPECT_EQ(out[1], in[1]);
  auto centre = te_audio::pan::Pan::make(node, 1, left_right, r48, fixed(0)).value();
  // At the centre the gain is the cosine of 45°, so 0.5 comes out as about 0.3536 and not 0.25.
  EXPECT_EQ(run(centre, in, 0, 0)[0][7], 0.5f * 0.70710677f);

  // Six channels and a single channel must come back unchanged, even with the pan at either
  // extreme.
  const Planes six(6, constant(40, 0.3f));
  EXPECT_EQ(run(te_audio::pan::Pan::make(node, 1, surround, r48, fixed(-1)).value(), six, 0, 0), six);
  const Planes one{constant(40, 0.3f)};
  EXPECT_EQ(run(te_audio::pan::Pan::make(node, 1, centre_only, r48, fixed(1)).value(), one, 0, 0), one);
}

TEST(Pan, CurveMovesPerRunAndJoinsAcrossBlocks) {
  // The pan rises from -1 to 1 over four runs of 256 frames, so the run edges sit at -1, -0.5, 0,
  // 0.5 and 1.
  auto sweep = te_audio::pan::Pan::make(node, 1, left_right, r48, curve({{0, -1}, {1024, 1}})).value();
  const Planes in{constant(1024, 1), constant(1024, 1)};
  const auto whole = run(sweep, in, 0, 0);
  EXPECT_EQ(whole[0][0], 1.0f);
  // Linear inside a run: equal steps between the 256-frame edges.
  EXPECT_NEAR(whole[0][2] - whole[0][1], whole[0][1] - whole[0][0], 1e-6);
  // Split on a run edge: the same samples.
  auto a = run(sweep, slice(in, 0, 512), 0, 0);
  // Start 512 puts the second half at pan 0. With start 0 the sweep would begin again at -1 and
  // the samples would differ from the whole render.
  auto b = run(sweep, slice(in, 512, 512), 512, 0);
  for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(a[0][i], whole[0][i]);
  for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(b[1][i], whole[1][512 + i]) << i;
}

TEST(Eq, DefaultsPassExactlyAndWarmups) {
  auto flat = te_audio::eq::Eq::make(node, 1, left_right, r48, te_audio::eq::EqBands::defaults()).value();
  EXPECT_EQ(flat.warmup(), 0u);
  const Planes in{te_audio::test::sine(500, 440, 48000), te_audio::test::sine(500, 1000, 48000)};
  EXPECT_EQ(run(flat, in, 0, 0), in);

  auto bands = te_audio::eq::EqBands::defaults();
  bands.low_cut = fixed(40);
  // A lower cut rings longer and needs more history: 4800 frames (100 ms) at 40 Hz against 224
  // (about 4.7 ms) at 1000 Hz.
  EXPECT_EQ(te_audio::eq::Eq::make(node, 1, left_right, r48, bands).value().warmup(), 4800u);
  bands.low_cut = fixed(1000);
  EXPECT_EQ(te_audio::eq::Eq::make(node, 1, left_right, r48, bands).value().warmup(), 224u);
}

TEST(Eq, PreRollMakesBlocksIndependentAndCurvesKeepState) {
  auto bands = te_audio::eq::EqBands::defaults();
  bands.low_cut = fixed(1000);
  bands.band_freq[0] = fixed(3000);
  // The gain climbs 24 dB over 2000 frames, so it stands at +6 dB at frame 1500, and the frames
  // compared below run past its last key.
  bands.band_gain[0] = curve({{0, -12}, {2000, 12}});
  auto eq = te_audio::eq::Eq::make(node, 1, centre_only, r48, bands).value();
  // The slice below starts at 1500 - w, so the warm-up must not exceed 1500 frames.
  const std::size_t w = eq.warmup();
  const Planes in{te_audio::test::sine(3000, 2500, 48000)};
  const auto whole = run(eq, in, 0, 0);
  // The same block from a span with the pre-roll in front.
  const auto part = run(eq, slice(in, 1500 - w, w + 700), 1500, w);
  // A finite pre-roll only approximates the filter state of the full history, hence a tolerance
  // instead of equality.
  for (std::size_t i = 0; i < 700; ++i) ASSERT_NEAR(part[0][i], whole[0][1500 + i], 1e-4) << i;
}

namespace {
// The settings are filled by position, and knee comes after attack and release there, unlike in
// this parameter list.
te_audio::dynamics::DynamicsSettings comp(double threshold, double ratio, double knee, double attack = 1,
                                          double release = 50) {
  return {fixed(threshold), fixed(ratio), fixed(attack), fixed(release), fixed(knee), fixed(0), fixed(0), fixed(0),
          0, true};
}
// Decibels to amplitude: -20 gives 0.1 and -6 gives about 0.501.
float db(double v) { return static_cast<float>(std::pow(10.0, v / 20.0)); }
}  // namespace

TEST(Dynamics, CompressorCurve) {
  using te_audio::dynamics::Dynamics;
  using te_audio::dynamics::Shape;
  // Ratio 1 has slope 0, so even a signal 12 dB over the threshold passes exactly and no warm-up
  // is needed.
  auto unity = Dynamics::make(node, Shape::Compressor, 1, centre_only, r48, comp(-20, 1, 0)).value();
  EXPECT_EQ(unity.warmup(), 0u);
  const Planes loud{constant(4800, db(-8))};
  EXPECT_EQ(run(unity, loud, 0, 0), loud);

  // The slope is 1/ratio - 1, here -0.75. The level -17 is 3 dB over the threshold, on the upper
  // edge of the 6 dB knee, where the curved and straight parts agree: 3 × -0.75 = -2.25. The level
  // -30 lies under the knee's lower edge at -23.
  struct Case {
    double knee, level_db, want_gain_db;
  } cases[] = {
      {0, -8, -9},       // 12 dB over at ratio 4: slope -0.75
      {6, -17, -2.25},   // inside the knee: -0.75 × 6² / 12
      {6, -30, 0},       // below the knee
  };
  for (const auto& c : cases) {
    auto d = Dynamics::make(node, Shape::Compressor, 1, centre_only, r48, comp(-20, 4, c.knee)).value();
    // 9600 frames are 200 ms, enough for the gain to settle, so only the last sample is measured.
    const auto out = run(d, Planes{constant(9600, db(c.level_db))}, 0, 0);
    EXPECT_NEAR(20 * std::log10(out[0].back() / db(c.level_db)), c.want_gain_db, 1e-3) << c.knee << " " << c.level_db;
  }
  // A limiter exactly on its threshold does nothing; zero samples read as -140 dB.
  auto lim = Dynamics::make(node, Shape::Limiter, 1, centre_only, r48, comp(-6, 1, 0)).value();
  const auto on = run(lim, Planes{constant(100, db(-6))}, 0, 0);
  EXPECT_NEAR(on[0][99], db(-6), 1e-6);
}

TEST(Dynamics, LinkedAndUnlinked) {
  using te_audio::dynamics::Dynamics;
  using te_audio::dynamics::Shape;
  // The left channel is 20 dB over the threshold and the right one 20 dB under it.
  const Planes in{constant(4800, 1.0f), constant(4800, 0.01f)};
  auto s = comp(-20, 4, 0);
  auto linked = run(Dynamics::make(node, Shape::Compressor, 1, left_right, r48, s).value(), in, 0, 0);
  // The left input is 1, so its output equals the gain, about 0.178 (-15 dB). Linked, the quiet
  // channel must receive that same gain.
  EXPECT_NEAR(linked[1].back() / 0.01f, linked[0].back(), 1e-6);
  s.link = false;
  auto apart = run(Dynamics::make(node, Shape::Compressor, 1, left_right, r48, s).value(), in, 0, 0);
  // Unlinked, the right channel follows its own level, stays under the threshold and passes
  // exactly.
  EXPECT_EQ(apart[1], in[1]);
  EXPECT_LT(apart[0].back(), 0.5f);
}

TEST(Dynamics, LimiterLooksAhead) {
  using te_audio::dynamics::Dynamics;
  using te_audio::dynamics::Shape;
  // Ratio 1 does not switch the limiter off as it does the compressor: the peak is still held to
  // -6 dB. A look-ahead of 5 ms is 240 frames at 48 kHz.
  te_audio::dynamics::DynamicsSettings s{fixed(-6), fixed(1), fixed(0), fixed(50), fixed(0), fixed(0), fixed(0),
                                         fixed(0), 5, true};
  auto lim = Dynamics::make(node, Shape::Limiter, 1, centre_only, r48, s).value();
  ASSERT_EQ(lim.lookahead(), 240u);
  // The extra 240 frames are only looked at: run renders the first 2000.
  std::vector<float> x(2000 + 240, 0.1f);
  for (std::size_t i = 1000; i < x.size(); ++i) x[i] = 1.0f;  // a peak at frame 1000
  const auto out = run(lim, Planes{x}, 0, 0, 240);
  // Frame 759 sees input up to 999, still quiet; frame 760 is the first to see the peak at 1000.
  EXPECT_EQ(out[0][1000 - 241], 0.1f);                // before the look-ahead reaches the peak
  EXPECT_LT(out[0][1000 - 240], 0.1f);                // already reducing, the signal not delayed
  EXPECT_NEAR(out[0][1000], db(-6), 1e-5);
}

TEST(Dynamics, GateHoldsThenCloses) {
  using te_audio::dynamics::Dynamics;
  using te_audio::dynamics::Shape;
  // The last three numbers are a 50 ms hold, a floor of -80 dB for the closed gate and no
  // look-ahead.
  te_audio::dynamics::DynamicsSettings s{fixed(-40), fixed(1), fixed(1), fixed(100), fixed(0), fixed(0), fixed(50),
                                         fixed(-80), 0, true};
  auto gate = Dynamics::make(node, Shape::Gate, 1, centre_only, r48, s).value();
  std::vector<float> x(48000, 0.5f);
  for (std::size_t i = 4800; i < x.size(); ++i) x[i] = 0.001f;  // falls below -40 dB at 100 ms
  const auto out = run(gate, Planes{x}, 0, 0);
  // The hold covers 2400 frames from the drop at 4800, so frame 7199 is the last one sure to be
  // untouched.
  EXPECT_EQ(out[0][4800 + 2399], 0.001f);  // held for 50 ms
  EXPECT_LT(out[0][4800 + 2400 + 4800], 0.001f * 0.5f);
  // By the end the release has had 850 ms, and the gain rests on the floor: 0.001 × 0.0001 = 1e-7.
  EXPECT_NEAR(out[0].back(), 0.001f * db(-80), 1e-9);
}

TEST(Reverb, TuningsImpulseAndWidth) {
  using te_audio::reverb::line_length;
  // Lengths are scaled by 48000/44100 and rounded: 1116 gives 1214.7, so 1215.
  EXPECT_EQ(line_length(1116, 0, 48000), 1215u);
  // The second argument adds 23 frames after scaling: 245 + 23 = 268, where scaling the sum 248
  // would give 270.
  EXPECT_EQ(line_length(225, 1, 48000), 245u + 23u);

  // The first amount is the wet share and the last the width. With no wet signal there is no tail
  // to warm up and the input passes exactly.
  auto dry = te_audio::reverb::Reverb::make(node, 1, left_right, r48, fixed(0), fixed(0.5), fixed(0.5), fixed(1)).value();
  EXPECT_EQ(dry.warmup(), 0u);
  const Planes noise{te_audio::test::sine(100, 300, 48000), te_audio::test::sine(100, 700, 48000)};
  EXPECT_EQ(run(dry, noise, 0, 0), noise);

  auto wet = te_audio::reverb::Reverb::make(node, 1, centre_only, r48, fixed(1), fixed(0.5), fixed(0), fixed(1)).value();
  // The first echo can arrive only after the shortest delay that reaches the output, the 1215
  // frames worked out above, so the output must stay exactly silent until then.
  std::vector<float> impulse(1300, 0.0f);
  impulse[0] = 1.0f;
  const auto out = run(wet, Planes{impulse}, 0, 0);
  for (std::size_t i = 0; i < 1215; ++i) ASSERT_EQ(out[0][i], 0.0f) << i;
  EXPECT_FLOAT_EQ(out[0][1215], 0.0009375f);

  // Width 0 gives both sides the same mix.
  auto narrow = te_audio::reverb::Reverb::make(node, 1, left_right, r48, fixed(1), fixed(0.5), fixed(0), fixed(0)).value();
  // Only the left input carries the impulse, so equal outputs cannot come from equal inputs.
  const auto both = run(narrow, Planes{impulse, std::vector<float>(1300, 0.0f)}, 0, 0);
  EXPECT_EQ(both[0], both[1]);
}

TEST(Reverb, PreRollMakesBlocksIndependent) {
  auto rv = te_audio::reverb::Reverb::make(node, 1, left_right, r48, fixed(0.4), fixed(0.0), fixed(0.5), fixed(1)).value();
  const std::size_t w = rv.warmup();
  ASSERT_GT(w, 0u);
  ASSERT_LE(w, 3u * 48000u);
  const std::size_t n = w + 1000;
  const Planes in{te_audio::test::sine(n, 220, 48000), te_audio::test::sine(n, 330, 48000)};
  const auto whole = run(rv, in, 0, 0);
  // The cut drops the first 500 frames, keeps w as pre-roll and renders 500 frames from absolute
  // index 500 + w, which is why the whole render is read at that offset.
  const auto tail = run(rv, slice(in, 500, n - 500), 500 + w, w);  // 500 frames less of history
  for (std::size_t i = 0; i < 500; ++i)
    ASSERT_NEAR(tail[0][i], whole[0][500 + w + i], 1e-3) << i;
}
