#pragma once
// "talvo.colour.temperature": white balance by colour temperature and tint, as per-channel
// gains in linear light.
#include <array>
#include <expected>

#include "te_fx/effect.hpp"

namespace te_fx::colour::temperature {

using effect::Animated;

// The gains for a temperature and tint (both -1..1, clamped); (1, 1, 1) at 0 and 0.
std::array<float, 3> gains(float temperature, float tint);

class Temperature final : public effect::OneInput {
 public:
  static std::expected<Temperature, kernel::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                                 Animated<double> temperature,
                                                                 Animated<double> tint);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.colour.temperature"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  kernel::ComputeSpace computes_in() const override { return kernel::Linear{}; }
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  Temperature(te_types::id::NodeId id, Animated<double> t, Animated<double> n)
      : id_(id), temperature_(std::move(t)), tint_(std::move(n)) {}

  te_types::id::NodeId id_;
  Animated<double> temperature_, tint_;
};

}  // namespace te_fx::colour::temperature
