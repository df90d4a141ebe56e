#pragma once
// Where nodes can run and where they were placed.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "te_graph/topology.hpp"

namespace te_graph::residency {

using topology::NodeRef;

enum class Residency : std::uint8_t { Cpu, Gpu, Either };
enum class Placement : std::uint8_t { Cpu, Gpu };

std::string_view to_string(Placement p);  // "cpu", "gpu"
std::string_view debug(Placement p);      // "Cpu", "Gpu"
std::string_view debug(Residency r);

struct Island {
  Placement placement = Placement::Cpu;
  std::vector<NodeRef> nodes;  // in the graph's order
  bool operator==(const Island&) const = default;
};

struct Placements {
  std::vector<Placement> placement;             // by node position
  std::vector<std::optional<NodeRef>> forced_by;  // the processor-only node that pulled this one down
  std::vector<Island> islands;
  std::uint64_t transfers = 0;  // edges whose ends are placed differently
  bool operator==(const Placements&) const = default;
};

std::string debug(const Placements& p);

// Never fails. Without a graphics processor every node is on the processor.
Placements place(std::span<const Residency> residency, std::span<const std::vector<NodeRef>> inputs,
                 std::span<const NodeRef> order, bool gpu);
// Islands of connected nodes with equal placement, and the transfer count.
Placements finish(std::vector<Placement> placement, std::vector<std::optional<NodeRef>> forced_by,
                  std::span<const std::vector<NodeRef>> inputs, std::span<const NodeRef> order);

}  // namespace te_graph::residency
