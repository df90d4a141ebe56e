/*
 * Checks the small value types of the graph library one by one, without evaluating a graph: error
 * texts, node references, pixel blocks, identities, a node's default answers, format sets and
 * temporal windows. Values are mostly built by hand and compared with exact results, while the
 * defaults test borrows a pass-through node from the kit. Error and diagnostic strings are
 * compared in full, so a change of wording in the library needs the same change here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/kit.hpp"
#include "te_graph/error.hpp"
#include "te_graph/format.hpp"
#include "te_graph/identity.hpp"
#include "te_graph/key.hpp"
#include "te_graph/node.hpp"
#include "te_graph/topology.hpp"
#include "te_graph/window.hpp"

using namespace te_graph;
using te_image::format::PixelFormat;
using topology::NodeRef;

TEST(GraphError, EveryTextWithItsFields) {
  using namespace error;
  // Mask 3 sets the two lowest channel bits and mask 4 the third; the LayoutMismatch row below
  // shows them printed as FL+FR and FC.
  const auto stereo = te_types::channels::ChannelLayout::from_mask(3);
  const auto mono = te_types::channels::ChannelLayout::from_mask(4);
  const auto id = te_types::id::NodeId::from_ulid({0, 1});
  struct Case {
    GraphError error;
    std::string text;
  };
  // The three OutsideWindow rows pin the sign of the offset: 0 and 2 are printed with a plus, -1
  // with its minus. The audio row takes its expected text from the wrapped error itself, so it
  // checks that the message passes through unchanged, while the image row spells the text out.
  const std::vector<Case> cases = {
      {DanglingEdge{NodeRef{0}}, "krawędź wskazuje na węzeł #0, którego nie ma"},
      {Cycle{NodeRef{3}}, "cykl w grafie, na nim węzeł #3"},
      {NoOutput{}, "graf bez węzła wyjściowego"},
      {InputCount{NodeRef{2}, 1, 0}, "węzeł #2 przyjmuje 1 wejść, a dostał 0"},
      {UnknownFormat{PixelFormat::Nv12}, "format piksela NV12 nieznany negocjacji"},
      {FormatRefused{NodeRef{1}, PixelFormat::Yuv420P, NodeRef{4}}, "węzeł #1 daje YUV420P, a węzeł #4 tego nie przyjmuje"},
      {OutsideWindow{NodeRef{5}, 0}, "węzeł #5 sięgnął po klatkę +0 poza zadeklarowanym oknem"},
      {OutsideWindow{NodeRef{5}, 2}, "węzeł #5 sięgnął po klatkę +2 poza zadeklarowanym oknem"},
      {OutsideWindow{NodeRef{5}, -1}, "węzeł #5 sięgnął po klatkę -1 poza zadeklarowanym oknem"},
      {NeedsWholeClip{NodeRef{6}},
       "węzeł #6 potrzebuje całego klipu — to zadanie dla planisty, nie dla ewaluatora wzorcowego"},
      {TooManyNodes{65537, 65536}, "graf ma 65537 węzłów, sufit to 65536"},
      {Abandoned{NodeRef{7}}, "praca porzucona na węźle #7"},
      {BudgetFull{-3}, "klatka -3 nie ruszyła — budżet pamięci instancji jest zajęty w całości"},
      {WorkerDied{12}, "wątek roboczy padł na pozycji 12 zakresu"},
      {LayoutMismatch{NodeRef{2}, stereo, NodeRef{1}, mono},
       "węzeł #2 pracuje w układzie FL+FR, a węzeł #1 daje FC — zejście między układami jest węzłem, nie regułą w "
       "mikserze"},
      {te_image::error::ImageError(te_image::error::NotOnCpu{}),
       "klatka nie ma pikseli w pamięci procesu, a zejście po nie jest decyzją węzła, nie skutkiem ubocznym odczytu"},
      {te_audio::error::AudioError(te_audio::error::OutOfMemory{}),
       te_audio::error::AudioError(te_audio::error::OutOfMemory{}).message()},
      {NodeFailed{id, "coś"}, "węzeł " + id.to_string() + ": coś"},
  };
  // EXPECT_EQ does not stop the loop, and the streamed index tells which rows of the table failed.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].error.display(), cases[i].text) << i;
  EXPECT_EQ(GraphError(OutsideWindow{NodeRef{3}, -1}).debug(), "OutsideWindow { node: NodeRef(3), offset: -1 }");
  // A wrapped image error is held as the Image alternative, so callers can ask for the kind
  // without parsing text.
  EXPECT_TRUE(GraphError(te_image::error::ImageError(te_image::error::NotOnCpu{})).is<Image>());
}

TEST(NodeRef, DisplayAndDiagnosticForms) {
  EXPECT_EQ(topology::to_string(NodeRef{0}), "#0");
  EXPECT_EQ(topology::to_string(NodeRef{3}), "#3");
  EXPECT_EQ(topology::debug(NodeRef{3}), "NodeRef(3)");
}

TEST(Block, PremultiplyAndUnpremultiply) {
  std::vector<float> r = {0.25f, 0.5f, 1.0f, 9.0f}, g = {0.25f, 0.5f, 0.3f, 9.0f}, b = {0.25f, 0.5f, 0.7f, 9.0f};
  std::vector<float> a = {0.5f, 0.0f, 0.8f};  // shorter: the fourth pixel stays as it is
  // The block works on the caller's vectors, which is why the results are read back from r, g, b
  // and a.
  node::Block block{r, g, b, a};
  // Colour is divided by alpha: 0.25 / 0.5 = 0.5 for the first pixel. An alpha of 0 gives colour 0
  // instead of a division by zero.
  block.unpremultiply();
  EXPECT_FLOAT_EQ(r[0], 0.5f);
  EXPECT_EQ(r[1], 0.0f);
  EXPECT_EQ(g[1], 0.0f);
  EXPECT_EQ(r[3], 9.0f);
  EXPECT_EQ(a, (std::vector<float>{0.5f, 0.0f, 0.8f}));
  // The way back multiplies: 0.5 * 0.5 = 0.25. Red of the third pixel went to 1.0 / 0.8 = 1.25 and
  // returns to 1.0, so values above 1 must not be clipped in between; the tolerance covers float
  // rounding. Colour lost at alpha 0 does not come back.
  block.premultiply();
  EXPECT_FLOAT_EQ(r[0], 0.25f);
  EXPECT_NEAR(r[2], 1.0f, 1e-6f);
  EXPECT_NEAR(b[2], 0.7f, 1e-6f);
  EXPECT_EQ(a, (std::vector<float>{0.5f, 0.0f, 0.8f}));
  // Negative and NaN alpha give colour 0 too.
  std::vector<float> r2 = {1.0f, 1.0f}, a2 = {-1.0f, std::numeric_limits<float>::quiet_NaN()};
  // One vector stands for all three channels; that works here because the expected result is 0
  // whichever channel is written last.
  node::Block odd{r2, r2, r2, a2};
  odd.unpremultiply();
  EXPECT_EQ(r2, (std::vector<float>{0.0f, 0.0f}));
}

TEST(NodeIdentity, ChainsAreStableAndOrdered) {
  const auto obj = te_types::id::Ulid{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
  const auto a = identity::NodeIdentity::make().object(obj).role("composite").finish();
  const auto b = identity::NodeIdentity::make().object(obj).role("composite").finish();
  // The same two parts in the other order must give another identity.
  const auto c = identity::NodeIdentity::make().role("composite").object(obj).finish();
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // The first 16 bytes of the digest, big-endian.
  te_types::fingerprint::Fingerprinter fp("te.node-id.v1");
  // Feeds by hand what the chain is expected to feed: the high half of the object id, the low
  // half, then the role as a tag. Any change to this order or to the domain string changes the
  // node ids.
  fp.u64(obj.high).u64(obj.low).tag("composite");
  EXPECT_EQ(a, identity::node_id_of(fp.finish()));
  // This is the second finish on the same fingerprinter, so the comparison below also relies on
  // the first one leaving its state intact.
  const auto digest = fp.finish();
  std::uint64_t high = 0;
  // Each step moves the earlier bytes up by eight bits, so byte 0 ends in the top bits: bytes 01,
  // 23 and so on give 0x0123...
  for (int i = 0; i < 8; ++i) high = (high << 8) | digest.bytes[i];
  EXPECT_EQ(a.ulid().high, high);
}

TEST(NodeDefaults, WindowComputeSpaceAndOptionalAnswers) {
  const auto n = kit::pass("p", 1);
  // TestNode overrides the window, compute space, colour, alpha and point methods, so those
  // answers come from its field defaults; fused_stages and needs_input are answered by VideoNode
  // itself.
  const node::VideoNode& base = *n;
  EXPECT_TRUE(base.temporal_window().is_point());
  EXPECT_TRUE(std::holds_alternative<te_fx::kernel::Working>(base.computes_in()));
  EXPECT_FALSE(base.output_colour());
  EXPECT_FALSE(base.alpha());
  EXPECT_FALSE(base.fused_stages());
  EXPECT_EQ(base.point(te_time::time::RationalTime{}), nullptr);
  EXPECT_TRUE(base.needs_input(0, {}, {}));
  const te_image::colour::WorkingSpace w{te_image::colour::Primaries::Bt2020, te_image::colour::TransferFunction::Pq};
  // Working yields the given space unchanged, Linear keeps its primaries and replaces only the
  // transfer function, and Exact ignores the given space.
  EXPECT_EQ(node::resolve(te_fx::kernel::Working{}, w), w);
  EXPECT_EQ(node::resolve(te_fx::kernel::Linear{}, w),
            (te_image::colour::WorkingSpace{w.primaries, te_image::colour::TransferFunction::Linear}));
  const te_image::colour::WorkingSpace e{te_image::colour::Primaries::AcesAp0, te_image::colour::TransferFunction::Linear};
  EXPECT_EQ(node::resolve(te_fx::kernel::Exact{e}, w), e);
}

TEST(FormatSet, WidestAndMembership) {
  using format::FormatSet;
  using P = PixelFormat;
  // An empty set has no widest format, so callers must handle the missing value.
  EXPECT_FALSE(FormatSet::empty().widest());
  struct Case {
    FormatSet set;
    P widest;
  };
  // The ranking does not follow chroma resolution alone: Yuv420P wins over Yuv422P, yet Yuv444P
  // wins over it too. P010 comes before Rgba8, and Grey8 before Yuv444P.
  const std::vector<Case> cases = {
      {FormatSet::full(), P::Rgba32F},
      {FormatSet::of({P::Yuv420P, P::Yuv422P}), P::Yuv420P},
      {FormatSet::of({P::Rgba16, P::Rgba16F, P::Grey16}), P::Rgba16},
      {FormatSet::of({P::Grey8, P::Yuv444P, P::Nv12}), P::Grey8},
      {FormatSet::of({P::Nv12, P::Yuv420P}), P::Nv12},
      {FormatSet::of({P::P010, P::Rgba8}), P::P010},
      {FormatSet::of({P::Grey32F, P::Rgba32F}), P::Rgba32F},
      {FormatSet::of({P::Yuv444P, P::Yuv422P}), P::Yuv444P},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].set.widest(), cases[i].widest) << i;
  // 4095 is the twelve lowest bits set; from_bits has to drop anything above them, so 0xFFFF also
  // becomes 4095.
  EXPECT_EQ(FormatSet::full().bits, 4095);
  EXPECT_TRUE(FormatSet::of({P::Nv12}).contains(P::Nv12));
  EXPECT_FALSE(FormatSet::of({P::Nv12}).contains(P::P010));
  EXPECT_EQ(FormatSet::from_bits(0xFFFF).bits, 4095);
}

TEST(Window, CombiningReaches) {
  using window::TemporalWindow;
  const auto r = [](std::uint32_t b, std::uint32_t a) { return TemporalWindow::range(b, a); };
  // Stacked windows add up on each side: 2 + 3 = 5 frames back and 1 + 0 = 1 ahead.
  EXPECT_EQ(window::stacked(r(2, 1), r(3, 0)), r(5, 1));
  EXPECT_EQ(window::stacked(r(2, 1), TemporalWindow::point()), r(2, 1));
  EXPECT_EQ(window::stacked(TemporalWindow::point(), r(3, 0)), r(3, 0));
  // The sums saturate. Wrapping would turn 0xFFFFFFFF + 1 into 0 and shrink the largest reach to
  // none.
  EXPECT_EQ(window::stacked(r(0xFFFFFFFFu, 1), r(1, 0xFFFFFFFFu)), r(0xFFFFFFFFu, 0xFFFFFFFFu));
  EXPECT_TRUE(window::stacked(TemporalWindow::whole_clip(), r(1, 1)).is_whole_clip());
  // Here the larger reach wins on each side separately: max(2, 1) = 2 back and max(0, 4) = 4
  // ahead, a window that neither argument had.
  EXPECT_EQ(window::widest_of(r(2, 0), r(1, 4)), r(2, 4));
  EXPECT_EQ(window::widest_of(TemporalWindow::point(), r(1, 4)), r(1, 4));
  EXPECT_TRUE(window::widest_of(TemporalWindow::whole_clip(), r(1, 4)).is_whole_clip());
  EXPECT_EQ(window::debug(r(2, 1)), "Range { back: 2, ahead: 1 }");
}
