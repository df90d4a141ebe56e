#pragma once
// Picture graphs: the builder, the checks and conversions of finish, and the finished graph.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "te_graph/error.hpp"
#include "te_graph/format.hpp"
#include "te_graph/key.hpp"
#include "te_graph/node.hpp"
#include "te_graph/residency.hpp"
#include "te_graph/topology.hpp"
#include "te_graph/window.hpp"
#include "te_image/colour.hpp"
#include "te_image/format.hpp"
#include "te_types/fingerprint.hpp"

namespace te_graph::video {

using error::GraphError;
using format::FormatSet;
using node::VideoNodeRef;
using te_image::colour::ColourSpace;
using te_image::colour::WorkingSpace;
using te_image::format::ChromaSiting;
using te_image::format::PixelFormat;
using te_types::fingerprint::Fingerprint;
using topology::InputLists;
using topology::NodeRef;
using window::TemporalWindow;

// Immutable once finished; positions are those of its own node list.
struct VideoGraph {
  std::vector<VideoNodeRef> nodes;
  InputLists inputs;
  std::vector<NodeRef> order;
  std::vector<PixelFormat> format;
  std::vector<TemporalWindow> reach;
  std::vector<Fingerprint> subtree;
  residency::Placements placements;
  NodeRef output;
  key::GraphVersion version;
  WorkingSpace working;
  std::optional<ColourSpace> delivery;

  // "VideoGraph { nodes: [...], inputs: ..., ... }"
  std::string debug() const;
};

struct VideoGraphBuilder {
  std::vector<VideoNodeRef> nodes;
  InputLists inputs;
  std::uint64_t generation = 0;
  std::optional<FormatSet> want;           // formats acceptable for the output; none: all
  std::optional<ColourSpace> delivery;     // none keeps the output in the working space
  WorkingSpace working;
  bool gpu = false;
  ChromaSiting siting = ChromaSiting::Left;

  // The new node's position; the builder is unchanged on error.
  std::expected<NodeRef, GraphError> add(VideoNodeRef node, std::span<const NodeRef> node_inputs);
  std::expected<NodeRef, GraphError> add(VideoNodeRef node, std::initializer_list<NodeRef> node_inputs) {
    return add(std::move(node), std::span<const NodeRef>(node_inputs.begin(), node_inputs.size()));
  }
  // Checks, converts, fuses, negotiates and places; consumes the builder either way.
  std::expected<VideoGraph, GraphError> finish(NodeRef output) &&;
};

// The steps of finish, each over the lists as they stand at that point.

// Colour nodes after sources whose frames are not in the working space; may move the output.
std::expected<void, GraphError> source_colours(std::vector<VideoNodeRef>& nodes, InputLists& inputs, NodeRef& output,
                                               const WorkingSpace& working);
// A colour node after the output when the delivery space differs from the working space's RGB form.
std::expected<void, GraphError> delivery_colour(std::vector<VideoNodeRef>& nodes, InputLists& inputs, NodeRef& output,
                                                const WorkingSpace& working, const std::optional<ColourSpace>& delivery);
// Colour nodes on every edge whose producer's space differs from the consumer's, and after an
// output not in the working space.
std::expected<void, GraphError> compute_spaces(std::vector<VideoNodeRef>& nodes, InputLists& inputs, NodeRef& output,
                                               const WorkingSpace& working);
// Replaces chains of two or more per-pixel nodes by fused nodes.
std::expected<void, GraphError> fuse(std::vector<VideoNodeRef>& nodes, InputLists& inputs, NodeRef& output);

std::vector<FormatSet> demands(std::span<const VideoNodeRef> nodes, std::span<const std::vector<NodeRef>> inputs,
                               std::span<const NodeRef> order, NodeRef output, std::optional<FormatSet> wanted);

struct Negotiated {
  std::vector<VideoNodeRef> nodes;
  InputLists inputs;
  std::vector<PixelFormat> formats;
};
std::expected<Negotiated, GraphError> negotiate(std::span<const VideoNodeRef> nodes,
                                                std::span<const std::vector<NodeRef>> inputs,
                                                std::span<const NodeRef> order, std::span<const FormatSet> demands,
                                                ChromaSiting siting, const WorkingSpace& working);

std::expected<void, GraphError> verify_edges(std::span<const VideoNodeRef> nodes,
                                             std::span<const std::vector<NodeRef>> inputs,
                                             std::span<const PixelFormat> formats);

std::vector<TemporalWindow> reaches(std::span<const VideoNodeRef> nodes, std::span<const std::vector<NodeRef>> inputs,
                                    std::span<const NodeRef> order);

std::vector<Fingerprint> subtree_fingerprints(std::span<const VideoNodeRef> nodes,
                                              std::span<const std::vector<NodeRef>> inputs,
                                              std::span<const NodeRef> order, std::span<const PixelFormat> formats,
                                              std::span<const TemporalWindow> reaches);

}  // namespace te_graph::video
