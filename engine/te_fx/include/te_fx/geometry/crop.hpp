#pragma once
// "talvo.geometry.crop": makes the cropped margins transparent, edge pixels partly covered;
// amounts are fractions of their own axis.
#include <expected>

#include "te_fx/effect.hpp"

namespace te_fx::geometry::crop {

using effect::Animated;

// How much of pixel column (or row) i lies inside [near * n, n - far * n].
double cover(std::uint32_t i, std::uint32_t n, double near, double far);

class Crop final : public effect::OneInput {
 public:
  static std::expected<Crop, kernel::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                          Animated<double> left, Animated<double> right,
                                                          Animated<double> top, Animated<double> bottom);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.geometry.crop"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  Crop(te_types::id::NodeId id, Animated<double> l, Animated<double> r, Animated<double> t, Animated<double> b)
      : id_(id), left_(std::move(l)), right_(std::move(r)), top_(std::move(t)), bottom_(std::move(b)) {}

  te_types::id::NodeId id_;
  Animated<double> left_, right_, top_, bottom_;
};

}  // namespace te_fx::geometry::crop
