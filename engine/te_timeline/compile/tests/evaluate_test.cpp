// Compiled graphs evaluated: every frame of a sequence with a transition, a matte and a
// composite, and sound blocks through clip gains, a crossfade and the mixes.
#include <gtest/gtest.h>

#include <cmath>

#include "support/factory.hpp"
#include "support/projects.hpp"
#include "te_graph/eval.hpp"
#include "te_timeline/compile/compile.hpp"

namespace {

using namespace te_timeline::compile;
using namespace te_timeline::compile::testing;
using te_timeline::model::JoinPartner;
using te_timeline::model::JoinWay;
using te_timeline::model::TrackKind;

std::array<float, 4> pixel(const te_image::frame::Frame& f, std::uint32_t x, std::uint32_t y) {
  std::vector<float> row(std::size_t{f.size().width} * 4);
  EXPECT_TRUE(te_image::convert::read_rgba_row(f, y, row));
  return {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
}

TEST(CompileEvaluate, EveryFrameOfATransitionUnderAMattedTrack) {
  Builder b;
  auto src = b.source(1);
  auto& s = b.sequence(1);
  auto& lower = Builder::track(s, 1);
  Builder::clip(lower, 1, src, 0, 20);
  Builder::clip(lower, 2, src, 20, 20, 100).transition = Builder::transition(JoinPartner::Previous, JoinWay::In, 10);
  auto& upper = Builder::track(s, 2);
  Builder::clip(upper, 3, src, 0, 40);
  upper.matte = te_timeline::model::Matte{id<TrackId>(3), te_timeline::model::MatteKind::Alpha, false};
  Builder::clip(Builder::track(s, 3), 4, src, 0, 40);

  TestFactory f;
  f.colours[id<ClipId>(1)] = {1, 0, 0, 1};
  f.colours[id<ClipId>(2)] = {0, 1, 0, 1};
  f.colours[id<ClipId>(3)] = {0, 0, 1, 1};
  f.colours[id<ClipId>(4)] = {1, 1, 1, 0.25f};
  CompileOptions o;
  o.deliver = false;  // read the working space back
  auto c = compile(b.p, id<SequenceId>(1), f, o);
  ASSERT_TRUE(c) << c.error().display();
  ASSERT_TRUE(c->video);

  const te_image::pool::FramePool pool(64u << 20);
  const te_graph::eval::Reference ref{*c->video, pool, b.p.seed, b.p.profile.frame_rate};
  for (std::int64_t frame = 0; frame < 40; ++frame) {
    auto out = ref.frame(frame);
    ASSERT_TRUE(out) << frame << ": " << out.error().display();
    // Below: red into green over frames 20..30. Above: blue at the matte's alpha, over it.
    const float p = std::clamp(static_cast<float>(frame - 20) / 10.0f, 0.0f, 1.0f);
    const std::array<float, 4> below{1.0f * (1.0f - p), 1.0f * p, 0.0f, 1.0f};
    const std::array<float, 4> top{0.0f, 0.0f, 0.25f, 0.25f};
    for (auto [x, y] : {std::pair{0u, 0u}, std::pair{31u, 17u}}) {
      const auto got = pixel(*out, x, y);
      for (int ch = 0; ch < 4; ++ch) {
        EXPECT_NEAR(got[ch], top[ch] + below[ch] * (1.0f - top[3]), 1e-6) << "frame " << frame << " channel " << ch;
      }
    }
  }
}

TEST(CompileEvaluate, SoundBlocksThroughGainsAndACrossfade) {
  Builder b;
  auto src = b.source(1);
  auto& s = b.sequence(1);
  auto& t = Builder::track(s, 1, TrackKind::Audio);
  Builder::clip(t, 1, src, 0, 10).gain = Animated<double>::fixed(0.5);  // 19,200 samples at 48 kHz
  Builder::clip(t, 2, src, 10, 10, 200);
  Builder::clip(t, 3, src, 20, 10, 400).transition = Builder::transition(JoinPartner::Previous, JoinWay::In, 5);
  t.opacity = Animated<double>::fixed(0.5);  // the track's level
  s.master_gain = Animated<double>::fixed(2.0);
  TestFactory f;
  f.levels[id<ClipId>(1)] = 0.4f;
  f.levels[id<ClipId>(2)] = 0.2f;
  f.levels[id<ClipId>(3)] = 0.6f;
  auto c = compile(b.p, id<SequenceId>(1), f, CompileOptions{});
  ASSERT_TRUE(c) << c.error().display();
  ASSERT_TRUE(c->audio);
  const te_audio::block::BlockPool pool(64u << 20);
  const te_graph::eval::AudioReference ref{*c->audio, pool, {48000}};

  auto sample = [&](std::int64_t at) {
    auto out = ref.block(at, 1);
    EXPECT_TRUE(out) << out.error().display();
    return out ? (*out->plane(1))[0] : -1.0f;
  };
  // master 2 x level 0.5 x (clip gain x its level)
  EXPECT_NEAR(sample(0), 2 * 0.5 * 0.5 * 0.4, 1e-6);
  EXPECT_NEAR(sample(19199), 2 * 0.5 * 0.5 * 0.4, 1e-6);
  EXPECT_NEAR(sample(19200 + 100), 2 * 0.5 * 0.2, 1e-6);
  // Halfway through the crossfade from clip 2 (which plays on) into clip 3.
  const std::int64_t mid = 38400 + 4800;
  EXPECT_NEAR(sample(mid), 2 * 0.5 * (0.5 * 0.2 + 0.5 * 0.6), 1e-5);
  EXPECT_NEAR(sample(38400 + 9600 + 10), 2 * 0.5 * 0.6, 1e-6);
  EXPECT_NEAR(sample(57600 + 1), 0.0, 1e-7);

  // A whole block agrees with single samples.
  auto block = ref.block(38000, 2048);
  ASSERT_TRUE(block) << block.error().display();
  ASSERT_EQ(block->frames(), 2048u);
  EXPECT_FLOAT_EQ((*block->plane(0))[0], sample(38000));
  EXPECT_FLOAT_EQ((*block->plane(0))[2047], sample(38000 + 2047));
}

}  // namespace

namespace parts {

// Every pixel of two frames, exactly.
bool same_pixels(const te_image::frame::Frame& a, const te_image::frame::Frame& b) {
  if (a.size() != b.size() || a.format() != b.format()) return false;
  std::vector<float> ra(std::size_t{a.size().width} * 4), rb(ra.size());
  for (std::uint32_t y = 0; y < a.size().height; ++y) {
    if (!te_image::convert::read_rgba_row(a, y, ra) || !te_image::convert::read_rgba_row(b, y, rb)) return false;
    if (ra != rb) return false;
  }
  return true;
}

std::size_t count_kind(const te_graph::video::VideoGraph& g, std::string_view kind) {
  return static_cast<std::size_t>(
      std::count_if(g.nodes.begin(), g.nodes.end(), [&](const auto& n) { return n->kind_name() == kind; }));
}

}  // namespace parts

// A track of more clips than a part holds is made of parts, each a graph of its own; every frame
// shows what the same track in one graph shows: gaps, transitions from the clip before (never cut
// between parts), transitions from the picture underneath, clip and track effects, the last clip.
TEST(CompileEvaluate, TrackInPartsShowsEveryFrameAsOneGraph) {
  Builder b;
  auto src = b.source(1);
  auto& s = b.sequence(1);
  TestFactory f;
  auto& lower = Builder::track(s, 1);
  std::int64_t start = 0;
  for (std::uint64_t k = 1; k <= 23; ++k) {
    auto& c = Builder::clip(lower, k, src, start, 3, 100 + 10 * static_cast<std::int64_t>(k));
    if (k % 4 == 0) c.transition = Builder::transition(JoinPartner::Previous, JoinWay::In, 2);
    if (k % 5 == 0) {
      ASSERT_TRUE(c.effects.insert(0, Builder::effect(k)));
    }
    f.colours[id<ClipId>(k)] = {0.04f * static_cast<float>(k), 1.0f - 0.04f * static_cast<float>(k), 0.5f, 1.0f};
    start += (k % 6 == 0) ? 5 : 3;  // a gap after every sixth clip
  }
  ASSERT_TRUE(lower.effects.insert(0, Builder::effect(99)));
  auto& upper = Builder::track(s, 2);
  for (std::uint64_t k = 0; k < 8; ++k) {
    const std::uint64_t n = 100 + k;
    auto& c = Builder::clip(upper, n, src, 2 + 8 * static_cast<std::int64_t>(k), 4, 200);
    if (k % 3 == 1) c.transition = Builder::transition(JoinPartner::Underneath, JoinWay::In, 2);
    f.colours[id<ClipId>(n)] = {0.0f, 0.0f, 0.1f * static_cast<float>(k), 0.1f * static_cast<float>(k)};
  }
  const std::int64_t frames = start + 3;

  CompileOptions whole;
  whole.deliver = false;
  CompileOptions parted = whole;
  parted.part_clips = 3;
  auto one = compile(b.p, id<SequenceId>(1), f, whole);
  ASSERT_TRUE(one) << one.error().display();
  auto split = compile(b.p, id<SequenceId>(1), f, parted);
  ASSERT_TRUE(split) << split.error().display();
  EXPECT_EQ(parts::count_kind(*one->video, "track.part"), 0u);
  EXPECT_GE(parts::count_kind(*split->video, "track.part"), 23u / 3);
  EXPECT_LT(split->video->nodes.size(), one->video->nodes.size());

  const te_image::pool::FramePool pool(64u << 20);
  const te_graph::eval::Reference a{*one->video, pool, b.p.seed, b.p.profile.frame_rate};
  const te_graph::eval::Reference c{*split->video, pool, b.p.seed, b.p.profile.frame_rate};
  for (std::int64_t frame = 0; frame < frames; ++frame) {
    auto want = a.frame(frame);
    auto got = c.frame(frame);
    ASSERT_TRUE(want) << frame << ": " << want.error().display();
    ASSERT_TRUE(got) << frame << ": " << got.error().display();
    EXPECT_TRUE(parts::same_pixels(*want, *got)) << "frame " << frame;
    EXPECT_EQ(got->pts(), want->pts());
  }
}

// More clips than one graph has room for: refused as one graph, shown from parts, the last clip's
// picture at its time.
TEST(CompileEvaluate, SeventyThousandClipsOnOneTrack) {
  Builder b;
  auto src = b.source(1);
  auto& s = b.sequence(1);
  auto& t = Builder::track(s, 1);
  constexpr std::uint64_t n = 70000;
  t.clips.reserve(n);
  for (std::uint64_t k = 0; k < n; ++k) Builder::clip(t, k + 1, src, static_cast<std::int64_t>(k), 1, 0);
  TestFactory f;
  f.record = false;
  f.colours[id<ClipId>(n - 1)] = {1.0f, 0.0f, 0.0f, 1.0f};
  f.colours[id<ClipId>(n)] = {0.0f, 0.0f, 1.0f, 1.0f};
  CompileOptions o;
  o.deliver = false;
  CompileOptions flat = o;
  flat.part_clips = n;
  auto refused = compile(b.p, id<SequenceId>(1), f, flat);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("65536"), std::string::npos) << refused.error().display();

  auto c = compile(b.p, id<SequenceId>(1), f, o);
  ASSERT_TRUE(c) << c.error().display();
  const te_image::pool::FramePool pool(64u << 20);
  const te_graph::eval::Reference ref{*c->video, pool, b.p.seed, b.p.profile.frame_rate};
  const std::pair<std::int64_t, std::array<float, 4>> cases[] = {
      {0, {0.5f, 0.5f, 0.5f, 1.0f}},
      {static_cast<std::int64_t>(n) - 2, {1.0f, 0.0f, 0.0f, 1.0f}},
      {static_cast<std::int64_t>(n) - 1, {0.0f, 0.0f, 1.0f, 1.0f}},
      {static_cast<std::int64_t>(n), {0.0f, 0.0f, 0.0f, 0.0f}},  // after the last clip
  };
  for (const auto& [frame, want] : cases) {
    auto out = ref.frame(frame);
    ASSERT_TRUE(out) << frame << ": " << out.error().display();
    EXPECT_EQ(pixel(*out, 5, 5), want) << "frame " << frame;
  }
}
