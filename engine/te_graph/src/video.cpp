/*
 * Turns a builder's node and input lists into a finished video graph. Per-node vectors are indexed
 * by node position, and inputs[i] holds the positions that node i reads. finish() runs the passes
 * in a fixed order: colour conversion after sources, for delivery and between compute spaces, then
 * fusing, format negotiation, and finally order, reach, placement and fingerprints. Passes that
 * insert converters append them at the end, so old positions stay valid but a consumer can then
 * sit before its input; fuse() alone renumbers. The first error ends the build.
 */
#include "te_graph/video.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "te_graph/builtin.hpp"
#include "te_graph/identity.hpp"
#include "te_graph/log.hpp"
#include "te_image/transform.hpp"

namespace te_graph::video {

using error::node_ceiling;
using identity::NodeIdentity;
using te_types::id::NodeId;
using te_image::colour::MatrixCoefficients;
using te_image::colour::SignalRange;
using te_image::transform::ColourTransform;
using topology::node_ref;

namespace {

std::expected<void, GraphError> room_for_one(std::size_t count) {
  // A graph may hold exactly node_ceiling nodes; the error carries the size it would have reached.
  if (count >= node_ceiling) return std::unexpected(GraphError(error::TooManyNodes{count + 1, node_ceiling}));
  return {};
}

NodeRef append(std::vector<VideoNodeRef>& nodes, InputLists& inputs, VideoNodeRef node, NodeRef input) {
  const NodeRef k = node_ref(nodes.size());
  nodes.push_back(std::move(node));
  inputs.push_back({input});
  return k;
}

// Distinct consumer nodes of every node, in position order.
std::vector<std::vector<std::uint32_t>> consumer_lists(const InputLists& inputs) {
  std::vector<std::vector<std::uint32_t>> consumers(inputs.size());
  for (std::size_t j = 0; j < inputs.size(); ++j)
    for (NodeRef c : inputs[j]) {
      auto& list = consumers[c.value];
      // j only rises, so repeats of one consumer are adjacent and checking the last entry is
      // enough: node 5 reading {2, 2} is listed once under 2.
      if (list.empty() || list.back() != j) list.push_back(static_cast<std::uint32_t>(j));
    }
  return consumers;
}

const te_time::time::RationalTime zero_time{0, te_time::rational::Rational::constant(1, 1)};

// A node qualifies when it has one input, a point window and a non-null point function when asked
// at time zero; fuse() relies on this test.
bool per_pixel(const node::VideoNode& n) {
  return n.input_count() == 1 && n.temporal_window().is_point() && n.point(zero_time) != nullptr;
}

}  // namespace

std::expected<NodeRef, GraphError> VideoGraphBuilder::add(VideoNodeRef node, std::span<const NodeRef> node_inputs) {
  const std::size_t n = nodes.size();
  if (auto room = room_for_one(n); !room) return std::unexpected(room.error());
  if (node->input_count() != node_inputs.size())
    return std::unexpected(GraphError(error::InputCount{node_ref(n), node->input_count(), node_inputs.size()}));
  // Inputs must already be in the builder, so a graph made through add() alone can't contain a
  // cycle. All checks come before the first push, so a refused node leaves both lists unchanged.
  for (NodeRef p : node_inputs)
    if (p.value >= n) return std::unexpected(GraphError(error::DanglingEdge{p}));
  nodes.push_back(std::move(node));
  inputs.emplace_back(node_inputs.begin(), node_inputs.end());
  return node_ref(n);
}

std::expected<void, GraphError> source_colours(std::vector<VideoNodeRef>& nodes, InputLists& inputs, NodeRef& output,
                                               const WorkingSpace& working) {
  const std::size_t n0 = nodes.size();
  // Built once and kept current as colour nodes go in, so the scan stays linear.
  auto consumers = consumer_lists(inputs);
  const ColourSpace to = working.as_colour_space();
  for (std::size_t s = 0; s < n0; ++s) {
    if (!inputs[s].empty()) continue;
    const auto c = nodes[s]->output_colour();
    if (!c) continue;
    const bool same = c->transfer == working.transfer && c->primaries == working.primaries;
    ColourSpace from = *c;
    // A source with an identity matrix is converted here, range included. For other matrices the
    // format converter handles matrix and range, so `from` is described as already decoded and
    // this node is left with primaries and transfer.
    if (c->matrix == MatrixCoefficients::Identity) {
      if (same && c->range == SignalRange::Full) continue;
    } else {
      if (same) continue;  // the format converter decodes matrix and range
      from.matrix = MatrixCoefficients::Identity;
      from.range = SignalRange::Full;
    }
    if (ColourTransform::make(from, to).identity) continue;
    std::uint32_t t = static_cast<std::uint32_t>(s);
    // Moves the insertion point down past single-input nodes that are the sole consumer of the one
    // before and report the same colour. With 0 feeding 1 and 1 feeding 2, where only 1 shares the
    // colour of 0, the converter goes between 1 and 2.
    while (consumers[t].size() == 1) {
      const std::uint32_t next = consumers[t][0];
      if (inputs[next].size() != 1 || nodes[next]->output_colour() != c) break;
      t = next;
    }
    if (auto room = room_for_one(nodes.size()); !room) return std::unexpected(room.error());
    const NodeRef k = node_ref(nodes.size());
    for (std::uint32_t consumer : consumers[t])
      for (NodeRef& in : inputs[consumer])
        if (in.value == t) in = k;
    // The id derives from the source's id even when the converter sits further down the chain.
    const NodeId id = NodeIdentity::make().object(nodes[s]->id()).role("colour").finish();
    append(nodes, inputs, std::make_shared<const builtin::Colour>(builtin::Colour::with_id(id, from, to)), NodeRef{t});
    // Keeps the lists in step with the graph: t now feeds only the converter, which takes over the
    // old consumers. They are moved out first because the entry of t is overwritten before
    // push_back.
    auto moved = std::move(consumers[t]);
    consumers[t] = {k.value};
    consumers.push_back(std::move(moved));
    if (output.value == t) output = k;
  }
  return {};
}

std::expected<void, GraphError> delivery_colour(std::vector<VideoNodeRef>& nodes, InputLists& inputs, NodeRef& output,
                                                const WorkingSpace& working, const std::optional<ColourSpace>& delivery) {
  if (!delivery) return {};
  ColourSpace to = *delivery;
  // A delivery space with another matrix is aimed at with identity matrix and full range, keeping
  // just its primaries and transfer.
  if (to.matrix != MatrixCoefficients::Identity) {
    to.matrix = MatrixCoefficients::Identity;
    to.range = SignalRange::Full;
  }
  const ColourSpace from = working.as_colour_space();
  if (ColourTransform::make(from, to).identity) return {};
  if (auto room = room_for_one(nodes.size()); !room) return std::unexpected(room.error());
  const NodeId id = NodeIdentity::make().object(nodes[output.value]->id()).role("colour").finish();
  output = append(nodes, inputs, std::make_shared<const builtin::Colour>(builtin::Colour::with_id(id, from, to)), output);
  return {};
}

std::expected<void, GraphError> compute_spaces(std::vector<VideoNodeRef>& nodes, InputLists& inputs, NodeRef& output,
                                               const WorkingSpace& working) {
  const std::size_t n = nodes.size();
  std::vector<WorkingSpace> space(n), out_space(n);
  for (std::size_t i = 0; i < n; ++i) {
    // space is what a node computes in, out_space what it emits; they can differ only if
    // converts_to() gives a space.
    space[i] = node::resolve(nodes[i]->computes_in(), working);
    out_space[i] = nodes[i]->converts_to().value_or(space[i]);
  }
  std::unordered_map<std::uint64_t, NodeRef> cache;
  auto converter = [&](NodeRef j, const WorkingSpace& f, const WorkingSpace& t) -> std::expected<NodeRef, GraphError> {
    // Consumers wanting the same space from one producer share a converter. The source space needs
    // no place in the key, as it follows from j. Producer 3 with primaries 1 and transfer 2 gives
    // 3 * 65536 + 256 + 2 = 196866.
    const std::uint64_t key = (std::uint64_t{j.value} << 16) | (std::uint64_t{static_cast<std::uint8_t>(t.primaries)} << 8) |
                              static_cast<std::uint8_t>(t.transfer);
    if (auto hit = cache.find(key); hit != cache.end()) return hit->second;
    if (auto room = room_for_one(nodes.size()); !room) return std::unexpected(room.error());
    auto colour = std::make_shared<const builtin::Colour>(builtin::Colour::between(nodes[j.value]->id().ulid(), f, t));
    const NodeRef k = append(nodes, inputs, std::move(colour), j);
    cache.emplace(key, k);
    return k;
  };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t slot = 0; slot < inputs[i].size(); ++slot) {
      // Copied, and inputs indexed afresh below, because converter() appends to inputs and may
      // reallocate it. Each slot is read before it is rewritten, so j stays below n and out_space
      // covers it.
      const NodeRef j = inputs[i][slot];
      if (out_space[j.value] == space[i]) continue;
      auto k = converter(j, out_space[j.value], space[i]);
      if (!k) return std::unexpected(k.error());
      inputs[i][slot] = *k;
    }
  }
  // The output must end in the working space, so it gets a converter of its own or shares one
  // already made.
  if (output.value < n && !(out_space[output.value] == working)) {
    auto k = converter(output, out_space[output.value], working);
    if (!k) return std::unexpected(k.error());
    output = *k;
  }
  return {};
}

