#pragma once
// Positions of nodes in a builder's or graph's node list, and the order that visits every node
// after its inputs.
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace te_graph::error {
struct GraphError;
}

namespace te_graph::topology {

// Position in the node list, in order of addition.
struct NodeRef {
  std::uint32_t value = 0;
  friend constexpr auto operator<=>(NodeRef, NodeRef) noexcept = default;
};

inline constexpr NodeRef node_ref(std::size_t position) { return NodeRef{static_cast<std::uint32_t>(position)}; }

std::string to_string(NodeRef r);  // "#3"
std::string debug(NodeRef r);      // "NodeRef(3)"

using InputLists = std::vector<std::vector<NodeRef>>;

// The lexicographically smallest order by position in which every node follows its inputs;
// DanglingEdge for an input past the end, Cycle naming the smallest node left waiting.
std::expected<std::vector<NodeRef>, error::GraphError> topological_order(std::span<const std::vector<NodeRef>> inputs);

}  // namespace te_graph::topology

template <>
struct std::hash<te_graph::topology::NodeRef> {
  std::size_t operator()(te_graph::topology::NodeRef r) const noexcept { return r.value; }
};

#include "te_graph/error.hpp"
