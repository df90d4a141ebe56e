/*
 * Brings the incoming picture in along an angle, over an outgoing picture that either stands still
 * or is pushed away. render turns progress into an offset for each picture, moved shifts them, and
 * the shifted frames are then composited row by row. The motion setting decides whether the
 * outgoing picture travels, and it also selects the kind name that goes into the fingerprint.
 */
#include "te_transitions/slide.hpp"

#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <te_fx/effect.hpp>
#include <te_image/format.hpp>
#include <te_image/warp.hpp>

#include "rows.hpp"

namespace te_transitions::slide {

std::expected<Slide, refused::TransitionRefused> Slide::make(NodeId id, std::uint32_t version, TimeRange region,
                                                             Motion motion, double ease_in, double ease_out,
                                                             Animated<double> angle, std::uint32_t width,
                                                             std::uint32_t height, PixelFormat format) {
  if (auto ok = check(version, region); !ok) return std::unexpected(ok.error());
  return Slide(id, region, curve::Ease{ease_in, ease_out}, motion, std::move(angle), Size{width, height}, format);
}

// Returns the frame untouched when there is no shift and the size already fits, as for a still
// outgoing picture of the node's size. Otherwise it resamples into width by height, which is why
// render needs no size check of its own before mixing.
std::expected<Frame, ImageError> Slide::moved(std::uint32_t width, std::uint32_t height, const Frame& frame,
                                              const te_image::pool::FramePool& pool, double dx, double dy) {
  if (dx == 0.0 && dy == 0.0 && frame.size() == Size{width, height}) return frame;
  const te_image::warp::Affine shift{1.0, 0.0, 0.0, 1.0, dx, dy};
  return te_image::warp::warp(frame, width, height, shift, te_image::resample::Resampler::CatmullRom, false, pool);
}

std::string_view Slide::kind_name() const {
  return motion_ == Motion::Push ? "talvo.transition.push" : "talvo.transition.slide";
}

std::string Slide::debug() const {
  return fmt::format("Slide {{ id: {}, region: {}, ease: ({}, {}), motion: {}, angle: {}, invert: {}, size: {}x{}, "
                     "format: {} }}",
                     id_.to_string(), te_time::range::debug(region_), ease_.in, ease_.out,
                     motion_ == Motion::Push ? "push" : "slide", te_fx::effect::debug(angle_), invert_, size_.width,
                     size_.height, te_image::format::display(format_));
}

void Slide::fingerprint(Fingerprinter& fp) const {
  // The extra tag names the resampler used in moved. A change of filter there needs a new tag
  // here, or different pictures would share a fingerprint.
  fp.tag(kind_name()).u64(1).tag("catmull-rom");
  feed_region(fp);
  feed_ease(fp);
  angle_.fingerprint(fp);
  fp.u64(invert_ ? 1 : 0);
  feed_size_format(fp);
}

std::expected<Frame, ImageError> Slide::render(const Request& request) const {
  auto in = detail::inputs(request);
  if (!in) return std::unexpected(in.error());
  const double p = progress_at(request);
  if (p <= 0.0) return *in->a;
  if (p >= 1.0) return *in->b;
  // Inverting adds half a turn, which reverses the direction of travel.
  const double theta = (angle_.sample(request.time) + (invert_ ? 180.0 : 0.0)) * (std::numbers::pi / 180.0);
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double w = size_.width;
  const double h = size_.height;
  // B starts one travel distance behind its place, against the direction, and arrives at p = 1.
  const double v = w * std::abs(c) + h * std::abs(s);
  const double bx = -v * (1.0 - p) * c;
  const double by = -v * (1.0 - p) * s;
  double ax = 0.0, ay = 0.0;
  if (motion_ == Motion::Push) {
    // This equals v * p along the direction and keeps the pictures exactly one travel apart. At 0
    // degrees, width 1920 and p = 0.25, B sits at -1440 and A at 480.
    ax = c * v + bx;
    ay = s * v + by;
  }
  auto b = moved(size_.width, size_.height, *in->b, request.pool, bx, by);
  if (!b) return std::unexpected(b.error());
  auto a = moved(size_.width, size_.height, *in->a, request.pool, ax, ay);
  if (!a) return std::unexpected(a.error());
  return detail::mix_rows_split(
      request, size_, format_,
      [](std::uint32_t, std::span<float> out, std::span<const float> ra, std::span<const float> rb) {
        for (std::size_t x = 0; x < out.size(); x += 4) {
          // Where B's alpha is 0 A shows unchanged, and where it is 1 B replaces it; the alpha
          // channel follows the same formula.
          const float keep = 1.0f - rb[x + 3];  // B over A, premultiplied
          for (std::size_t k = x; k < x + 4; ++k) out[k] = ra[k] * keep + rb[k];
        }
      },
      *a, *b);
}

}  // namespace te_transitions::slide