std::expected<void, GraphError> fuse(std::vector<VideoNodeRef>& nodes, InputLists& inputs, NodeRef& output) {
  const std::size_t n = nodes.size();
  std::vector<std::uint32_t> consumer_count(n, 0);
  {
    auto consumers = consumer_lists(inputs);
    for (std::size_t i = 0; i < n; ++i) consumer_count[i] = static_cast<std::uint32_t>(consumers[i].size());
  }
  // Producers come first in this order, so the chain of q is settled before p asks for it.
  auto order = topology::topological_order(inputs);
  if (!order) return std::unexpected(order.error());
  std::vector<std::int32_t> chain_of(n, -1);
  std::vector<std::vector<std::uint32_t>> chains;
  bool any = false;
  for (NodeRef p : *order) {
    if (inputs[p.value].size() != 1 || !per_pixel(*nodes[p.value])) continue;
    const std::uint32_t q = inputs[p.value][0].value;
    // p joins its producer's chain only as the sole consumer of q, since q's own result vanishes
    // inside the fused node. Otherwise p opens a new chain, which may stay one node long.
    if (consumer_count[q] == 1 && chain_of[q] >= 0) {
      chain_of[p.value] = chain_of[q];
      chains[static_cast<std::size_t>(chain_of[q])].push_back(p.value);
      any = true;
    } else {
      chain_of[p.value] = static_cast<std::int32_t>(chains.size());
      chains.push_back({p.value});
    }
  }
  // Without a chain of two or more the lists stay untouched and positions keep their meaning.
  if (!any) return {};
  std::vector<std::uint32_t> moved(n, 0);
  std::vector<VideoNodeRef> new_nodes;
  InputLists new_inputs;
  for (std::size_t old = 0; old < n; ++old) {
    const std::int32_t c = chain_of[old];
    if (c < 0 || chains[static_cast<std::size_t>(c)].size() < 2) {
      moved[old] = static_cast<std::uint32_t>(new_nodes.size());
      new_nodes.push_back(std::move(nodes[old]));
      new_inputs.push_back(std::move(inputs[old]));
      continue;
    }
    const auto& chain = chains[static_cast<std::size_t>(c)];
    // The first member stands for its chain and brings its input along; the others are dropped. If
    // 0, 1, 2, 3 form a line and only 1 and 2 are per-pixel, moved ends as 0, 1, 1, 2.
    if (chain.front() != old) continue;
    std::vector<VideoNodeRef> stages;
    for (std::uint32_t m : chain) stages.push_back(nodes[m]);
    moved[old] = static_cast<std::uint32_t>(new_nodes.size());
    new_nodes.push_back(std::make_shared<const builtin::Fused>(builtin::Fused::make(std::move(stages))));
    new_inputs.push_back(std::move(inputs[old]));
  }
  // Chain members take the fused node's position (the first member need not be the lowest).
  for (const auto& chain : chains)
    if (chain.size() >= 2)
      for (std::uint32_t m : chain) moved[m] = moved[chain.front()];
  // new_inputs hold old positions up to here. Remapping must wait until moved is complete, because
  // an input can lie at a higher position than its reader.
  for (auto& list : new_inputs)
    for (NodeRef& in : list) in = NodeRef{moved[in.value]};
  output = NodeRef{moved[output.value]};
  nodes = std::move(new_nodes);
  inputs = std::move(new_inputs);
  return {};
}

