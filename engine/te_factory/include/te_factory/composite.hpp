#pragma once
// A track's picture blended over the tracks below it, and a track matte cutting out a picture.
#include <te_graph/node.hpp>
#include <te_image/blend.hpp>
#include <te_image/colour.hpp>
#include <te_image/size.hpp>
#include <te_timeline/model.hpp>
#include <te_types/anim.hpp>

namespace te_factory::composite {

using namespace te_graph::node;  // NOLINT: the node vocabulary
using te_image::blend::BlendMode;
using te_image::colour::BlendSpace;
using te_image::size::Size;
using te_types::anim::Animated;

class Composite final : public VideoNode {
 public:
  Composite(NodeId id, std::uint64_t inputs, BlendMode mode, BlendSpace blend, Animated<double> opacity, Size size)
      : id_(id), inputs_(inputs), mode_(mode), blend_(blend), opacity_(std::move(opacity)), size_(size) {}

  std::string debug() const override;
  NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "composite"; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override;
  std::uint32_t input_count() const override { return static_cast<std::uint32_t>(inputs_); }
  Residency residency() const override { return Residency::Cpu; }
  FormatSet accepts() const override { return FormatSet::of({format_}); }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat>, FormatSet) const override {
    return format_;
  }
  ComputeSpace computes_in() const override;
  // Input 0 is the lower picture, the last input the upper one; those between are not read.
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override;
  // A picture over nothing at full opacity.
  std::optional<std::size_t> hands_on(const RationalTime& time) const override;

  // The blend itself, for callers holding the two pictures (the export's burn-in).
  std::expected<Frame, GraphError> render(const Frame* lower, const Frame& upper, const RationalTime& time,
                                          const te_image::pool::FramePool& pool) const;

 private:
  NodeId id_;
  std::uint64_t inputs_;
  BlendMode mode_;
  BlendSpace blend_;
  Animated<double> opacity_;
  Size size_;
  PixelFormat format_ = PixelFormat::Rgba32F;
};

class Matted final : public VideoNode {
 public:
  Matted(te_timeline::model::Matte matte, NodeId id, Size size) : matte_(matte), id_(id), size_(size) {}

  std::string debug() const override;
  NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "matte"; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override;
  // Input 0 the picture, input 1 the matte picture.
  std::uint32_t input_count() const override { return 2; }
  Residency residency() const override { return Residency::Cpu; }
  FormatSet accepts() const override { return FormatSet::of({format_}); }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat>, FormatSet) const override {
    return format_;
  }
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override;

 private:
  te_timeline::model::Matte matte_;
  NodeId id_;
  Size size_;
  PixelFormat format_ = PixelFormat::Rgba32F;
};

}  // namespace te_factory::composite
