#pragma once
// Sound graphs: the builder, which checks channel layouts as nodes are added and never converts
// them itself, and the finished graph with its latency compensation and subtree fingerprints.
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <vector>

#include "te_graph/error.hpp"
#include "te_graph/key.hpp"
#include "te_graph/node.hpp"
#include "te_graph/topology.hpp"
#include "te_types/channels.hpp"
#include "te_types/fingerprint.hpp"

namespace te_graph::audio {

using error::GraphError;
using node::AudioNodeRef;
using te_types::channels::ChannelLayout;
using te_types::fingerprint::Fingerprint;
using topology::InputLists;
using topology::NodeRef;

// Immutable once finished; positions are those of its own node list.
struct AudioGraph {
  std::vector<AudioNodeRef> nodes;
  InputLists inputs;
  std::vector<NodeRef> order;
  std::vector<std::uint64_t> latency;             // sources to this node's output, in samples
  std::vector<std::vector<std::uint64_t>> pads;   // per input: what aligns it with the slowest one
  std::vector<Fingerprint> subtree;
  key::GraphVersion version;
  NodeRef output;

  // The layout a node produces; the position must be one of the graph's.
  ChannelLayout channels(NodeRef node) const { return nodes[node.value]->channels(); }
};

class AudioGraphBuilder {
 public:
  explicit AudioGraphBuilder(std::uint64_t generation = 0) : generation_(generation) {}

  // The new node's position; the builder is unchanged on error.
  std::expected<NodeRef, GraphError> add(AudioNodeRef node, std::span<const NodeRef> node_inputs);
  std::expected<NodeRef, GraphError> add(AudioNodeRef node, std::initializer_list<NodeRef> node_inputs) {
    return add(std::move(node), std::span<const NodeRef>(node_inputs.begin(), node_inputs.size()));
  }
  // Consumes the builder either way.
  std::expected<AudioGraph, GraphError> finish(NodeRef output) &&;

  std::size_t size() const { return nodes_.size(); }
  const AudioNodeRef& node(NodeRef r) const { return nodes_[r.value]; }

 private:
  std::vector<AudioNodeRef> nodes_;
  InputLists inputs_;
  std::uint64_t generation_;
};

}  // namespace te_graph::audio