std::vector<FormatSet> demands(std::span<const VideoNodeRef> nodes, std::span<const std::vector<NodeRef>> inputs,
                               std::span<const NodeRef> order, NodeRef output, std::optional<FormatSet> wanted) {
  std::vector<std::optional<FormatSet>> d(nodes.size());
  // The output starts from the caller's wanted set, and each reader then narrows its producers'
  // sets to what it accepts. Other nodes without readers end with the full set.
  if (output.value < d.size()) d[output.value] = wanted.value_or(FormatSet::full());
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const FormatSet a = nodes[it->value]->accepts();
    for (NodeRef p : inputs[it->value]) d[p.value] = d[p.value] ? d[p.value]->intersect(a) : a;
  }
  std::vector<FormatSet> out(nodes.size());
  for (std::size_t i = 0; i < d.size(); ++i) out[i] = d[i].value_or(FormatSet::full());
  return out;
}

std::expected<Negotiated, GraphError> negotiate(std::span<const VideoNodeRef> nodes,
                                                std::span<const std::vector<NodeRef>> inputs,
                                                std::span<const NodeRef> order, std::span<const FormatSet> demands,
                                                ChromaSiting siting, const WorkingSpace& working) {
  Negotiated r{{nodes.begin(), nodes.end()}, {inputs.begin(), inputs.end()}, {}};
  // A filler value: each node in order gets its real format below, after its producers have
  // theirs.
  r.formats.assign(nodes.size(), PixelFormat::Rgba32F);
  std::unordered_map<std::uint64_t, NodeRef> cache;
  std::vector<PixelFormat> in_formats;
  for (NodeRef v : order) {
    const FormatSet a = r.nodes[v.value]->accepts();
    for (std::size_t slot = 0; slot < r.inputs[v.value].size(); ++slot) {
      const NodeRef u = r.inputs[v.value][slot];
      const PixelFormat f = r.formats[u.value];
      if (a.contains(f)) continue;
      // The producer's format isn't revisited; a refused one is converted to the widest format the
      // reader accepts. A reader accepting nothing is an error.
      const auto g = a.widest();
      if (!g) return std::unexpected(GraphError(error::FormatRefused{u, f, v}));
      // Readers needing the same format from u share one converter. The low 8 bits hold the format
      // code, so codes must stay below 256.
      const std::uint64_t key = (std::uint64_t{u.value} << 8) | te_image::format::code(*g);
      NodeRef k;
      if (auto hit = cache.find(key); hit != cache.end()) {
        k = hit->second;
      } else {
        if (auto room = room_for_one(r.nodes.size()); !room) return std::unexpected(room.error());
        const ColourSpace colour = r.nodes[u.value]->output_colour().value_or(working.as_colour_space());
        auto conv = std::make_shared<const builtin::Convert>(
            builtin::Convert::make(r.nodes[u.value]->id().ulid(), *g, colour, siting));
        k = append(r.nodes, r.inputs, std::move(conv), u);
        // order doesn't contain the converter, so its format is recorded here, which keeps formats
        // aligned with nodes.
        r.formats.push_back(*g);
        cache.emplace(key, k);
      }
      r.inputs[v.value][slot] = k;
    }
    in_formats.clear();
    for (NodeRef u : r.inputs[v.value]) in_formats.push_back(r.formats[u.value]);
    // Asked after the slots are rewired, so in_formats reflects the converters. demands covers
    // only the original nodes, which are all that order lists.
    auto produced = r.nodes[v.value]->produces(in_formats, demands[v.value]);
    if (!produced) return std::unexpected(produced.error());
    r.formats[v.value] = *produced;
  }
  return r;
}

