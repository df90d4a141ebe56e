// Sound graphs: layouts checked as nodes are added, finishing, and block evaluation with
// warm-up, look-ahead and shared inputs.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "te_graph/audio.hpp"
#include "te_graph/builtin.hpp"
#include "te_graph/eval.hpp"

namespace {

using namespace te_graph;
using node::AudioNode;
using node::ProcessContext;
using te_audio::block::AudioBlock;
using te_audio::block::BlockPool;
using te_types::channels::ChannelLayout;
using topology::NodeRef;

// Each set bit stands for one channel. The two masks share no bit, so neither layout is a subset
// of the other.
constexpr auto mono = ChannelLayout::from_mask(0b100);
constexpr auto stereo = ChannelLayout::from_mask(0b11);

// Built on first use and shared by the probes and the evaluators, so blocks made inside a node and
// blocks made around it draw on one budget.
const BlockPool& apool() {
  static const BlockPool p(64u << 20);
  return p;
}

// What one process call was asked for; view_lengths has one entry per input, in input order.
struct Call {
  std::int64_t start;
  std::uint64_t frames;
  std::vector<std::size_t> view_lengths;
};

// A node answering what a test sets; a source writes its sample positions, an effect passes its
// first input's own span through, a mix sums its inputs' spans.
class Probe final : public AudioNode {
 public:
  // The output layout comes before the accepted one. The trailing counts default to zero, which
  // gives a node that neither widens its input span nor delays it.
  Probe(std::string kind, std::uint32_t inputs, ChannelLayout out, ChannelLayout in, std::uint64_t warmup = 0,
        std::uint64_t lookahead = 0, std::uint64_t latency = 0, std::uint64_t short_by = 0)
      : kind_(std::move(kind)), inputs_(inputs), out_(out), in_(in), warmup_(warmup), lookahead_(lookahead),
        latency_(latency), short_by_(short_by) {}

  // Mutable because process is const; tests keep their shared_ptr to the probe and read this after
  // evaluation.
  mutable std::vector<Call> calls;

  std::string debug() const override { return kind_; }
  te_types::id::NodeId id() const override { return te_types::id::NodeId::from_ulid({0, 1}); }
  std::string_view kind_name() const override { return kind_; }
  // Warm-up is the one setting written here, so probes that differ in look-ahead, latency or
  // layout write the same value.
  te_types::fingerprint::Fingerprinter& fingerprint(te_types::fingerprint::Fingerprinter& fp) const override {
    return fp.u64(warmup_);
  }
  std::uint32_t input_count() const override { return inputs_; }
  std::uint64_t latency() const override { return latency_; }
  std::uint64_t warmup() const override { return warmup_; }
  std::uint64_t lookahead() const override { return lookahead_; }
  ChannelLayout channels() const override { return out_; }
  ChannelLayout accepts() const override { return in_; }
  std::expected<AudioBlock, error::GraphError> process(const ProcessContext& ctx) const override {
    // Recorded before the block is acquired, so a call that then fails for lack of storage still
    // shows up in calls.
    Call c{ctx.start, ctx.frames, {}};
    for (const auto& v : ctx.inputs) c.view_lengths.push_back(v.frames);
    calls.push_back(c);
    const auto ch = static_cast<std::uint16_t>(out_.channel_count());
    // The min keeps the unsigned subtraction from wrapping when short_by_ exceeds the request.
    // With 64 frames and a short_by_ of 3 the block has 61.
    auto b = apool().acquire_silent(ch, ctx.frames - std::min(ctx.frames, short_by_));
    if (!b) return std::unexpected(error::GraphError(b.error()));
    for (std::size_t k = 0; k < b->frames(); ++k) {
      float v = 0;
      if (ctx.inputs.empty()) {
        // The sample value is its own position, so a test can read from the output which span was
        // used: a start of -164 yields -164, -163 and so on.
        v = static_cast<float>(ctx.start + static_cast<std::int64_t>(k));
      } else {
        // A view begins warmup frames ahead of the node's own span, so the offset skips them: with
        // a warm-up of 64, output frame 0 reads view frame 64. Plane 0 alone is read, and the sum
        // goes to each output channel.
        for (const auto& in : ctx.inputs) v += in.plane_ptr(0)[ctx.warmup + k];
      }
      for (std::size_t c2 = 0; c2 < ch; ++c2) b->plane_ptr(c2)[k] = v;
    }
    return std::move(*b).freeze(ctx.time);
  }

