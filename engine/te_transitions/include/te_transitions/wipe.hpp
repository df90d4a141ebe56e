#pragma once
// The wipes: the incoming picture replaces the outgoing one pixel by pixel as the progress
// passes each pixel's value in a pattern (a line, an iris, blinds, a clock hand, barn doors or
// a greyscale map), with an optional soft edge.
#include <expected>
#include <memory>
#include <optional>
#include <variant>

#include <te_image/progress_map.hpp>
#include <te_types/anim.hpp>
#include <te_types/content.hpp>

#include "te_transitions/picture.hpp"

namespace te_transitions::wipe {

using namespace te_transitions::picture;  // NOLINT: the shared vocabulary
using te_image::progress_map::Metric;
using te_image::progress_map::ProgressMap;
using te_image::progress_map::ProgressShape;
using te_types::anim::Animated;
using te_types::anim::Point2;

namespace pattern {
struct Linear {
  Animated<double> angle;  // degrees
};
struct Iris {
  Metric metric = Metric::Euclidean;
  Animated<Point2> centre;  // offset from the frame centre, in frame widths
};
struct Blinds {
  Animated<double> angle;
  std::uint32_t count = 1;  // 0 is taken as 1
};
struct Clock {
  Animated<Point2> centre;
  Animated<double> start_angle;
};
struct Barn {
  Animated<double> angle;
};
struct Luma {
  std::shared_ptr<const ProgressMap> map;
  te_types::content::ContentHash source;  // the image the map was made from
  bool invert = false;                    // whether the map was made inverted
};
}  // namespace pattern

struct Pattern {
  std::variant<pattern::Linear, pattern::Iris, pattern::Blinds, pattern::Clock, pattern::Barn, pattern::Luma> kind;

  // The shape with its animated values sampled at the time; none for a luma map.
  std::optional<ProgressShape> shape_at(const te_time::time::RationalTime& time) const;
  // Whether no value of the pattern changes over time.
  bool is_static() const;
};

class Wipe final : public PictureTransition {
 public:
  // Softness becomes 0 when NaN and is otherwise clamped to [0, 0.5].
  static std::expected<Wipe, refused::TransitionRefused> make(NodeId id, std::uint32_t version, TimeRange region,
                                                              Pattern pattern, double ease_in, double ease_out,
                                                              double softness, std::uint32_t width,
                                                              std::uint32_t height, PixelFormat format,
                                                              BlendSpace blend);

  // Set before the node is shared; every pattern value v is then used as 1 - v.
  Wipe&& with_invert(bool invert) && {
    invert_ = invert;
    return std::move(*this);
  }

  std::string debug() const override;
  std::string_view kind_name() const override;
  void fingerprint(Fingerprinter& fp) const override;
  std::expected<Frame, ImageError> render(const Request& request) const override;

  const Pattern& pattern() const { return pattern_; }
  double softness() const { return softness_; }
  bool inverted() const { return invert_; }
  // The map computed once for a pattern that does not change; none for a keyframed one.
  const std::shared_ptr<const ProgressMap>& still() const { return still_; }

 private:
  Wipe(NodeId id, TimeRange region, curve::Ease ease, Pattern pattern, double softness, Size size, PixelFormat format,
       BlendSpace blend, std::shared_ptr<const ProgressMap> still)
      : PictureTransition(id, region, ease, size, format, blend), pattern_(std::move(pattern)), softness_(softness),
        still_(std::move(still)) {}

  Pattern pattern_;
  double softness_;
  bool invert_ = false;
  std::shared_ptr<const ProgressMap> still_;
};

}  // namespace te_transitions::wipe
