#pragma once
// "talvo.colour.grade": exposure, contrast about linear mid-grey, gamma and saturation, in
// linear light. Rows run on the data-parallel pool; the kernel also offers a per-pixel stage.
#include <array>
#include <expected>

#include "te_fx/effect.hpp"

namespace te_fx::colour::grade {

using effect::Animated;

// Sign-keeping power: -x gives -(|x|^p); 0 and NaN give 0 with the sign of x.
float approx_pow(float x, float p);

// x * k0 + k1, then approx_pow(x, k2), then saturation k3 about luminance.
struct Coefficients {
  float k0 = 1, k1 = 0, k2 = 1, k3 = 1;
  bool identity() const { return k0 == 1.0f && k1 == 0.0f && k2 == 1.0f && k3 == 1.0f; }
  static Coefficients of(double exposure, double contrast, double gamma, double saturation);
};

class Grade final : public effect::OneInput {
 public:
  static constexpr std::uint32_t version = 2;

  static std::expected<Grade, kernel::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                           Animated<double> exposure, Animated<double> contrast,
                                                           Animated<double> gamma, Animated<double> saturation);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.colour.grade"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  kernel::ComputeSpace computes_in() const override { return kernel::Linear{}; }
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;
  std::shared_ptr<const kernel::Stage> point(kernel::RationalTime time) const override;

  Coefficients at(const kernel::RationalTime& time) const;

 private:
  Grade(te_types::id::NodeId id, Animated<double> e, Animated<double> c, Animated<double> g, Animated<double> s)
      : id_(id), exposure_(std::move(e)), contrast_(std::move(c)), gamma_(std::move(g)), saturation_(std::move(s)) {}

  te_types::id::NodeId id_;
  Animated<double> exposure_, contrast_, gamma_, saturation_;
};

}  // namespace te_fx::colour::grade
