/*
 * Holds six animations, three per channel and three masters, and reduces them through at to one
 * set of Coefficients for a given time. Those nine floats describe the whole per-channel curve.
 * make either builds the node or returns a VersionRefused.
 */
#pragma once
// "talvo.colour.lift_gamma_gain": lift, gamma and gain per channel with masters, in linear
// light on straight colour.
#include <array>
#include <expected>

#include "te_fx/effect.hpp"

namespace te_fx::colour::wheels {

using effect::Animated;
using effect::Point3;

// Per channel: v = x * slope + lift, then approx_pow(v, exponent).
struct Coefficients {
  // The defaults change nothing: x * 1 + 0, raised to 1, is x. With slope 2, lift 0.1 and exponent
  // 2, an x of 0.2 gives v = 0.5 and then about 0.25.
  std::array<float, 3> lift{0, 0, 0}, slope{1, 1, 1}, exponent{1, 1, 1};
  bool identity() const;
};

class Wheels final : public effect::OneInput {
 public:
  static std::expected<Wheels, kernel::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                            Animated<Point3> lift, Animated<Point3> gamma,
                                                            Animated<Point3> gain, Animated<double> lift_master,
                                                            Animated<double> gamma_master,
                                                            Animated<double> gain_master);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.colour.lift_gamma_gain"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  // Lift and exponent do not scale with coverage. A straight 0.5 at alpha 0.5 is stored
  // premultiplied as 0.25; squaring that gives 0.0625, where the right premultiplied result is
  // 0.25 * 0.5 = 0.125.
  bool alpha() const override { return true; }
  kernel::ComputeSpace computes_in() const override { return kernel::Linear{}; }
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

  Coefficients at(const kernel::RationalTime& time) const;

 private:
  Wheels(te_types::id::NodeId id, Animated<Point3> l, Animated<Point3> g, Animated<Point3> k, Animated<double> lm,
         Animated<double> gm, Animated<double> km)
      : id_(id), lift_(std::move(l)), gamma_(std::move(g)), gain_(std::move(k)), lift_master_(std::move(lm)),
        gamma_master_(std::move(gm)), gain_master_(std::move(km)) {}

  te_types::id::NodeId id_;
  Animated<Point3> lift_, gamma_, gain_;
  Animated<double> lift_master_, gamma_master_, gain_master_;
};

}  // namespace te_fx::colour::wheels
