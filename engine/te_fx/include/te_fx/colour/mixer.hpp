/*
 * Turns three animated triples, together the nine numbers of the matrix, into a one-input graph
 * node. The constructor is private, so a node comes from make, which hands back either a Mixer or
 * a VersionRefused. OneInput settles the input count and the float formats, while alpha and
 * computes_in stay as inherited.
 */
#pragma once
// "talvo.colour.channel_mixer": a 3 x 3 matrix on R, G, B in the working space.
#include <expected>

#include "te_fx/effect.hpp"

namespace te_fx::colour::mixer {

using effect::Animated;
using effect::Point3;

class Mixer final : public effect::OneInput {
 public:
  static std::expected<Mixer, kernel::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                           Animated<Point3> red, Animated<Point3> green,
                                                           Animated<Point3> blue);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.colour.channel_mixer"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  Mixer(te_types::id::NodeId id, Animated<Point3> r, Animated<Point3> g, Animated<Point3> b)
      : id_(id), red_(std::move(r)), green_(std::move(g)), blue_(std::move(b)) {}

  te_types::id::NodeId id_;
  // Kept as animations, not sampled numbers, since one node serves requests for different times.
  Animated<Point3> red_, green_, blue_;
};

}  // namespace te_fx::colour::mixer
