/*
 * Keeps a centre and four scalar settings as animations and offers them to the graph as a
 * one-input node. make either builds the node or returns a VersionRefused. computes_in asks for
 * linear light, and alpha stays as inherited.
 */
#pragma once
// "talvo.colour.vignette": darkens (or brightens) towards the edges through a soft
// round-to-rectangular mask, in linear light.
#include <expected>

#include "te_fx/effect.hpp"

namespace te_fx::colour::vignette {

using effect::Animated;
using effect::Point2;

class Vignette final : public effect::OneInput {
 public:
  // The last four arguments share one type, so swapping two of them still compiles; the order is
  // radius, softness, roundness, amount.
  static std::expected<Vignette, kernel::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                              Animated<Point2> centre, Animated<double> radius,
                                                              Animated<double> softness, Animated<double> roundness,
                                                              Animated<double> amount);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.colour.vignette"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  kernel::ComputeSpace computes_in() const override { return kernel::Linear{}; }
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  // Takes the same order as make; q goes to roundness_ and a to amount_.
  Vignette(te_types::id::NodeId id, Animated<Point2> c, Animated<double> r, Animated<double> s, Animated<double> q,
           Animated<double> a)
      : id_(id), centre_(std::move(c)), radius_(std::move(r)), softness_(std::move(s)), roundness_(std::move(q)),
        amount_(std::move(a)) {}

  te_types::id::NodeId id_;
  Animated<Point2> centre_;
  Animated<double> radius_, softness_, roundness_, amount_;
};

}  // namespace te_fx::colour::vignette
