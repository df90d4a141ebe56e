/*
 * Builds the sound graph in two stages. The add method accepts a node only when its input count,
 * positions and channel layouts fit the nodes already stored, and finish consumes those lists. One
 * pass in topological order then works out latency, input pads and subtree digests, so each node
 * finds its inputs' values ready.
 */
#include "te_graph/audio.hpp"

#include <limits>

namespace te_graph::audio {

using topology::node_ref;

std::expected<NodeRef, GraphError> AudioGraphBuilder::add(AudioNodeRef node, std::span<const NodeRef> node_inputs) {
  const std::size_t n = nodes_.size();
  if (n >= error::node_ceiling) return std::unexpected(GraphError(error::TooManyNodes{n + 1, error::node_ceiling}));
  if (node->input_count() != node_inputs.size())
    return std::unexpected(GraphError(error::InputCount{node_ref(n), node->input_count(), node_inputs.size()}));
  // Each input is checked for existence before its layout, in input order.
  const ChannelLayout wanted = node->accepts();
  for (NodeRef p : node_inputs) {
    if (p.value >= n) return std::unexpected(GraphError(error::DanglingEdge{p}));
    const ChannelLayout given = nodes_[p.value]->channels();
    if (given.mask() != wanted.mask())
      return std::unexpected(GraphError(error::LayoutMismatch{node_ref(n), wanted, p, given}));
  }
  // Both lists grow only after the last check, so a refused node leaves them unchanged and a
  // position means the same node in each.
  nodes_.push_back(std::move(node));
  inputs_.emplace_back(node_inputs.begin(), node_inputs.end());
  return node_ref(n);
}

std::expected<AudioGraph, GraphError> AudioGraphBuilder::finish(NodeRef output) && {
  std::vector<AudioNodeRef> ns = std::move(nodes_);
  InputLists ins = std::move(inputs_);
  nodes_.clear();
  inputs_.clear();
  if (ns.empty()) return std::unexpected(GraphError(error::NoOutput{}));
  if (output.value >= ns.size()) return std::unexpected(GraphError(error::DanglingEdge{output}));
  auto order = topology::topological_order(ins);
  if (!order) return std::unexpected(order.error());

  const std::size_t n = ns.size();
  std::vector<std::uint64_t> latency(n, 0);
  std::vector<std::vector<std::uint64_t>> pads(n);
  std::vector<Fingerprint> subtree(n);
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  for (NodeRef v : *order) {
    const auto& in = ins[v.value];
    std::uint64_t slowest = 0;
    for (NodeRef u : in) slowest = std::max(slowest, latency[u.value]);
    auto& pad = pads[v.value];
    pad.reserve(in.size());
    // Pads line every input up with the slowest one: latencies 100 and 30 give pads 0 and 70.
    for (NodeRef u : in) pad.push_back(slowest - latency[u.value]);
    const std::uint64_t own = ns[v.value]->latency();
    // The sum saturates at 2^64 - 1, since a wrapped value would look like a small latency to
    // every consumer.
    latency[v.value] = own > most - slowest ? most : slowest + own;

    te_types::fingerprint::Fingerprinter fp("te.subtree.audio.v1");
    fp.tag(ns[v.value]->kind_name());
    ns[v.value]->fingerprint(fp);
    // Pads change which samples the node reads, so they belong in its digest next to the inputs'
    // digests.
    for (std::uint64_t p : pad) fp.u64(p);
    for (NodeRef u : in) fp.fingerprint(subtree[u.value]);
    subtree[v.value] = fp.finish();
  }

  AudioGraph g;
  g.nodes = std::move(ns);
  g.inputs = std::move(ins);
  g.order = std::move(*order);
  g.latency = std::move(latency);
  g.pads = std::move(pads);
  // The output's digest has to be copied out before the next statement moves the list away.
  g.version = key::GraphVersion{generation_, subtree[output.value]};
  g.subtree = std::move(subtree);
  g.output = output;
  return g;
}

}  // namespace te_graph::audio
