#pragma once
// "talvo.colour.curves": a master tone curve over one curve per channel, on straight colour.
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include <te_image/curve.hpp>

#include "te_fx/effect.hpp"

namespace te_fx::colour::curves {

using Points = std::span<const std::pair<double, double>>;

// The first point list the tone curve refused: "master", "red", "green" or "blue", and why.
struct CurveRefused {
  std::string_view parameter;
  te_image::error::ImageError error;
  bool operator==(const CurveRefused&) const = default;
};

using Refusal = std::variant<kernel::VersionRefused, CurveRefused>;

class Curves final : public effect::OneInput {
 public:
  static std::expected<Curves, Refusal> make(te_types::id::NodeId id, std::uint32_t version, Points master,
                                             Points red, Points green, Points blue);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.colour.curves"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  bool alpha() const override { return true; }
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  using Curve = te_image::curve::ToneCurve;
  Curves(te_types::id::NodeId id, Curve m, Curve r, Curve g, Curve b)
      : id_(id), master_(std::move(m)), red_(std::move(r)), green_(std::move(g)), blue_(std::move(b)) {}

  te_types::id::NodeId id_;
  Curve master_, red_, green_, blue_;
};

}  // namespace te_fx::colour::curves
