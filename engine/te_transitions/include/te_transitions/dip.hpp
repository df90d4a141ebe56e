#pragma once
// "talvo.transition.dip": the outgoing picture fades to a colour, the colour to the incoming one.
#include <expected>

#include <te_image/generator.hpp>
#include <te_types/anim.hpp>

#include "te_transitions/picture.hpp"

namespace te_transitions::dip {

using namespace te_transitions::picture;  // NOLINT: the shared vocabulary
using te_image::generator::Rgba;
using te_types::anim::Animated;

class Dip final : public PictureTransition {
 public:
  // The midpoint becomes 0.5 when it is NaN and is otherwise clamped to [0.01, 0.99].
  static std::expected<Dip, refused::TransitionRefused> make(NodeId id, std::uint32_t version, TimeRange region,
                                                             Animated<Rgba> colour, double ease_in, double ease_out,
                                                             double midpoint, std::uint32_t width,
                                                             std::uint32_t height, PixelFormat format,
                                                             BlendSpace blend);

  std::string debug() const override;
  std::string_view kind_name() const override { return "talvo.transition.dip"; }
  void fingerprint(Fingerprinter& fp) const override;
  std::expected<Frame, ImageError> render(const Request& request) const override;

  double midpoint() const { return midpoint_; }

 private:
  Dip(NodeId id, TimeRange region, curve::Ease ease, Animated<Rgba> colour, double midpoint, Size size,
      PixelFormat format, BlendSpace blend)
      : PictureTransition(id, region, ease, size, format, blend), colour_(std::move(colour)), midpoint_(midpoint) {}

  Animated<Rgba> colour_;
  double midpoint_;
};

}  // namespace te_transitions::dip
