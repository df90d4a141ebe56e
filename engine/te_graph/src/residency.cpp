/*
 * Assigns each node to CPU or GPU and summarises the result. place() starts from what each node
 * allows, then walks consumers before producers so that a CPU node pulls its flexible inputs to
 * the CPU too. finish() then joins neighbours with equal placement into islands and counts the
 * edges that cross. The debug functions render the result as text.
 */
#include "te_graph/residency.hpp"

#include <numeric>

#include <fmt/format.h>

namespace te_graph::residency {

std::string_view to_string(Placement p) { return p == Placement::Cpu ? "cpu" : "gpu"; }
std::string_view debug(Placement p) { return p == Placement::Cpu ? "Cpu" : "Gpu"; }
std::string_view debug(Residency r) {
  switch (r) {
    case Residency::Cpu: return "Cpu";
    case Residency::Gpu: return "Gpu";
    case Residency::Either: return "Either";
  }
  // Reached only by a value outside the three enumerators.
  return "Cpu";
}

std::string debug(const Placements& p) {
  std::string placement, forced, islands;
  // debug(Placement) returns a string_view, which can't be added to a const char*, hence the
  // std::string wrapper.
  for (std::size_t i = 0; i < p.placement.size(); ++i) placement += (i ? ", " : "") + std::string(debug(p.placement[i]));
  for (std::size_t i = 0; i < p.forced_by.size(); ++i)
    forced += (i ? ", " : "") + (p.forced_by[i] ? fmt::format("Some({})", topology::debug(*p.forced_by[i])) : "None");
  for (std::size_t i = 0; i < p.islands.size(); ++i) {
    std::string nodes;
    for (std::size_t k = 0; k < p.islands[i].nodes.size(); ++k)
      nodes += (k ? ", " : "") + topology::debug(p.islands[i].nodes[k]);
    islands += fmt::format("{}Island {{ placement: {}, nodes: [{}] }}", i ? ", " : "", debug(p.islands[i].placement),
                           nodes);
  }
  return fmt::format("Placements {{ placement: [{}], forced_by: [{}], islands: [{}], transfers: {} }}", placement,
                     forced, islands, p.transfers);
}

namespace {
struct DisjointSets {
  std::vector<std::uint32_t> parent;
  explicit DisjointSets(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
  std::uint32_t find(std::uint32_t x) {
    while (parent[x] != x) {
      // Path halving: each step points x at its grandparent, which shortens later lookups.
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  }
  void join(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};
}  // namespace

Placements finish(std::vector<Placement> placement, std::vector<std::optional<NodeRef>> forced_by,
                  std::span<const std::vector<NodeRef>> inputs, std::span<const NodeRef> order) {
  const std::size_t n = placement.size();
  DisjointSets sets(n);
  std::uint64_t transfers = 0;
  for (std::size_t i = 0; i < inputs.size() && i < n; ++i)
    for (NodeRef p : inputs[i]) {
      if (p.value >= n) continue;
      // Each input slot counts, so a node that reads one producer twice across the boundary adds
      // two transfers.
      if (placement[p.value] == placement[i])
        sets.join(p.value, static_cast<std::uint32_t>(i));
      else
        ++transfers;
    }
  std::vector<std::int64_t> island_of(n, -1);
  std::vector<Island> islands;
  // Islands are numbered by the first member met in order, and members keep that order. With
  // placement Cpu, Gpu, Gpu along a chain 0, 1, 2 the islands are {0} and {1, 2} with one
  // transfer.
  for (NodeRef v : order) {
    if (v.value >= n) continue;
    const std::uint32_t root = sets.find(v.value);
    if (island_of[root] < 0) {
      island_of[root] = static_cast<std::int64_t>(islands.size());
      islands.push_back(Island{placement[v.value], {}});
    }
    islands[static_cast<std::size_t>(island_of[root])].nodes.push_back(v);
  }
  return Placements{std::move(placement), std::move(forced_by), std::move(islands), transfers};
}

Placements place(std::span<const Residency> residency, std::span<const std::vector<NodeRef>> inputs,
                 std::span<const NodeRef> order, bool gpu) {
  const std::size_t n = residency.size();
  std::vector<std::optional<NodeRef>> forced_by(n);
  std::vector<Placement> placement(n, Placement::Cpu);
  // Without a GPU every node stays on the CPU, even one marked Gpu, and no cause is recorded.
  if (gpu) {
    for (std::size_t i = 0; i < n; ++i) placement[i] = residency[i] == Residency::Cpu ? Placement::Cpu : Placement::Gpu;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const NodeRef v = *it;
      if (v.value >= n || placement[v.value] != Placement::Cpu) continue;
      // Passes on the original cause: if 2 is Cpu and reads 1, which reads 0, and both are Either,
      // then 1 and 0 both name 2.
      const NodeRef cause = forced_by[v.value] ? *forced_by[v.value] : v;
      if (v.value >= inputs.size()) continue;
      for (NodeRef u : inputs[v.value]) {
        if (u.value >= n) continue;
        // Only Either nodes move; a Gpu one stays, and a node already moved keeps its first cause.
        if (placement[u.value] == Placement::Gpu && residency[u.value] != Residency::Gpu) {
          placement[u.value] = Placement::Cpu;
          forced_by[u.value] = cause;
        }
      }
    }
  }
  return finish(std::move(placement), std::move(forced_by), inputs, order);
}

}  // namespace te_graph::residency
