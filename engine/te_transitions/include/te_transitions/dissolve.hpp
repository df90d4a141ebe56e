/*
 * Declares a two-input picture transition that keeps no state of its own: region, easing, size,
 * format and blend space all live in PictureTransition. Callers get an instance or a refusal from
 * make, then use it through the overridden kernel methods.
 */
#pragma once
// "talvo.transition.dissolve": the outgoing picture blended into the incoming one.
#include <expected>

#include "te_transitions/picture.hpp"

namespace te_transitions::dissolve {

using namespace te_transitions::picture;  // NOLINT: the shared vocabulary

class Dissolve final : public PictureTransition {
 public:
  // The only public way to build one from parameters: the inherited constructor stays protected,
  // as in the base.
  static std::expected<Dissolve, refused::TransitionRefused> make(NodeId id, std::uint32_t version, TimeRange region,
                                                                  double ease_in, double ease_out, std::uint32_t width,
                                                                  std::uint32_t height, PixelFormat format,
                                                                  BlendSpace blend);

  std::string debug() const override;
  std::string_view kind_name() const override { return "talvo.transition.dissolve"; }
  void fingerprint(Fingerprinter& fp) const override;
  std::expected<Frame, ImageError> render(const Request& request) const override;

 private:
  using PictureTransition::PictureTransition;
};

}  // namespace te_transitions::dissolve
