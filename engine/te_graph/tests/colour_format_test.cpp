/*
 * Builds small graphs, finishes them and inspects the rewritten result: which colour and format
 * converters were inserted, which per-pixel nodes were fused and where nodes were placed. A test
 * adds nodes to a builder, keeps the returned references, moves the builder into finishing and
 * then reads the graph's parallel lists of nodes, inputs and formats by node index. Inserted nodes
 * are found by kind, because they have no reference from the builder. Fusing removes nodes, so the
 * fusing tests look results up again instead of relying on the old references of absorbed nodes.
 * Placement is also tested alone, on plain lists.
 */
#include <gtest/gtest.h>

#include "support/graphs.hpp"
#include "te_graph/log.hpp"
#include "te_graph/residency.hpp"

using namespace te_graph;
using namespace te_graph::testing;
using format::FormatSet;

namespace {

// With no format given, fixed stays empty and the test node is not tied to one. Name and kind are
// set alike so that searches by kind find it.
std::shared_ptr<const kit::TestNode> coloured(const char* name, ColourSpace c, std::optional<PixelFormat> f = {}) {
  return kit::node([&](kit::TestNode& n) {
    n.name = n.kind = name;
    n.colour = c;
    n.fixed = f;
  });
}

// The defaults ask for nothing special: every format is accepted and the node computes in the
// working space. A test then narrows just the one property it is about.
std::shared_ptr<const kit::TestNode> consumer(const char* name, FormatSet accepts = FormatSet::full(),
                                              node::ComputeSpace space = te_fx::kernel::Working{}) {
  return kit::node([&](kit::TestNode& n) {
    n.name = n.kind = name;
    n.inputs = 1;
    n.accepted = accepts;
    n.computes = space;
  });
}

const builtin::Colour& colour_at(const video::VideoGraph& g, std::uint32_t i) {
  // The cast to a reference throws if the node is of another type, so a wrong index fails the test
  // instead of reading a wrong object.
  return dynamic_cast<const builtin::Colour&>(*g.nodes[i]);
}

}  // namespace