 private:
  std::string kind_;
  std::uint32_t inputs_;
  ChannelLayout out_, in_;
  std::uint64_t warmup_, lookahead_, latency_, short_by_;
};

// The three zeros are warm-up, look-ahead and latency, which leaves short_by as the last argument.
std::shared_ptr<Probe> source(ChannelLayout l = stereo, std::uint64_t short_by = 0) {
  return std::make_shared<Probe>("source", 0, l, l, 0, 0, 0, short_by);
}
std::shared_ptr<Probe> effect(ChannelLayout l = stereo, std::uint64_t warmup = 0, std::uint64_t lookahead = 0) {
  return std::make_shared<Probe>("effect", 1, l, l, warmup, lookahead);
}
std::shared_ptr<Probe> mix(std::uint32_t n, ChannelLayout l = stereo) { return std::make_shared<Probe>("mix", n, l, l); }

TEST(AudioBuilding, LayoutsAreCheckedOnAdd) {
  audio::AudioGraphBuilder b;
  const NodeRef m = *b.add(source(mono), {});
  auto bad = b.add(effect(stereo), {m});
  ASSERT_FALSE(bad);
  // The error names the position the refused node would have taken, the layout it accepts, then
  // the input and the layout that input delivers.
  EXPECT_EQ(bad.error(), error::GraphError(error::LayoutMismatch{topology::node_ref(1), stereo, m, mono}));
  EXPECT_EQ(b.size(), 1u);
  // Through a remap the same effect is accepted.
  auto remap = std::make_shared<const builtin::Remap>(
      builtin::Remap::make({0, 9}, te_audio::channels::ChannelMatrix(mono, stereo)));
  // The refused effect used up no position, so the remap becomes node 1 and the accepted effect
  // node 2. That is why the input count error below names node 3.
  const NodeRef r = *b.add(remap, {m});
  EXPECT_TRUE(b.add(effect(stereo), {r}));
  EXPECT_EQ(b.add(effect(stereo), {}).error(), error::GraphError(error::InputCount{topology::node_ref(3), 1, 0}));
}

TEST(AudioBuilding, DanglingBeforeLayoutInInputOrder) {
  audio::AudioGraphBuilder b;
  const NodeRef m = *b.add(source(mono), {});
  const NodeRef missing{7};
  // Both inputs are wrong, since one is absent and the other is mono where stereo is accepted. The
  // one listed first decides the error, so swapping them changes the answer.
  EXPECT_EQ(b.add(mix(2), {missing, m}).error(), error::GraphError(error::DanglingEdge{missing}));
  EXPECT_TRUE(b.add(mix(2), {m, missing}).error().is<error::LayoutMismatch>());
}

TEST(AudioBuilding, FinishOrdersPadsAndFingerprints) {
  auto build = [](std::uint64_t generation) {
    audio::AudioGraphBuilder b(generation);
    const NodeRef s1 = *b.add(source(), {});
    const NodeRef s2 = *b.add(source(), {});
    const NodeRef e = *b.add(effect(), {s1});
    const NodeRef m = *b.add(mix(2), {e, s2});
    return *std::move(b).finish(m);
  };
  const auto g = build(3);
  EXPECT_EQ(g.order, (std::vector<NodeRef>{{0}, {1}, {2}, {3}}));
  EXPECT_EQ(g.latency, (std::vector<std::uint64_t>{0, 0, 0, 0}));
  EXPECT_EQ(g.pads[3], (std::vector<std::uint64_t>{0, 0}));
  EXPECT_EQ(g.channels(g.output), stereo);
  // Each build makes fresh probes, so equal versions mean that no object address enters them; a
  // different generation is enough to change the version.
  EXPECT_EQ(g.version, build(3).version);
  EXPECT_NE(g.version, build(4).version);
  EXPECT_EQ(g.subtree, build(3).subtree);
  EXPECT_NE(g.subtree[0], g.subtree[2]);

  // An empty builder reports NoOutput, not a dangling edge to node 0.
  EXPECT_EQ(audio::AudioGraphBuilder().finish(NodeRef{0}).error(), error::GraphError(error::NoOutput{}));
  audio::AudioGraphBuilder one;
  (void)one.add(source(), {});
  EXPECT_EQ(std::move(one).finish(NodeRef{1}).error(), error::GraphError(error::DanglingEdge{NodeRef{1}}));
}

TEST(AudioBuilding, LatencyIsCompensated) {
  audio::AudioGraphBuilder b;
  const NodeRef s1 = *b.add(source(), {});
  // The last argument is a latency of 30 frames; warm-up and look-ahead stay zero.
  const NodeRef slow = *b.add(std::make_shared<Probe>("slow", 1, stereo, stereo, 0, 0, 30), {s1});
  const NodeRef s2 = *b.add(source(), {});
  const NodeRef m = *b.add(mix(2), {slow, s2});
  const auto g = *std::move(b).finish(m);
  EXPECT_EQ(g.latency[slow.value], 30u);
  // Each pad makes up the difference to the slowest input: slow arrives 30 late and gets 0, s2
  // arrives on time and gets 30.
  EXPECT_EQ(g.pads[m.value], (std::vector<std::uint64_t>{0, 30}));
  // The shift here equals the node's own latency plus the pad of each input: 30 + 0 for slow, then
  // 0 + 0 and 0 + 30 for the mix.
  EXPECT_EQ(eval::AudioReference::shift(g, slow), (std::vector<std::uint64_t>{30}));
  EXPECT_EQ(eval::AudioReference::shift(g, m), (std::vector<std::uint64_t>{0, 30}));
}

TEST(AudioEvaluation, WarmupWidensTheSourceSpan) {
  audio::AudioGraphBuilder b;
  auto src = source();
  auto fx = effect(stereo, 64, 0);
  const NodeRef s = *b.add(src, {});
  const NodeRef e = *b.add(fx, {s});
  const auto g = *std::move(b).finish(e);
  const eval::AudioReference ref{g, apool(), {48000}};
  auto out = ref.block(-100, 256);
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(out->frames(), 256u);
  ASSERT_EQ(src->calls.size(), 1u);
  // The warm-up is taken off the start and added to the length: -100 - 64 = -164, and 256 + 64 =
  // 320.
  EXPECT_EQ(src->calls[0].start, -164);  // a start before zero reaches the source as it is
  EXPECT_EQ(src->calls[0].frames, 320u);
  ASSERT_EQ(fx->calls.size(), 1u);
  EXPECT_EQ(fx->calls[0].view_lengths, (std::vector<std::size_t>{320}));
  // The effect passed its own span through: position -100 onwards.
  EXPECT_EQ(out->plane(0)->front(), -100.0f);
  // The last position of the block is -100 + 255 = 155; both channels carry the same values.
  EXPECT_EQ(out->plane(1)->back(), 155.0f);
  // The stamp is the requested start, not the earlier start the source was asked for.
  EXPECT_EQ(out->time(), (te_time::time::RationalTime{-100, te_time::rational::Rational::constant(48000, 1)}));
}

TEST(AudioEvaluation, SharedInputIsMadeOnceOverTheUnion) {
  audio::AudioGraphBuilder b;
  auto src = source();
  const NodeRef s = *b.add(src, {});
  const NodeRef early = *b.add(effect(stereo, 10, 0), {s});
  const NodeRef late = *b.add(effect(stereo, 0, 5), {s});
  const NodeRef m = *b.add(mix(2), {early, late});
  const auto g = *std::move(b).finish(m);
  auto out = eval::AudioReference{g, apool(), {48000}}.block(1000, 100);
  ASSERT_TRUE(out);
  // The early effect needs positions 990 to 1099 and the late one 1000 to 1104. One call covers
  // both, from 990 for 115 frames; two calls would mean the shared source was rendered per reader.
  ASSERT_EQ(src->calls.size(), 1u);
  EXPECT_EQ(src->calls[0].start, 990);
  EXPECT_EQ(src->calls[0].frames, 115u);
  // Each effect must see a view that starts at its own warm-up inside the shared block, so both
  // yield 1000 and the mix sums them to 2000.
  EXPECT_EQ(out->plane(0)->front(), 2000.0f);  // both inputs see position 1000
}

TEST(AudioEvaluation, EdgeCases) {
  {
    audio::AudioGraphBuilder b;
    auto fx = effect(stereo, 8, 4);
    const NodeRef s = *b.add(source(), {});
    const NodeRef e = *b.add(fx, {s});
    const auto g = *std::move(b).finish(e);
    auto out = eval::AudioReference{g, apool(), {48000}}.block(0, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->frames(), 0u);
    // An empty block still calls the effect, with its margins alone in view: 8 + 0 + 4 = 12
    // frames.
    EXPECT_EQ(fx->calls.at(0).view_lengths, (std::vector<std::size_t>{12}));
  }
  {
    // A source that hands back fewer frames than asked: the view would run past it.
    audio::AudioGraphBuilder b;
    const NodeRef s = *b.add(source(stereo, 3), {});
    const NodeRef e = *b.add(effect(), {s});
    const auto g = *std::move(b).finish(e);
    auto out = eval::AudioReference{g, apool(), {48000}}.block(0, 64);
    ASSERT_FALSE(out);
    ASSERT_TRUE(out.error().is<error::Audio>());
    // The length asked for comes first, then the length received: 64 - 3 = 61.
    EXPECT_EQ(out.error().get<error::Audio>()->error, te_audio::error::AudioError(te_audio::error::WrongLength{64, 61}));
  }
  {
    // Warm-up near 2^64 cannot be formed: refused, never wrapped.
    audio::AudioGraphBuilder b;
    const NodeRef s = *b.add(source(), {});
    // A warm-up of 2^64 - 1 plus 16 frames does not fit in 64 bits.
    const NodeRef e = *b.add(effect(stereo, std::numeric_limits<std::uint64_t>::max(), 0), {s});
    const auto g = *std::move(b).finish(e);
    auto out = eval::AudioReference{g, apool(), {48000}}.block(0, 16);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is<error::OutsideWindow>()) << out.error().debug();
    // Look-ahead large enough to form but past any block is the pool's ceiling.
    audio::AudioGraphBuilder b2;
    const NodeRef s2 = *b2.add(source(), {});
    const NodeRef e2 = *b2.add(effect(stereo, 0, std::uint64_t{1} << 40), {s2});
    const auto g2 = *std::move(b2).finish(e2);
    auto out2 = eval::AudioReference{g2, apool(), {48000}}.block(0, 16);
    ASSERT_FALSE(out2);
    EXPECT_TRUE(out2.error().is<error::Audio>()) << out2.error().debug();
  }
  {
    // Positions at the ends of i64.
    audio::AudioGraphBuilder b;
    const NodeRef s = *b.add(source(), {});
    const auto g = *std::move(b).finish(s);
    const eval::AudioReference at48{g, apool(), {48000}};
    // The start itself is a valid i64, but the 16 frames that follow would run past the largest
    // value.
    EXPECT_TRUE(at48.block(std::numeric_limits<std::int64_t>::max(), 16).error().is<error::OutsideWindow>());
    // A zero rate cannot stamp the block.
    const eval::AudioReference at0{g, apool(), {0}};
    EXPECT_TRUE(at0.block(0, 16).error().is<error::OutsideWindow>());
  }
}

}  // namespace
