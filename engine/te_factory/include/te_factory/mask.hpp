#pragma once
// Masks: a selection turned into a coverage map per frame, limiting an effect (the effect's
// output mixed over its input) or a clip (the clip's picture multiplied by the coverage).
#include <variant>
#include <vector>

#include <te_fx/key/qualifier.hpp>
#include <te_graph/node.hpp>
#include <te_image/coverage.hpp>
#include <te_image/size.hpp>
#include <te_timeline/effect.hpp>
#include <te_types/anim.hpp>

namespace te_factory::mask {

using namespace te_graph::node;  // NOLINT: the node vocabulary
using te_image::coverage::Coverage;
using te_image::coverage::CoverageOp;
using te_image::size::Size;
using te_types::anim::Animated;
using te_types::anim::Point2;

namespace shape {
struct Ellipse {
  Animated<Point2> centre, size;
  Animated<double> rotation;
};
struct Rect {
  Animated<Point2> centre, size;
  Animated<double> rotation, corner;
};
struct Polygon {
  std::vector<Point2> points;
};
}  // namespace shape
using Shape = std::variant<shape::Ellipse, shape::Rect, shape::Polygon>;

struct Alpha {};
using Shapes = std::vector<std::pair<CoverageOp, Shape>>;
using Source = std::variant<te_fx::key::qualifier::Qualifier, Alpha, Shapes>;

class Selection {
 public:
  static Selection of(const te_timeline::effect::EffectMask& mask, Size size);

  // The coverage of the frame at the time, with feather (at least 0) and opacity (0..1) sampled.
  std::expected<Coverage, te_image::error::ImageError> coverage(const Frame& input, const RationalTime& time,
                                                                double feather, double opacity) const;
  // Before the opacity: the coverage with inversion and feather.
  std::expected<Coverage, te_image::error::ImageError> shaped(const Frame& input, const RationalTime& time,
                                                              double feather) const;
  void fingerprint(Fingerprinter& fp) const;

  // Opacity clamped to 0..1, feather to at least 0.
  double opacity_at(const RationalTime& t) const;
  double feather_at(const RationalTime& t) const;
  const Size& size() const { return size_; }

 private:
  Source source_;
  Animated<double> feather_ = Animated<double>::fixed(0.0);
  bool invert_ = false;
  Animated<double> opacity_ = Animated<double>::fixed(1.0);
  Size size_{};
};

class MaskNode : public VideoNode {
 public:
  MaskNode(NodeId id, Selection mask) : id_(id), mask_(std::move(mask)) {}
  NodeId id() const override { return id_; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override {
    fp.tag(kind_name());
    mask_.fingerprint(fp);
    return fp;
  }
  Residency residency() const override { return Residency::Cpu; }
  FormatSet accepts() const override { return FormatSet::of({PixelFormat::Rgba32F}); }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat>, FormatSet) const override {
    return PixelFormat::Rgba32F;
  }
  std::string debug() const override;

 protected:
  NodeId id_;
  Selection mask_;
};

// Input 0 the picture entering the effect, input 1 the effect's output.
class Masked final : public MaskNode {
 public:
  using MaskNode::MaskNode;
  std::string_view kind_name() const override { return "mask"; }
  std::uint32_t input_count() const override { return 2; }
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override;
};

// The clip's picture times 1 - o·(1 - c): fully visible at opacity 0, the coverage itself at 1.
class ClipMask final : public MaskNode {
 public:
  using MaskNode::MaskNode;
  std::string_view kind_name() const override { return "clip-mask"; }
  std::uint32_t input_count() const override { return 1; }
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override;
};

}  // namespace te_factory::mask