TEST(SourceColour, WhenAColourNodeIsNeeded) {
  using M = MatrixCoefficients;
  using R = SignalRange;
  struct Case {
    ColourSpace source;
    bool needed;
    ColourSpace from;  // when needed
  };
  // The RGB form of the working space is the target expected of each inserted colour node.
  const ColourSpace working_rgb = srgb.as_colour_space();
  const std::vector<Case> cases = {
      // YUV in the working transfer and primaries: the format converter decodes it.
      {{Primaries::Bt709, TransferFunction::Srgb, M::Bt709, R::Limited}, false, {}},
      {{Primaries::Bt709, TransferFunction::Srgb, M::Identity, R::Full}, false, {}},
      // Limited-range RGB in the working space only needs its range expanded.
      {{Primaries::Bt709, TransferFunction::Srgb, M::Identity, R::Limited},
       true,
       {Primaries::Bt709, TransferFunction::Srgb, M::Identity, R::Limited}},
      // YUV in another transfer: converted from its RGB form.
      {{Primaries::Bt709, TransferFunction::Bt1886, M::Bt709, R::Limited},
       true,
       {Primaries::Bt709, TransferFunction::Bt1886, M::Identity, R::Full}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto b = builder();
    auto s = add(b, coloured("s", cases[i].source));
    auto c = add(b, consumer("c"), {s});
    auto g = finished(std::move(b), c);
    auto colours = of_kind(g, "colour");
    ASSERT_EQ(colours.size(), cases[i].needed ? 1u : 0u) << i;
    if (!cases[i].needed) continue;
    const auto& node = colour_at(g, colours[0]);
    // In the last case the source is limited-range YUV, yet the node converts from full-range RGB:
    // matrix and range are undone by the format conversion before it. Limited-range RGB has no
    // matrix to undo, so there the colour node keeps the limited range as its starting point.
    EXPECT_EQ(node.from(), cases[i].from) << i;
    EXPECT_EQ(node.to(), working_rgb);
    // The new node sits between the two: it reads s, and c now reads it instead of s.
    EXPECT_EQ(g.inputs[colours[0]], (std::vector<NodeRef>{s}));
    EXPECT_EQ(g.inputs[c.value], (std::vector<NodeRef>{NodeRef{colours[0]}}));
    // This id holds the source node's id and the role alone, unlike Colour::between, which also
    // adds the target primaries and transfer.
    EXPECT_EQ(node.id(), identity::NodeIdentity::make().object(g.nodes[s.value]->id()).role("colour").finish());
  }
}

TEST(SourceColour, GoesAfterTheNodesThatPassTheSourceOn) {
  // The source differs from the working space in transfer, matrix and range, so it needs both a
  // decode to RGB and a colour conversion.
  const ColourSpace camera{Primaries::Bt709, TransferFunction::Bt1886, MatrixCoefficients::Bt709, SignalRange::Limited};
  auto b = builder();
  auto s = add(b, coloured("s", camera, PixelFormat::Yuv420P));
  // A fit-like node that passes the source's colour on.
  auto fit = add(b, kit::node([&](kit::TestNode& n) {
                   n.name = "fit";
                   n.inputs = 1;
                   n.colour = camera;
                 }),
                 {s});
  // Accepting float RGB alone forces a conversion out of Yuv420P. The finished order is s, fit,
  // convert, colour, c, so the fit still works on the source's own format.
  auto c = add(b, consumer("c", FormatSet::of({PixelFormat::Rgba32F})), {fit});
  auto g = finished(std::move(b), c);
  auto colours = of_kind(g, "colour");
  ASSERT_EQ(colours.size(), 1u);
  // YUV out of the fit is decoded before the colour node, with the source's own encoding.
  auto converts = of_kind(g, "convert");
  ASSERT_EQ(converts.size(), 1u);
  EXPECT_EQ(g.inputs[colours[0]], (std::vector<NodeRef>{NodeRef{converts[0]}}));
  EXPECT_EQ(g.inputs[converts[0]], (std::vector<NodeRef>{fit}));
  EXPECT_EQ(g.inputs[c.value], (std::vector<NodeRef>{NodeRef{colours[0]}}));
  const auto& conv = dynamic_cast<const builtin::Convert&>(*g.nodes[converts[0]]);
  // The converter must know the camera's matrix and range to decode YUV correctly. Given the
  // working space instead, it would produce wrong colours.
  EXPECT_EQ(conv.colour(), camera);
  EXPECT_EQ(conv.to(), PixelFormat::Rgba32F);
}

TEST(DeliveryColour, AddedOnlyWhenTheSpaceDiffers) {
  for (auto [delivery, added] : std::vector<std::pair<ColourSpace, bool>>{
           {srgb.as_colour_space(), false},
           {{Primaries::Bt709, TransferFunction::Bt1886, MatrixCoefficients::Bt709, SignalRange::Limited}, true}}) {
    auto b = builder();
    b.delivery = delivery;
    auto s = add(b, kit::source("s"));
    auto g = finished(std::move(b), s);
    ASSERT_EQ(of_kind(g, "colour").size(), added ? 1u : 0u);
    if (!added) continue;
    // The conversion goes after the last node and becomes the new output of the graph.
    EXPECT_EQ(g.output.value, of_kind(g, "colour")[0]);
    const auto& c = colour_at(g, g.output.value);
    // The node changes primaries and transfer but stays in full-range RGB. The matrix and limited
    // range of the delivery remain recorded in g.delivery.
    EXPECT_EQ(c.to(), (ColourSpace{Primaries::Bt709, TransferFunction::Bt1886, MatrixCoefficients::Identity,
                                   SignalRange::Full}));
    EXPECT_EQ(g.delivery, delivery);
  }
}

TEST(WorkingSpaces, ConvertersAreShared) {
  // This space is linear like the one behind kernel::Linear but has other primaries, so sharing by
  // transfer alone would wrongly merge the two converters.
  const te_image::colour::WorkingSpace lut_space{Primaries::AcesAp0, TransferFunction::Linear};
  auto b = builder();
  auto s = add(b, kit::source("s"));
  auto l1 = add(b, consumer("l1", FormatSet::full(), te_fx::kernel::Linear{}), {s});
  auto l2 = add(b, consumer("l2", FormatSet::full(), te_fx::kernel::Linear{}), {s});
  auto lut = add(b, consumer("lut", FormatSet::full(), te_fx::kernel::Exact{lut_space}), {s});
  auto out = add(b, kit::pass("out", 3), {l1, l2, lut});
  auto g = finished(std::move(b), out);
  std::size_t below_source = 0;
  // The comparison adds 0 or 1, which counts the colour nodes that read s directly. Three
  // consumers need two of them, as l1 and l2 share one.
  for (auto c : of_kind(g, "colour")) below_source += g.inputs[c] == std::vector<NodeRef>{s};
  EXPECT_EQ(below_source, 2u);
  EXPECT_EQ(g.inputs[l1.value], g.inputs[l2.value]);
  EXPECT_NE(g.inputs[l1.value], g.inputs[lut.value]);
  const auto& linear = colour_at(g, g.inputs[l1.value][0].value);
  EXPECT_EQ(linear.to().transfer, TransferFunction::Linear);
  EXPECT_EQ(linear.to().primaries, Primaries::Bt709);
  EXPECT_EQ(colour_at(g, g.inputs[lut.value][0].value).to().primaries, Primaries::AcesAp0);
  // Linear outputs go back to the working space before the plain consumer.
  for (NodeRef in : g.inputs[out.value]) EXPECT_EQ(g.nodes[in.value]->kind_name(), "colour");
}

TEST(WorkingSpaces, OutputBroughtBackToTheWorkingSpace) {
  auto b = builder();
  auto s = add(b, kit::source("s"));
  auto to_linear = add(b, kit::node([](kit::TestNode& n) {
                         n.name = "to-linear";
                         n.inputs = 1;
                         // The node declares that its output is in another space than the working
                         // one. Nothing follows it, so the way back has to be added at the output
                         // itself.
                         n.converts = te_image::colour::WorkingSpace{Primaries::Bt709, TransferFunction::Linear};
                       }),
                       {s});
  auto g = finished(std::move(b), to_linear);
  EXPECT_EQ(g.nodes[g.output.value]->kind_name(), "colour");
  EXPECT_EQ(g.inputs[g.output.value], (std::vector<NodeRef>{to_linear}));
}

TEST(Fusing, ChainsOfPerPixelNodes) {
  auto b = builder();
  auto s = add(b, kit::source("s"));
  auto g1 = add(b, kit::gain("g1", 0.5f), {s});
  auto g2 = add(b, kit::gain("g2", 2.0f), {g1});
  auto g3 = add(b, kit::gain("g3", 0.25f), {g2});
  auto out = add(b, kit::pass("out", 1), {g3});
  auto g = finished(std::move(b), out);
  auto fused = of_kind(g, "point.fused");
  ASSERT_EQ(fused.size(), 1u);
  // Five nodes become three: the source, the fused node and out. The references g1 to g3 no longer
  // name those nodes in the finished graph, so the lookups below go through the kind and the
  // output.
  ASSERT_EQ(g.nodes.size(), 3u);
  const auto stages = *g.nodes[fused[0]]->fused_stages();
  ASSERT_EQ(stages.size(), 3u);
  // Stages keep the order in which the pixels passed through them, from g1 to g3.
  EXPECT_EQ(stages[0]->kind_name(), "g1");
  EXPECT_EQ(stages[2]->kind_name(), "g3");
  EXPECT_EQ(g.inputs[fused[0]], (std::vector<NodeRef>{NodeRef{0}}));
  EXPECT_EQ(g.inputs[g.output.value], (std::vector<NodeRef>{NodeRef{fused[0]}}));
  // The fused id is the role followed by the stage ids in order, so changing, adding or reordering
  // a stage gives another id.
  auto id = identity::NodeIdentity::make().role("point.fused");
  for (const auto& st : stages) id = std::move(id).object(st->id());
  EXPECT_EQ(g.nodes[fused[0]]->id(), std::move(id).finish());
}

TEST(Fusing, ABranchEndsTheChain) {
  auto b = builder();
  auto s = add(b, kit::source("s"));
  auto g1 = add(b, kit::gain("g1", 0.5f), {s});
  auto g2 = add(b, kit::gain("g2", 2.0f), {g1});
  auto g3 = add(b, kit::gain("g3", 0.25f), {g2});
  // Here g2 gets a second reader, so its result must exist as a frame of its own. Fusing g3 into
  // the chain would leave side with nothing to read.
  auto side = add(b, kit::pass("side", 1), {g2});
  auto out = add(b, kit::pass("out", 2), {g3, side});
  auto g = finished(std::move(b), out);
  auto fused = of_kind(g, "point.fused");
  ASSERT_EQ(fused.size(), 1u);
  EXPECT_EQ(g.nodes[fused[0]]->fused_stages()->size(), 2u);
  EXPECT_EQ(of_kind(g, "g3").size(), 1u);  // alone, never fused
  // The node g1 is now a stage inside the fused node and no longer stands in the graph by itself.
  EXPECT_EQ(of_kind(g, "g1").size(), 0u);
  // A single per-pixel node stays as it is.
  auto c = builder();
  auto cs = add(c, kit::source("s"));
  auto one = add(c, kit::gain("g", 0.5f), {cs});
  auto single = finished(std::move(c), one);
  EXPECT_EQ(of_kind(single, "point.fused").size(), 0u);
}

TEST(Formats, ConvertersWhereAFormatIsRefused) {
  auto b = builder();
  auto s = add(b, kit::node([](kit::TestNode& n) {
                 n.name = "s";
                 n.fixed = PixelFormat::Yuv420P;
               }));
  auto a = add(b, consumer("a", FormatSet::of({PixelFormat::Rgba8, PixelFormat::Rgba16F})), {s});
  // The two consumers overlap in Rgba16F alone. Choosing Rgba8 for a would suit it but would call
  // for a second converter for c.
  auto c = add(b, consumer("c", FormatSet::of({PixelFormat::Rgba16F})), {s});
  auto out = add(b, kit::pass("out", 2), {a, c});
  auto g = finished(std::move(b), out);
  auto converts = of_kind(g, "convert");
  ASSERT_EQ(converts.size(), 1u);  // one converter for both consumers
  EXPECT_EQ(g.format[converts[0]], PixelFormat::Rgba16F);
  EXPECT_EQ(g.inputs[a.value], g.inputs[c.value]);
  // The consumer's own output follows the format it was given.
  EXPECT_EQ(g.format[a.value], PixelFormat::Rgba16F);
  // Two converters of one producer with targets of equal depth share an id.
  const te_types::id::Ulid obj{5, 6};
  // Rgba8 and Yuv420P both store 8 bits per component. The id therefore reflects the depth and not
  // the layout of the planes.
  EXPECT_EQ(builtin::Convert::make(obj, PixelFormat::Rgba8, srgb.as_colour_space(), te_image::format::ChromaSiting::Left).id(),
            builtin::Convert::make(obj, PixelFormat::Yuv420P, srgb.as_colour_space(), te_image::format::ChromaSiting::Left).id());
  // Nothing accepted: refused.
  auto r = builder();
  auto rs = add(r, kit::source("s"));
  auto rc = add(r, consumer("c", FormatSet::empty()), {rs});
  // The error names the producer, the format it offers and the consumer that refuses it. It comes
  // from finish, before anything is rendered.
  EXPECT_EQ(std::move(r).finish(rc).error(),
            GraphError(error::FormatRefused{rs, PixelFormat::Rgba32F, rc}));
}

TEST(Placement, WithoutAGraphicsProcessor) {
  using residency::Residency;
  // The last argument of place() is false, meaning no graphics processor. Even the node that asks
  // for one is then put on the CPU, with no transfers and no node recorded as forced.
  const std::vector<Residency> res = {Residency::Either, Residency::Gpu, Residency::Cpu, Residency::Either};
  // Node 1 reads node 0 and node 3 reads node 2, which makes two separate parts and so two
  // islands.
  const topology::InputLists in = {{}, {NodeRef{0}}, {}, {NodeRef{2}}};
  const std::vector<NodeRef> order = {NodeRef{0}, NodeRef{1}, NodeRef{2}, NodeRef{3}};
  auto p = residency::place(res, in, order, false);
  EXPECT_EQ(p.placement, std::vector<residency::Placement>(4, residency::Placement::Cpu));
  EXPECT_EQ(p.forced_by, std::vector<std::optional<NodeRef>>(4));
  EXPECT_EQ(p.transfers, 0u);
  ASSERT_EQ(p.islands.size(), 2u);  // one per connected part
  EXPECT_EQ(p.islands[0].nodes, (std::vector<NodeRef>{NodeRef{0}, NodeRef{1}}));
  EXPECT_EQ(p.islands[1].nodes, (std::vector<NodeRef>{NodeRef{2}, NodeRef{3}}));
}

TEST(Placement, WithAGraphicsProcessor) {
  using residency::Placement;
  using residency::Residency;
  // 0 Either -> 1 Either -> 2 Cpu; 0 -> 3 Gpu; 4 Gpu -> 5 Cpu; 6 Either -> 7 Either (the output side).
  const std::vector<Residency> res = {Residency::Either, Residency::Either, Residency::Cpu, Residency::Gpu,
                                      Residency::Gpu,    Residency::Cpu,    Residency::Either, Residency::Either};
  const topology::InputLists in = {{}, {NodeRef{0}}, {NodeRef{1}}, {NodeRef{0}}, {}, {NodeRef{4}}, {}, {NodeRef{6}}};
  std::vector<NodeRef> order;
  // Inputs have lower numbers than their readers in this graph, so counting upwards is a valid
  // order of evaluation.
  for (std::uint32_t i = 0; i < 8; ++i) order.push_back(NodeRef{i});
  auto p = residency::place(res, in, order, true);
  // Node 0 feeds both sides, and the CPU reader wins: node 2 pulls node 1 and, through it, node 0
  // onto the CPU. Nodes 6 and 7 have no such reader and go to the graphics processor.
  EXPECT_EQ(p.placement, (std::vector<Placement>{Placement::Cpu, Placement::Cpu, Placement::Cpu, Placement::Gpu,
                                                 Placement::Gpu, Placement::Cpu, Placement::Gpu, Placement::Gpu}));
  // The cause is the node that set the requirement, not the nearest reader: node 0 points to 2
  // although node 1 lies between them.
  EXPECT_EQ(p.forced_by[0], NodeRef{2});
  EXPECT_EQ(p.forced_by[1], NodeRef{2});
  EXPECT_FALSE(p.forced_by[4]);
  EXPECT_FALSE(p.forced_by[6]);
  EXPECT_EQ(p.transfers, 2u);  // 0 -> 3 and 4 -> 5
  EXPECT_EQ(residency::to_string(Placement::Gpu), "gpu");
}

TEST(Placement, ForcedPlacementsAreLoggedAtFinish) {
  std::vector<log::Fields> records;
  // The sink is global to the process and receives every event, so the filter keeps only debug
  // records with this exact message.
  log::set_sink([&](log::Event e, log::Level level, const std::string& name, const log::Fields& fields, int) {
    if (e == log::Event::Record && level == log::Level::Debug &&
        name == "zejście na CPU wymuszone przez węzeł bez implementacji GPU")
      records.push_back(fields);
  });
  auto b = builder();
  b.gpu = true;
  auto s = add(b, kit::node([](kit::TestNode& n) {
                 n.name = n.kind = "either";
                 n.where = residency::Residency::Either;
               }));
  auto c = add(b, kit::pass("cpu", 1), {s});
  auto g = finished(std::move(b), c);
  // The sink refers to the local list, so it is removed before the checks. A failing ASSERT
  // returns at once and would otherwise leave it installed.
  log::set_sink(nullptr);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (log::Fields{{"target", "te_graph::video"},
                                     {"node", "0"},
                                     {"kind", "either"},
                                     {"forced_by", "1"},
                                     {"cause_kind", "cpu"}}));
}

