/*
 * Wraps picture kernels and sound processors so that a graph can hold them as its nodes.
 * KernelNode shares ownership of a kernel and hands the node queries shown here on to it.
 * ProcessorNode keeps its processor by value, and its process call repacks the graph's context
 * into a ProcessSpan before running it. The two factory functions return the wrappers as ordinary
 * node references.
 */
#pragma once
// Kernels written against the effect seam, and sound processors, as graph nodes.
#include <concepts>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "te_audio/effect.hpp"
#include "te_fx/kernel.hpp"
#include "te_graph/node.hpp"

namespace te_graph::adapt {

using namespace te_graph::node;  // NOLINT: the node vocabulary
using te_fx::kernel::VideoKernel;

// A picture kernel as a node: window Point, processor only, no colour space of its own, no
// fused stages; image errors become the graph's image error.
class KernelNode final : public VideoNode {
 public:
  // The pointer must not be null: the forwarding methods dereference it without a check.
  explicit KernelNode(std::shared_ptr<const VideoKernel> kernel) : kernel_(std::move(kernel)) {}

  const VideoKernel& kernel() const { return *kernel_; }

  std::string debug() const override { return kernel_->debug(); }
  NodeId id() const override { return kernel_->id(); }
  std::string_view kind_name() const override { return kernel_->kind_name(); }
  // Returns the fingerprinter it was given, so whatever the kernel's own call returns has no
  // effect on chaining.
  Fingerprinter& fingerprint(Fingerprinter& fp) const override {
    kernel_->fingerprint(fp);
    return fp;
  }
  std::uint32_t input_count() const override { return kernel_->input_count(); }
  Residency residency() const override { return Residency::Cpu; }
  // The kernel speaks in raw format bits: they are wrapped here and unwrapped again for demand in
  // produces, so both sides must give each bit the same meaning.
  FormatSet accepts() const override { return FormatSet::from_bits(kernel_->accepts()); }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat> inputs, FormatSet demand) const override {
    return kernel_->produces(inputs, demand.bits);
  }
  bool alpha() const override { return kernel_->alpha(); }
  std::optional<WorkingSpace> converts_to() const override { return kernel_->converts_to(); }
  ComputeSpace computes_in() const override { return kernel_->computes_in(); }
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override;
  std::shared_ptr<const Stage> point(const RationalTime& time) const override { return kernel_->point(time); }

 private:
  std::shared_ptr<const VideoKernel> kernel_;
};

VideoNodeRef from_kernel(std::shared_ptr<const VideoKernel> kernel);

// What the sound processors (such as the pan) answer.
template <class P>
concept Processor = requires(const P& p, Fingerprinter& fp, const te_audio::effect::ProcessSpan& span) {
  { p.id() } -> std::convertible_to<NodeId>;
  { p.kind_name() } -> std::convertible_to<std::string_view>;
  // Only has to compile, as its result is not constrained; ProcessorNode therefore returns fp
  // itself.
  p.fingerprint(fp);
  { p.warmup() } -> std::convertible_to<std::uint64_t>;
  { p.lookahead() } -> std::convertible_to<std::uint64_t>;
  { p.channels() } -> std::convertible_to<ChannelLayout>;
  { p.process(span) } -> std::same_as<std::expected<te_audio::block::AudioBlock, te_audio::error::AudioError>>;
};

// A one-input sound processor as a node; its errors become the graph's audio error.
template <Processor P>
class ProcessorNode final : public AudioNode {
 public:
  explicit ProcessorNode(P processor) : p_(std::move(processor)) {}

  const P& processor() const { return p_; }

  // Shows the kind alone, so two processors of one kind with different settings print the same
  // text.
  std::string debug() const override { return std::string(p_.kind_name()); }
  NodeId id() const override { return p_.id(); }
  std::string_view kind_name() const override { return p_.kind_name(); }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override {
    p_.fingerprint(fp);
    return fp;
  }
  std::uint32_t input_count() const override { return 1; }
  std::uint64_t warmup() const override { return p_.warmup(); }
  std::uint64_t lookahead() const override { return p_.lookahead(); }
  ChannelLayout channels() const override { return p_.channels(); }
  std::expected<te_audio::block::AudioBlock, GraphError> process(const ProcessContext& ctx) const override {
    // Must come before inputs[0] is read. The node does not know its own position, so the error
    // carries a default NodeRef.
    if (ctx.inputs.empty()) return std::unexpected(GraphError(error::DanglingEdge{}));
    // Filled by position, so the order must follow ProcessSpan's members. Warmup and lookahead are
    // both size_t here, and swapping them would still compile.
    te_audio::effect::ProcessSpan span{ctx.inputs[0],
                                       ctx.pool,
                                       ctx.start,
                                       static_cast<std::size_t>(ctx.frames),
                                       ctx.time,
                                       static_cast<std::size_t>(ctx.warmup),
                                       static_cast<std::size_t>(ctx.lookahead)};
    // Left non-const so that the error or the block can be moved out below.
    auto out = p_.process(span);
    if (!out) return std::unexpected(GraphError(std::move(out.error())));
    // The return type has a different error type, so the block is moved out on its own; returning
    // *out plainly would copy it.
    return std::move(*out);
  }

 private:
  P p_;
};

// Deduces P from the argument and moves it into a node that is const from then on, so later calls
// reach only the processor's const methods.
template <Processor P>
AudioNodeRef from_processor(P processor) {
  return std::make_shared<const ProcessorNode<P>>(std::move(processor));
}

}  // namespace te_graph::adapt
