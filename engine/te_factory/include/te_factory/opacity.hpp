#pragma once
// A clip's animated opacity applied to its picture.
#include <te_graph/node.hpp>
#include <te_image/size.hpp>
#include <te_types/anim.hpp>

namespace te_factory::opacity {

using namespace te_graph::node;  // NOLINT: the node vocabulary
using te_image::size::Size;
using te_types::anim::Animated;

// An opacity that converts to 1.0 in single precision (from 1 - 2^-25) leaves the picture as it is;
// one above that scales it up, unclamped.
inline constexpr double full = 0.9999999701976776;
inline bool is_full(double o) { return static_cast<float>(o) == 1.0f; }

class Opacity final : public VideoNode {
 public:
  Opacity(NodeId id, Animated<double> opacity, Size size)
      : id_(id), opacity_(std::move(opacity)), size_(size) {}

  std::string debug() const override;
  NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "clip.opacity"; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override;
  std::uint32_t input_count() const override { return 1; }
  Residency residency() const override { return Residency::Cpu; }
  FormatSet accepts() const override { return FormatSet::of({format_}); }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat>, FormatSet) const override {
    return format_;
  }
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override;
  // Where the opacity is full.
  std::optional<std::size_t> hands_on(const RationalTime& time) const override;

  const Animated<double>& opacity() const { return opacity_; }

 private:
  NodeId id_;
  Animated<double> opacity_;
  Size size_;
  PixelFormat format_ = PixelFormat::Rgba32F;
};

}  // namespace te_factory::opacity