std::expected<void, GraphError> verify_edges(std::span<const VideoNodeRef> nodes,
                                             std::span<const std::vector<NodeRef>> inputs,
                                             std::span<const PixelFormat> formats) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const FormatSet a = nodes[i]->accepts();
    // Negotiation never asks whether a converter accepts the format it is fed; this check over all
    // edges covers that as well.
    for (NodeRef p : inputs[i])
      if (!a.contains(formats[p.value]))
        return std::unexpected(GraphError(error::FormatRefused{p, formats[p.value], node_ref(i)}));
  }
  return {};
}

std::vector<TemporalWindow> reaches(std::span<const VideoNodeRef> nodes, std::span<const std::vector<NodeRef>> inputs,
                                    std::span<const NodeRef> order) {
  std::vector<TemporalWindow> r(nodes.size());
  for (NodeRef v : order) {
    TemporalWindow below = TemporalWindow::point();
    for (NodeRef p : inputs[v.value]) {
      below = window::widest_of(below, r[p.value]);
      // Nothing reaches further than the whole clip, so the remaining inputs can't widen it.
      if (below.is_whole_clip()) break;
    }
    r[v.value] = window::stacked(nodes[v.value]->temporal_window(), below);
  }
  return r;
}

std::vector<Fingerprint> subtree_fingerprints(std::span<const VideoNodeRef> nodes,
                                              std::span<const std::vector<NodeRef>> inputs,
                                              std::span<const NodeRef> order, std::span<const PixelFormat> formats,
                                              std::span<const TemporalWindow> reaches) {
  std::vector<Fingerprint> sub(nodes.size());
  for (NodeRef v : order) {
    const auto& node = *nodes[v.value];
    // Each digest takes in those of its inputs, so a change in one node carries through to the
    // digests of everything downstream.
    te_types::fingerprint::Fingerprinter fp("te.subtree.v1");
    fp.tag(node.kind_name());
    node.fingerprint(fp);
    fp.tag(te_image::format::display(formats[v.value]));
    const TemporalWindow& reach = reaches[v.value];
    if (reach.is_point()) {
      fp.tag("point");
    } else if (reach.is_whole_clip()) {
      fp.tag("whole-clip");
    } else {
      fp.tag("range").u64(reach.as_range()->back).u64(reach.as_range()->ahead);
    }
    // Slot order matters: swapping two different inputs changes the digest. Following order means
    // the producers' digests are already filled.
    for (NodeRef p : inputs[v.value]) fp.fingerprint(sub[p.value]);
    sub[v.value] = fp.finish();
  }
  return sub;
}

