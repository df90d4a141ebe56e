#pragma once
// "talvo.spatial.unsharp": pushes every value away from its Gaussian-blurred neighbourhood,
// leaving differences below a threshold alone.
#include <expected>
#include <span>

#include "te_fx/effect.hpp"

namespace te_fx::spatial::unsharp {

using effect::Animated;

// One row of values: out = i + w(i - b) * amount, w fading the difference in between the
// threshold and one and a half times it (threshold 0: the whole difference).
void sharpen(std::span<const float> input, std::span<const float> blurred, std::span<float> out, float amount,
             float threshold);

class Unsharp final : public effect::OneInput {
 public:
  static std::expected<Unsharp, kernel::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                             Animated<double> radius, Animated<double> amount,
                                                             Animated<double> threshold);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.spatial.unsharp"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  Unsharp(te_types::id::NodeId id, Animated<double> r, Animated<double> a, Animated<double> t)
      : id_(id), radius_(std::move(r)), amount_(std::move(a)), threshold_(std::move(t)) {}

  te_types::id::NodeId id_;
  Animated<double> radius_, amount_, threshold_;
};

}  // namespace te_fx::spatial::unsharp
