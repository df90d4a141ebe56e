#pragma once
// "talvo.key.luma": keeps pixels whose luma lies in a band and keys out the rest, with soft
// edges and an optional inversion, on straight colour.
#include <expected>

#include "te_fx/effect.hpp"

namespace te_fx::key::luma {

using effect::Animated;

// The factor of a soft band [lo, hi] with soft width s for a value x: each edge is a step when
// s is too small to move it, otherwise a smoothstep across the soft width.
float soft_band(float x, float lo, float hi, float s);

class LumaKey final : public effect::OneInput {
 public:
  static std::expected<LumaKey, kernel::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                             Animated<double> low, Animated<double> high,
                                                             Animated<double> softness, bool invert);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.key.luma"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  bool alpha() const override { return true; }
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  LumaKey(te_types::id::NodeId id, Animated<double> l, Animated<double> h, Animated<double> s, bool inv)
      : id_(id), low_(std::move(l)), high_(std::move(h)), softness_(std::move(s)), invert_(inv) {}

  te_types::id::NodeId id_;
  Animated<double> low_, high_, softness_;
  bool invert_;
};

}  // namespace te_fx::key::luma
