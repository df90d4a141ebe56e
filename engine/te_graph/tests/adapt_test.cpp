/*
 * Checks that a video kernel and an audio processor, once wrapped as graph nodes, answer and
 * compute as the wrapped object does. The kernel is a double shared between test and node, so its
 * flags and counter stay reachable while a finished graph evaluates it. The pan is copied before
 * the original moves into its node, and the two are compared sample by sample and by fingerprint.
 */
#include <gtest/gtest.h>

#include "support/graphs.hpp"
#include "te_audio/pan.hpp"
#include "te_graph/adapt.hpp"

using namespace te_graph;
using namespace te_graph::testing;
using format::FormatSet;
using te_image::frame::Frame;
using te_time::time::RationalTime;

namespace {

const te_image::pool::FramePool pool(16 * te_image::pool::MiB);

// Halves colour, or fails with an image error when asked to.
class HalfKernel final : public te_fx::kernel::VideoKernel {
 public:
  // Read on each render, so a test can flip it after the kernel is already inside a finished
  // graph.
  bool refuse = false;
  bool linear = false;
  std::string debug() const override { return "HalfKernel"; }
  te_types::id::NodeId id() const override { return te_types::id::NodeId::from_ulid({3, 4}); }
  std::string_view kind_name() const override { return "test.half"; }
  void fingerprint(te_types::fingerprint::Fingerprinter& fp) const override { fp.tag("test.half").u64(1); }
  std::uint32_t input_count() const override { return 1; }
  te_fx::kernel::Formats accepts() const override { return FormatSet::of({PixelFormat::Rgba32F}).bits; }
  PixelFormat produces(std::span<const PixelFormat> in, te_fx::kernel::Formats demand) const override {
    return te_fx::kernel::float_produces(in, demand);
  }
  te_fx::kernel::ComputeSpace computes_in() const override {
    if (linear) return te_fx::kernel::Linear{};
    return te_fx::kernel::Working{};
  }
  // Hands back the first input unchanged and notes the input count in seen. The refusal comes
  // first, so a refused call leaves seen as it was.
  std::expected<Frame, te_image::error::ImageError> render(const te_fx::kernel::Request& r) const override {
    if (refuse) return std::unexpected(te_image::error::ImageError(te_image::error::InvalidParameter{"x"}));
    seen = r.inputs.size();
    return r.inputs[0];
  }
  std::shared_ptr<const te_fx::kernel::Stage> point(RationalTime) const override {
    return std::make_shared<const te_fx::kernel::Stage>([](te_fx::kernel::Block& b) {
      for (std::size_t i = 0; i < b.size(); ++i) b.r[i] *= 0.5f;
    });
  }
  // Mutable because render is const.
  mutable std::size_t seen = 0;
};

}  // namespace

TEST(KernelNode, AnswersAndErrors) {
  auto k = std::make_shared<HalfKernel>();
  auto n = adapt::from_kernel(k);
  EXPECT_TRUE(n->temporal_window().is_point());
  EXPECT_EQ(n->residency(), residency::Residency::Cpu);
  EXPECT_FALSE(n->output_colour());
  EXPECT_FALSE(n->fused_stages());
  EXPECT_EQ(n->accepts(), FormatSet::of({PixelFormat::Rgba32F}));
  EXPECT_EQ(*n->produces(std::vector{PixelFormat::Rgba16F}, FormatSet::full()), PixelFormat::Rgba16F);
  EXPECT_TRUE(std::holds_alternative<te_fx::kernel::Working>(n->computes_in()));
  // A second kernel, so k keeps its working space for the graph below.
  auto lin = std::make_shared<HalfKernel>();
  lin->linear = true;
  EXPECT_TRUE(std::holds_alternative<te_fx::kernel::Linear>(adapt::from_kernel(lin)->computes_in()));
  EXPECT_EQ(n->id(), k->id());
  EXPECT_NE(n->point({}), nullptr);
  // Alone in a graph (a single per-pixel node is not fused), evaluated through its render.
  auto b = builder();
  auto s = add(b, kit::source("s"));
  auto kn = add(b, n, {s});
  auto g = finished(std::move(b), kn);
  auto f = eval::Reference{g, pool, 1, fps25}.frame(0);
  ASSERT_TRUE(f) << f.error().display();
  EXPECT_EQ(k->seen, 1u);
  // The graph's node holds this same kernel, so the flag takes effect without building the graph
  // again.
  k->refuse = true;
  auto e = eval::Reference{g, pool, 1, fps25}.frame(0);
  ASSERT_FALSE(e);
  // The kernel's image error arrives wrapped in a GraphError with its parameter intact.
  EXPECT_EQ(e.error(), GraphError(te_image::error::ImageError(te_image::error::InvalidParameter{"x"})));
}

TEST(ProcessorNode, PanThroughTheNodeInterface) {
  using te_types::channels::ChannelLayout;
  const auto stereo = ChannelLayout::from_mask(0b11);
  auto pan = te_audio::pan::Pan::make(te_types::id::NodeId::from_ulid({7, 8}), 1, stereo,
                                      te_time::sample_rate::SampleRate{48000}, te_types::anim::Animated<double>::fixed(0.5));
  ASSERT_TRUE(pan);
  // The copy has to come before the move below, which leaves *pan unusable as a reference.
  const auto direct = *pan;
  auto n = adapt::from_processor(std::move(*pan));
  EXPECT_EQ(n->kind_name(), "talvo.audio.pan");
  EXPECT_EQ(n->channels(), stereo);
  EXPECT_EQ(n->accepts(), stereo);
  EXPECT_EQ(n->input_count(), 1u);
  const te_audio::block::BlockPool blocks(1 << 20);
  auto in = *blocks.acquire(2, 64);
  for (std::size_t k = 0; k < 64; ++k) {
    in.plane_ptr(0)[k] = 0.5f;
    in.plane_ptr(1)[k] = -0.25f;
  }
  const auto block = std::move(in).freeze({});
  const std::vector<te_audio::block::BlockView> views = {block.view()};
  // Names the same sample as the start position passed below: 100 at 48000 per second.
  const RationalTime t{100, te_time::rational::Rational::constant(48000, 1)};
  auto out = n->process(node::ProcessContext{views, blocks, 100, 64, t, 0, 0, stereo});
  ASSERT_TRUE(out);
  auto expected = direct.process(te_audio::effect::ProcessSpan{views[0], blocks, 100, 64, t, 0, 0});
  ASSERT_TRUE(expected);
  for (std::size_t c = 0; c < 2; ++c) {
    auto a = *out->plane(c);
    auto b = *expected->plane(c);
    // Asserted rather than expected, because the loop below indexes both planes by the first one's
    // size.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) EXPECT_EQ(a[k], b[k]);
  }
  // Both hashers start from the same tag, so equal digests show that the wrapper adds nothing of
  // its own to the processor's fingerprint.
  te_types::fingerprint::Fingerprinter f1("t"), f2("t");
  n->fingerprint(f1);
  direct.fingerprint(f2);
  EXPECT_EQ(f1.finish(), f2.finish());
}
