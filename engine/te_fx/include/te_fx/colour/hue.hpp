#pragma once
// "talvo.colour.hue": rotation of hue about the luminance axis, in the working space.
#include <array>
#include <expected>

#include "te_fx/effect.hpp"

namespace te_fx::colour::hue {

using effect::Animated;

// Rows red, green, blue of the matrix for a rotation in degrees.
std::array<std::array<float, 3>, 3> matrix(float degrees);

class Hue final : public effect::OneInput {
 public:
  static std::expected<Hue, kernel::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                         Animated<double> rotation);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.colour.hue"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  Hue(te_types::id::NodeId id, Animated<double> r) : id_(id), rotation_(std::move(r)) {}

  te_types::id::NodeId id_;
  Animated<double> rotation_;
};

}  // namespace te_fx::colour::hue
