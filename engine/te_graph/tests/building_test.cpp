/*
 * Exercises how a video graph is built, from adding nodes to the finished record. Adding refuses a
 * wrong input count or an edge to a node not yet present, and leaves the builder as it was.
 * Finishing consumes the builder and gives an error or a graph whose formats, reaches and
 * fingerprints are indexed by node position. A converter inserted on the way goes to the end of
 * the node list, so existing positions hold and the evaluation order alone places it between its
 * neighbours.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "support/graphs.hpp"
#include "te_graph/key.hpp"

using namespace te_graph;
using namespace te_graph::testing;
using format::FormatSet;
using window::TemporalWindow;

TEST(Builder, AddRefusals) {
  auto b = builder();
  auto s = add(b, kit::source("s"));
  auto r = b.add(kit::pass("p", 1), std::initializer_list<NodeRef>{});
  ASSERT_FALSE(r);
  // The error carries the position the node would have taken, then the inputs it declares and the
  // inputs it was given.
  EXPECT_EQ(r.error(), GraphError(error::InputCount{NodeRef{1}, 1, 0}));
  // Position 1 is where this very node would land, so a node cannot name itself. As edges reach
  // only nodes already added, add by itself cannot form a cycle.
  r = b.add(kit::pass("p", 2), {s, NodeRef{1}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), GraphError(error::DanglingEdge{NodeRef{1}}));
  EXPECT_EQ(b.nodes.size(), 1u);  // unchanged
  // The same input twice counts as two edges.
  auto twice = add(b, kit::pass("twice", 2), {s, s});
  auto g = finished(std::move(b), twice);
  EXPECT_EQ(g.inputs[twice.value], (std::vector<NodeRef>{s, s}));
}

TEST(Builder, FinishRefusals) {
  EXPECT_EQ(builder().finish(NodeRef{0}).error(), GraphError(error::NoOutput{}));
  auto b = builder();
  add(b, kit::source("s"));
  EXPECT_EQ(std::move(b).finish(NodeRef{1}).error(), GraphError(error::DanglingEdge{NodeRef{1}}));
  // A record filled by hand with a cycle.
  video::VideoGraphBuilder c = builder();
  // Writing the fields directly goes around the checks in add, which is how two nodes can come to
  // read each other.
  c.nodes = {kit::pass("a", 1), kit::pass("b", 1)};
  c.inputs = {{NodeRef{1}}, {NodeRef{0}}};
  EXPECT_EQ(std::move(c).finish(NodeRef{1}).error(), GraphError(error::Cycle{NodeRef{0}}));
}

TEST(Builder, NodeCeiling) {
  auto b = builder();
  const auto s = kit::source("s");
  // One node object may be added many times; each add takes a position of its own. The 65536th add
  // still succeeds.
  for (int i = 0; i < 65536; ++i) ASSERT_TRUE(b.add(s, std::initializer_list<NodeRef>{}));
  auto r = b.add(s, std::initializer_list<NodeRef>{});
  ASSERT_FALSE(r);
  // The count in the error includes the node being refused.
  EXPECT_EQ(r.error(), GraphError(error::TooManyNodes{65537, 65536}));
  EXPECT_EQ(r.error().display(), "graf ma 65537 węzłów, sufit to 65536");
  // A full graph that needs one conversion cannot take it.
  b.nodes[0] = kit::node([](kit::TestNode& n) {
    n.colour = ColourSpace{Primaries::Bt709, TransferFunction::Srgb, MatrixCoefficients::Identity, SignalRange::Limited};
  });
  EXPECT_EQ(std::move(b).finish(NodeRef{0}).error(), GraphError(error::TooManyNodes{65537, 65536}));
}

TEST(Topology, SmallestReadyPositionFirst) {
  using topology::InputLists;
  struct Case {
    InputLists inputs;
    std::vector<std::uint32_t> order;
  };
  // In the third case nodes 1 and 2 are both ready and node 0 waits for 2, which gives 1, 2, 0. In
  // the last, a doubled edge must neither stall its reader nor list it twice.
  const std::vector<Case> cases = {
      {{{}, {NodeRef{0}}, {NodeRef{1}}}, {0, 1, 2}},
      // Node 1 reads the later node 3 (an inserted converter): 3 comes as soon as it is ready.
      {{{}, {NodeRef{3}}, {NodeRef{1}}, {NodeRef{0}}}, {0, 3, 1, 2}},
      {{{NodeRef{2}}, {}, {}}, {1, 2, 0}},
      {{{}, {NodeRef{0}, NodeRef{0}}}, {0, 1}},
  };
  for (const auto& c : cases) {
    auto order = topology::topological_order(c.inputs);
    ASSERT_TRUE(order);
    std::vector<std::uint32_t> got;
    for (auto r : *order) got.push_back(r.value);
    EXPECT_EQ(got, c.order);
  }
  EXPECT_EQ(topology::topological_order(InputLists{{}, {NodeRef{5}}}).error(),
            GraphError(error::DanglingEdge{NodeRef{5}}));
  // Node 0 can be ordered, while 1 and 2 wait for each other; the error names the smallest
  // position that is stuck.
  EXPECT_EQ(topology::topological_order(InputLists{{}, {NodeRef{2}}, {NodeRef{1}}}).error(),
            GraphError(error::Cycle{NodeRef{1}}));
}

TEST(Builder, OrderWithAnInsertedColourNode) {
  auto b = builder();
  auto s = add(b, kit::node([](kit::TestNode& n) {
                 n.colour =
                     ColourSpace{Primaries::Bt709, TransferFunction::Srgb, MatrixCoefficients::Identity, SignalRange::Limited};
               }));
  auto p = add(b, kit::pass("p", 1), {s});
  auto q = add(b, kit::pass("q", 1), {p});
  auto g = finished(std::move(b), q);
  ASSERT_EQ(g.nodes.size(), 4u);
  EXPECT_EQ(g.nodes[3]->kind_name(), "colour");
  // The converter is stored at position 3 but runs straight after the source, because node 1 now
  // reads it instead of node 0.
  EXPECT_EQ(g.order, (std::vector<NodeRef>{NodeRef{0}, NodeRef{3}, NodeRef{1}, NodeRef{2}}));
  EXPECT_EQ(g.inputs[1], (std::vector<NodeRef>{NodeRef{3}}));
  EXPECT_EQ(g.output, q);
}

TEST(Builder, PlainGraphKeepsPositions) {
  auto b = builder();
  auto s = add(b, kit::source("s"));
  auto p = add(b, kit::pass("p", 1), {s});
  auto q = add(b, kit::pass("q", 2), {s, p});
  // Has to be set before finish consumes the builder, which carries it into the version.
  b.generation = 9;
  auto g = finished(std::move(b), q);
  EXPECT_EQ(g.order, (std::vector<NodeRef>{s, p, q}));
  EXPECT_EQ(g.output, q);
  EXPECT_EQ(g.version.generation, 9u);
  // The root is the output node's subtree fingerprint, so nodes the output does not read have no
  // part in it.
  EXPECT_EQ(g.version.root, g.subtree[q.value]);
  EXPECT_EQ(g.format, (std::vector<PixelFormat>(3, PixelFormat::Rgba32F)));
}

TEST(Builder, Reaches) {
  auto b = builder();
  auto s = add(b, kit::source("s"));
  auto r3 = add(b, kit::pass("r3", 1, nullptr, TemporalWindow::range(3, 0)), {s});
  // Reaches add up along the chain: 2 + 3 = 5 frames back and 1 + 0 = 1 ahead.
  auto r2 = add(b, kit::pass("r2", 1, nullptr, TemporalWindow::range(2, 1)), {r3});
  // Its reach back would be 0xFFFFFFFF + 5, which saturates, while the one frame ahead from r2
  // still comes through.
  auto huge = add(b, kit::pass("huge", 1, nullptr, TemporalWindow::range(0xFFFFFFFFu, 0)), {r2});
  auto whole = add(b, kit::pass("whole", 1, nullptr, TemporalWindow::whole_clip()), {s});
  // Of its two inputs one has a range and the other the whole clip, and the whole clip wins.
  auto above = add(b, kit::pass("above", 2), {huge, whole});
  auto g = finished(std::move(b), above);
  EXPECT_TRUE(g.reach[s.value].is_point());
  EXPECT_EQ(g.reach[r3.value], TemporalWindow::range(3, 0));
  EXPECT_EQ(g.reach[r2.value], TemporalWindow::range(5, 1));
  EXPECT_EQ(g.reach[huge.value], TemporalWindow::range(0xFFFFFFFFu, 1));
  EXPECT_TRUE(g.reach[whole.value].is_whole_clip());
  EXPECT_TRUE(g.reach[above.value].is_whole_clip());
}

TEST(Builder, Demands) {
  auto b = builder();
  const auto accepting = [](const char* name, FormatSet set) {
    return kit::node([&](kit::TestNode& n) {
      n.name = name;
      n.inputs = 1;
      n.accepted = set;
    });
  };
  auto s = add(b, kit::source("s"));
  auto lonely = add(b, kit::source("lonely"));
  auto a = add(b, accepting("a", FormatSet::of({PixelFormat::Rgba8, PixelFormat::Rgba32F})), {s});
  auto c = add(b, accepting("c", FormatSet::of({PixelFormat::Rgba32F, PixelFormat::Rgba16F})), {s});
  auto out = add(b, kit::pass("out", 2), {a, c});
  // The builder is not finished here, so its nodes and inputs can be handed to demands directly.
  auto order = *topology::topological_order(b.inputs);
  auto d = video::demands(b.nodes, b.inputs, order, out, FormatSet::of({PixelFormat::Rgba8}));
  // A node's demand is what its readers accept in common: {Rgba8, Rgba32F} and {Rgba32F, Rgba16F}
  // share Rgba32F.
  EXPECT_EQ(d[s.value], FormatSet::of({PixelFormat::Rgba32F}));
  // Nothing reads this node, so its demand stays the full set of twelve formats, 2^12 - 1 = 4095.
  EXPECT_EQ(d[lonely.value].bits, 4095);
  EXPECT_EQ(d[out.value], FormatSet::of({PixelFormat::Rgba8}));
  // With no format asked of the output, its demand is the full set as well.
  EXPECT_EQ(video::demands(b.nodes, b.inputs, order, out, std::nullopt)[out.value].bits, 4095);
}

namespace {
video::VideoGraph chain(double parameter, bool extra_first) {
  auto b = builder();
  // An unread source at position 0 moves the rest of the chain up by one without being part of
  // what q depends on.
  if (extra_first) add(b, kit::source("unrelated"));
  auto s = add(b, kit::source("s"));
  auto p = add(b, kit::node([&](kit::TestNode& n) {
                 n.name = "p";
                 n.inputs = 1;
                 n.parameter = parameter;
               }),
               {s});
  auto q = add(b, kit::pass("q", 1), {p});
  return finished(std::move(b), q);
}
}  // namespace

TEST(Builder, SubtreeFingerprints) {
  const auto a = chain(1, false), same = chain(1, true), changed = chain(2, false);
  EXPECT_EQ(a.version.root, same.version.root);  // positions do not matter
  EXPECT_EQ(a.subtree[0], same.subtree[1]);
  EXPECT_EQ(a.subtree[0], changed.subtree[0]);  // below the change
  // The changed parameter sits in node 1, so its fingerprint and that of node 2 above it both
  // move.
  EXPECT_NE(a.subtree[1], changed.subtree[1]);
  EXPECT_NE(a.subtree[2], changed.subtree[2]);
  // The generation is part of equality: the same root under another generation is another version.
  EXPECT_NE(a.version, (key::GraphVersion{a.version.generation + 1, a.version.root}));
  // Golden digests: cache keys must not change by accident.
  EXPECT_EQ(key::hex(a.subtree[0]), "c3d41785812b255d2b80b7e113e1c43630de30844e8b9c32bfd448b59209a7fe");
  // If this digest changes while the one for the source holds, the difference lies above the
  // source.
  EXPECT_EQ(key::hex(a.subtree[2]), "d4757cdec18cdd0343510dc64024333a888d6fd88339297a40819aaefda42af6");
  auto b = builder();
  auto s = add(b, kit::source("s"));
  auto fit = add(b,
                 std::make_shared<builtin::Fit>(builtin::Fit::make({1, 2}, 8, 4, 16, 16,
                                                                   te_image::resample::Resampler::CatmullRom)),
                 {s});
  // This graph brings the built-in Fit and Pad nodes into the pinned root.
  auto pad = add(b, std::make_shared<builtin::Pad>(builtin::Pad::make({1, 2}, 8, 4, 16, 16)), {fit});
  auto g = finished(std::move(b), pad);
  EXPECT_EQ(key::hex(g.version.root), "b6d15eefd5248c362a8f37842b92a5257139852d25d35f751197597eaff24fee");
}

TEST(Builder, RandomGraphsGiveAnErrorOrAValidGraph) {
  // A fixed seed gives the same graphs on each run. Each draw advances the one generator, so
  // adding or reordering a pick changes the graphs that follow.
  std::mt19937 rng(20);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int built = 0;
  for (int round = 0; round < 400; ++round) {
    auto b = builder();
    const int count = 1 + pick(24);
    for (int i = 0; i < count; ++i) {
      const int inputs = pick(4);
      auto n = kit::node([&](kit::TestNode& t) {
        t.name = "n" + std::to_string(i);
        // About one node in six declares an input more than it is given, which add must refuse.
        t.inputs = static_cast<std::uint32_t>(pick(6) == 0 ? inputs + 1 : inputs);
        t.accepted = FormatSet::from_bits(static_cast<std::uint16_t>(pick(3) == 0 ? rng() : 4095));
        if (pick(3) == 0) t.fixed = te_image::format::all_formats[static_cast<std::size_t>(pick(12))];
        if (pick(5) == 0) t.gain = 0.5f;
        if (pick(6) == 0) t.computes = te_fx::kernel::Linear{};
        if (pick(8) == 0)
          t.colour = ColourSpace{Primaries::Bt2020, TransferFunction::Pq, MatrixCoefficients::Bt2020Ncl,
                                 SignalRange::Limited};
      });
      std::vector<NodeRef> in;
      // Picks from 0 to i + 1, while at most i nodes are present, so some edges point at nothing
      // and must be refused as dangling.
      for (int k = 0; k < inputs; ++k) in.push_back(NodeRef{static_cast<std::uint32_t>(pick(i + 2))});
      const std::size_t before = b.nodes.size();
      auto r = b.add(n, in);
      if (!r) {
        EXPECT_TRUE(r.error().is<error::InputCount>() || r.error().is<error::DanglingEdge>()) << r.error().debug();
        EXPECT_EQ(b.nodes.size(), before);
      }
    }
    // If each add was refused, finish would answer NoOutput, which is not among the errors
    // accepted below.
    if (b.nodes.empty()) continue;
    // The extra 1 lets the output fall one past the last node, which finish must report as a
    // dangling edge.
    const auto out = NodeRef{static_cast<std::uint32_t>(pick(static_cast<int>(b.nodes.size()) + 1))};
    auto g = std::move(b).finish(out);
    if (!g) {
      const auto& e = g.error();
      EXPECT_TRUE(e.is<error::DanglingEdge>() || e.is<error::FormatRefused>()) << e.debug();
      continue;
    }
    ++built;
    // Counts the finished graph's nodes, inserted converters included, so the checks below cover
    // those too.
    const std::size_t n = g->nodes.size();
    ASSERT_EQ(g->order.size(), n);
    // Turns the order around, from node position to place in the order. With n entries in the
    // order and no -1 left over, each node occurs exactly once.
    std::vector<int> seen(n, -1);
    for (std::size_t i = 0; i < n; ++i) seen[g->order[i].value] = static_cast<int>(i);
    for (std::size_t v = 0; v < n; ++v) {
      ASSERT_GE(seen[v], 0);
      EXPECT_EQ(g->inputs[v].size(), g->nodes[v]->input_count());
      for (NodeRef p : g->inputs[v]) {
        // Each input must be evaluated before its reader.
        EXPECT_LT(seen[p.value], seen[v]);
        EXPECT_TRUE(g->nodes[v]->accepts().contains(g->format[p.value]));
      }
    }
    EXPECT_LT(g->output.value, n);
  }
  // Guards against a run where nearly all rounds end in an error and the checks above are hardly
  // reached.
  EXPECT_GT(built, 50);
}