TEST(Fusing, AnInsertedColourNodeLeadsTheChain) {
  auto b = builder();
  // BT.1886 RGB in full range needs a colour node but no range or matrix work. That node is
  // inserted below g1 and is per-pixel itself, so it joins the chain as its first stage.
  auto s = add(b, coloured("s", {Primaries::Bt709, TransferFunction::Bt1886, MatrixCoefficients::Identity,
                                  SignalRange::Full}));
  auto g1 = add(b, kit::gain("g1", 0.5f), {s});
  auto g2 = add(b, kit::gain("g2", 2.0f), {g1});
  auto out = add(b, kit::pass("out", 1), {g2});
  auto g = finished(std::move(b), out);
  auto fused = of_kind(g, "point.fused");
  ASSERT_EQ(fused.size(), 1u);
  const auto stages = *g.nodes[fused[0]]->fused_stages();
  ASSERT_EQ(stages.size(), 3u);
  EXPECT_EQ(stages[0]->kind_name(), "colour");
  EXPECT_EQ(stages[1]->kind_name(), "g1");
  EXPECT_EQ(g.inputs[fused[0]], (std::vector<NodeRef>{s}));
  EXPECT_EQ(g.inputs[g.output.value], (std::vector<NodeRef>{NodeRef{fused[0]}}));
  const te_image::pool::FramePool pool(16 * te_image::pool::MiB);
  // Rendering a frame proves that the finished graph can be evaluated, not just that its lists
  // look right.
  auto f = eval::Reference{g, pool, 1, fps25}.frame(0);
  ASSERT_TRUE(f) << f.error().display();
}