std::expected<VideoGraph, GraphError> VideoGraphBuilder::finish(NodeRef output) && {
  // Whatever happens, the builder's lists go with this call.
  std::vector<VideoNodeRef> ns = std::move(nodes);
  InputLists ins = std::move(inputs);
  nodes.clear();
  inputs.clear();
  if (ns.empty()) return std::unexpected(GraphError(error::NoOutput{}));
  if (output.value >= ns.size()) return std::unexpected(GraphError(error::DanglingEdge{output}));
  // The record may have been filled by hand: every list must exist and point at a node.
  if (ins.size() > ns.size()) return std::unexpected(GraphError(error::DanglingEdge{node_ref(ns.size())}));
  for (std::size_t i = 0; i < ns.size(); ++i) {
    if (i >= ins.size() || ins[i].size() != ns[i]->input_count())
      return std::unexpected(GraphError(
          error::InputCount{node_ref(i), ns[i]->input_count(), i < ins.size() ? ins[i].size() : std::size_t{0}}));
    for (NodeRef p : ins[i])
      if (p.value >= ns.size()) return std::unexpected(GraphError(error::DanglingEdge{p}));
  }
  // These passes may each replace or renumber output, so it goes in by reference. Fusing comes
  // last so that it also sees the colour nodes just inserted, and before negotiation so that a
  // fused node settles its format as one.
  if (auto r = source_colours(ns, ins, output, working); !r) return std::unexpected(r.error());
  if (auto r = delivery_colour(ns, ins, output, working, delivery); !r) return std::unexpected(r.error());
  if (auto r = compute_spaces(ns, ins, output, working); !r) return std::unexpected(r.error());
  if (auto r = fuse(ns, ins, output); !r) return std::unexpected(r.error());
  auto first_order = topology::topological_order(ins);
  if (!first_order) return std::unexpected(first_order.error());
  // want reaches the output node only as a demand passed to produces(); no converter is added
  // behind the output.
  const auto wanted_formats = demands(ns, ins, *first_order, output, want);
  auto negotiated = negotiate(ns, ins, *first_order, wanted_formats, siting, working);
  if (!negotiated) return std::unexpected(negotiated.error());
  if (auto r = verify_edges(negotiated->nodes, negotiated->inputs, negotiated->formats); !r)
    return std::unexpected(r.error());
  // first_order lacks the converters that negotiate() appended, and everything below has to cover
  // them.
  auto order = topology::topological_order(negotiated->inputs);
  if (!order) return std::unexpected(order.error());
  auto reach = reaches(negotiated->nodes, negotiated->inputs, *order);
  std::vector<residency::Residency> residency;
  residency.reserve(negotiated->nodes.size());
  for (const auto& n : negotiated->nodes) residency.push_back(n->residency());
  auto placements = residency::place(residency, negotiated->inputs, *order, gpu);
  auto subtree = subtree_fingerprints(negotiated->nodes, negotiated->inputs, *order, negotiated->formats, reach);
  if (log::enabled()) {
    for (NodeRef v : *order) {
      const auto& cause = placements.forced_by[v.value];
      if (!cause) continue;
      log::emit(log::Level::Debug, "zejście na CPU wymuszone przez węzeł bez implementacji GPU",
                {{"target", log::video_target},
                 {"node", std::to_string(v.value)},
                 {"kind", std::string(negotiated->nodes[v.value]->kind_name())},
                 {"forced_by", std::to_string(cause->value)},
                 {"cause_kind", std::string(negotiated->nodes[cause->value]->kind_name())}});
    }
  }
  VideoGraph g;
  g.nodes = std::move(negotiated->nodes);
  g.inputs = std::move(negotiated->inputs);
  g.order = std::move(*order);
  g.format = std::move(negotiated->formats);
  g.reach = std::move(reach);
  g.subtree = std::move(subtree);
  g.placements = std::move(placements);
  // Negotiation only appends nodes, so this position is still valid after it.
  g.output = output;
  // Read from g.subtree because the local vector has been moved from. The output's digest takes in
  // everything upstream of it, so it serves as the root of the version.
  g.version = key::GraphVersion{generation, g.subtree[output.value]};
  g.working = working;
  g.delivery = delivery;
  return g;
}

