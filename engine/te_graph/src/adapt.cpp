/*
 * Runs a kernel as a graph node: render hands it one frame per input with the context's settings,
 * and a kernel error comes back as a GraphError.
 */
#include "te_graph/adapt.hpp"

#include <vector>

namespace te_graph::adapt {

std::expected<Frame, GraphError> KernelNode::render(const RenderContext& ctx) const {
  // The kernel sees the current frame of each input.
  std::vector<Frame> current;
  current.reserve(ctx.inputs.size());
  for (const auto& in : ctx.inputs) {
    // current() indexes without checking, so an input that arrives empty is refused before it is
    // read.
    if (in.empty()) return std::unexpected(GraphError(error::DanglingEdge{}));
    current.push_back(in.current());
  }
  const te_fx::kernel::Request request{current, ctx.pool, ctx.frame, ctx.time, ctx.seed, ctx.format};
  auto out = kernel_->render(request);
  if (!out) return std::unexpected(GraphError(std::move(out.error())));
  return std::move(*out);
}

VideoNodeRef from_kernel(std::shared_ptr<const VideoKernel> kernel) {
  return std::make_shared<const KernelNode>(std::move(kernel));
}

}  // namespace te_graph::adapt
