#pragma once
// "talvo.spatial.gaussian_blur" and "talvo.spatial.box_blur": a separable blur whose radius is
// a fraction of the frame width.
#include <expected>

#include <te_image/blur.hpp>

#include "te_fx/effect.hpp"

namespace te_fx::spatial::blur {

using effect::Animated;
using te_image::blur::BlurShape;

// The radius in pixels: the fraction times the width; negative or NaN gives 0.
double pixel_radius(double fraction, std::uint32_t width);

class Blur final : public effect::OneInput {
 public:
  static std::expected<Blur, kernel::VersionRefused> make(te_types::id::NodeId id, BlurShape shape,
                                                          std::uint32_t version, Animated<double> radius);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override {
    return shape_ == BlurShape::Gaussian ? "talvo.spatial.gaussian_blur" : "talvo.spatial.box_blur";
  }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  Blur(te_types::id::NodeId id, BlurShape s, Animated<double> r) : id_(id), shape_(s), radius_(std::move(r)) {}

  te_types::id::NodeId id_;
  BlurShape shape_;
  Animated<double> radius_;
};

}  // namespace te_fx::spatial::blur
