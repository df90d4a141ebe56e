/*
 * Declares a one-input colour effect that stores three animated offsets, one for each tonal range.
 * Instances are built through make, which hands back a refused version as an error value; the
 * constructor is private. Offsets are animated, so a render depends on the time it is asked for.
 */
#pragma once
// "talvo.colour.balance": colour offsets for shadows, midtones and highlights weighted by
// luminance, in the working space on straight colour.
#include <expected>

#include "te_fx/effect.hpp"

namespace te_fx::colour::balance {

using effect::Animated;
using effect::Point3;

class Balance final : public effect::OneInput {
 public:
  static std::expected<Balance, kernel::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                             Animated<Point3> shadows, Animated<Point3> midtones,
                                                             Animated<Point3> highlights);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.colour.balance"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  bool alpha() const override { return true; }
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  // The three offsets share one type, so swapping two arguments would still compile; keep the
  // order shadows, midtones, highlights.
  Balance(te_types::id::NodeId id, Animated<Point3> s, Animated<Point3> m, Animated<Point3> h)
      : id_(id), shadows_(std::move(s)), midtones_(std::move(m)), highlights_(std::move(h)) {}

  te_types::id::NodeId id_;
  Animated<Point3> shadows_, midtones_, highlights_;
};

}  // namespace te_fx::colour::balance
