#pragma once
// "talvo.geometry.transform": moves, scales and rotates the picture about an anchor; lengths in
// frame widths on both axes, angles in degrees.
#include <expected>

#include <te_image/warp.hpp>

#include "te_fx/effect.hpp"

namespace te_fx::geometry::transform {

using effect::Animated;
using effect::Point2;

// The forward map for a W x H frame.
te_image::warp::Affine map(Point2 position, Point2 scale, double degrees, Point2 anchor, std::uint32_t width,
                           std::uint32_t height);

class Transform final : public effect::OneInput {
 public:
  static std::expected<Transform, kernel::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                               Animated<Point2> position, Animated<Point2> scale,
                                                               Animated<double> rotation, Animated<Point2> anchor);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.geometry.transform"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  Transform(te_types::id::NodeId id, Animated<Point2> p, Animated<Point2> s, Animated<double> r, Animated<Point2> a)
      : id_(id), position_(std::move(p)), scale_(std::move(s)), rotation_(std::move(r)), anchor_(std::move(a)) {}

  te_types::id::NodeId id_;
  Animated<Point2> position_, scale_;
  Animated<double> rotation_;
  Animated<Point2> anchor_;
};

}  // namespace te_fx::geometry::transform
