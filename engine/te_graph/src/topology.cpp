/*
 * Orders nodes so that producers come before consumers, by repeatedly taking a node whose inputs
 * are all placed. Ties go to the lowest position, which makes the order deterministic.
 * Out-of-range inputs and cycles come back as errors.
 */
#include "te_graph/topology.hpp"

#include <functional>
#include <queue>

#include <fmt/format.h>

namespace te_graph::topology {

std::string to_string(NodeRef r) { return fmt::format("#{}", r.value); }
std::string debug(NodeRef r) { return fmt::format("NodeRef({})", r.value); }

std::expected<std::vector<NodeRef>, error::GraphError> topological_order(std::span<const std::vector<NodeRef>> inputs) {
  const std::size_t n = inputs.size();
  std::vector<std::uint32_t> pending(n, 0);
  // Consumer lists as one flat array: consumers of c are at starts[c] .. starts[c + 1].
  std::vector<std::uint32_t> starts(n + 1, 0);
  for (std::size_t j = 0; j < n; ++j) {
    // Repeated inputs count each time here and also appear repeatedly in consumers, so the
    // decrements below still reach zero.
    pending[j] = static_cast<std::uint32_t>(inputs[j].size());
    for (NodeRef c : inputs[j]) {
      if (c.value >= n) return std::unexpected(error::GraphError(error::DanglingEdge{c}));
      ++starts[c.value + 1];
    }
  }
  // Prefix sums turn counts into offsets: for inputs {}, {0}, {0, 1} the counts 0, 2, 1, 0 become
  // 0, 2, 3, 3.
  for (std::size_t i = 0; i < n; ++i) starts[i + 1] += starts[i];
  std::vector<std::uint32_t> consumers(starts[n]);
  {
    std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
    for (std::size_t j = 0; j < n; ++j)
      for (NodeRef c : inputs[j]) consumers[fill[c.value]++] = static_cast<std::uint32_t>(j);
  }
  // Smallest ready position first: a min-heap gives the same order as re-sorting the ready list.
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> ready;
  for (std::size_t i = 0; i < n; ++i)
    if (pending[i] == 0) ready.push(static_cast<std::uint32_t>(i));
  std::vector<NodeRef> order;
  order.reserve(n);
  while (!ready.empty()) {
    const std::uint32_t p = ready.top();
    ready.pop();
    order.push_back(NodeRef{p});
    for (std::uint32_t k = starts[p]; k < starts[p + 1]; ++k)
      if (--pending[consumers[k]] == 0) ready.push(consumers[k]);
  }
  if (order.size() < n) {
    // Reports the lowest position still waiting, which is on a cycle or downstream of one.
    for (std::size_t i = 0; i < n; ++i)
      if (pending[i] != 0) return std::unexpected(error::GraphError(error::Cycle{node_ref(i)}));
  }
  return order;
}

}  // namespace te_graph::topology
