/*
 * Picks the colour space a node computes in: Linear keeps the working primaries but swaps the
 * transfer, Exact overrides both, and anything else uses the working space unchanged.
 */
#include "te_graph/node.hpp"

namespace te_graph::node {

WorkingSpace resolve(const ComputeSpace& space, const WorkingSpace& working) {
  if (std::holds_alternative<te_fx::kernel::Linear>(space))
    return WorkingSpace{working.primaries, te_image::colour::TransferFunction::Linear};
  if (const auto* exact = std::get_if<te_fx::kernel::Exact>(&space)) return exact->space;
  return working;
}

}  // namespace te_graph::node
