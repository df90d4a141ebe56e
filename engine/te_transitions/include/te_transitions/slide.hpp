#pragma once
// "talvo.transition.slide" and "talvo.transition.push": the incoming picture travels in over the
// outgoing one, which stays (slide) or is pushed out ahead of it (push).
#include <expected>

#include <te_image/pool.hpp>
#include <te_types/anim.hpp>

#include "te_transitions/picture.hpp"

namespace te_transitions::slide {

using namespace te_transitions::picture;  // NOLINT: the shared vocabulary
using te_types::anim::Animated;

enum class Motion : std::uint8_t { Slide = 0, Push = 1 };

class Slide final : public PictureTransition {
 public:
  static std::expected<Slide, refused::TransitionRefused> make(NodeId id, std::uint32_t version, TimeRange region,
                                                               Motion motion, double ease_in, double ease_out,
                                                               Animated<double> angle, std::uint32_t width,
                                                               std::uint32_t height, PixelFormat format);

  // Set before the node is shared; turns the direction of travel by 180 degrees.
  Slide&& with_invert(bool invert) && {
    invert_ = invert;
    return std::move(*this);
  }

  // The frame moved by (dx, dy) pixels on a width x height canvas, transparent where it does
  // not reach; the frame itself when nothing moves and the size already matches.
  static std::expected<Frame, ImageError> moved(std::uint32_t width, std::uint32_t height, const Frame& frame,
                                                const te_image::pool::FramePool& pool, double dx, double dy);

  std::string debug() const override;
  std::string_view kind_name() const override;
  void fingerprint(Fingerprinter& fp) const override;
  std::expected<Frame, ImageError> render(const Request& request) const override;

  Motion motion() const { return motion_; }
  bool inverted() const { return invert_; }

 private:
  Slide(NodeId id, TimeRange region, curve::Ease ease, Motion motion, Animated<double> angle, Size size,
        PixelFormat format)
      : PictureTransition(id, region, ease, size, format, BlendSpace::Working), motion_(motion),
        angle_(std::move(angle)) {}

  Motion motion_;
  Animated<double> angle_;
  bool invert_ = false;
};

}  // namespace te_transitions::slide