// order prints in processing sequence, while the other node lists print by position.
std::string VideoGraph::debug() const {
  std::string ns, ins, ord, fmts, rs, subs;
  for (std::size_t i = 0; i < nodes.size(); ++i) ns += (i ? ", " : "") + nodes[i]->debug();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::string l;
    for (std::size_t k = 0; k < inputs[i].size(); ++k) l += (k ? ", " : "") + topology::debug(inputs[i][k]);
    ins += fmt::format("{}[{}]", i ? ", " : "", l);
  }
  for (std::size_t i = 0; i < order.size(); ++i) ord += (i ? ", " : "") + topology::debug(order[i]);
  for (std::size_t i = 0; i < format.size(); ++i) fmts += fmt::format("{}{}", i ? ", " : "", te_image::format::case_name(format[i]));
  for (std::size_t i = 0; i < reach.size(); ++i) rs += (i ? ", " : "") + window::debug(reach[i]);
  for (std::size_t i = 0; i < subtree.size(); ++i) subs += (i ? ", " : "") + te_types::fingerprint::debug(subtree[i]);
  return fmt::format(
      "VideoGraph {{ nodes: [{}], inputs: [{}], order: [{}], format: [{}], reach: [{}], subtree: [{}], placements: {}, "
      "output: {}, version: {}, working: {}, delivery: {} }}",
      ns, ins, ord, fmts, rs, subs, residency::debug(placements), topology::debug(output), key::debug(version),
      te_image::colour::debug(working),
      delivery ? fmt::format("Some({})", te_image::colour::debug(*delivery)) : std::string("None"));
}

}  // namespace te_graph::video
