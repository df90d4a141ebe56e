/*
 * Works out how a coded picture must be stretched, mirrored and turned for display, and does it.
 * Only the width is stretched, by the pixel aspect times the desqueeze; the height stays as coded.
 * Sizes are computed along the picture's axes before the turn, so apply has to scale first and
 * orient afterwards.
 */
#include "te_media/geometry.hpp"

namespace te_media::geometry {

using te_image::format::PixelFormat;
using te_time::time::TimeError;

SourceGeometry SourceGeometry::of(const container::VideoInfo& v) {
  SourceGeometry g;
  g.width = v.size.width;
  g.height = v.size.height;
  g.sample_aspect = v.sample_aspect;
  g.turn = te_image::orient::QuarterTurn::from_degrees(v.rotation);
  return g;
}

bool SourceGeometry::is_identity() const {
  if (turn.turns != 0 || mirror) return false;
  // An overflowing product counts as no identity, so a caller goes on to apply, which reports the
  // overflow as an error.
  auto a = effective_aspect().checked_mul(desqueeze);
  return a && *a == Rational::constant(1, 1);
}

std::expected<te_image::size::Size, error::MediaError> SourceGeometry::square_pixel_size() const {
  auto a = effective_aspect().checked_mul(desqueeze);
  if (!a) return std::unexpected(error::Time{TimeError::Overflow});
  std::uint32_t w = width;
  if (!(*a == Rational::constant(1, 1))) {
    const __int128 num = a->num(), den = a->den();
    // Rounds to the nearest pixel, in 128 bits so that the product cannot overflow: 720 at 16/15
    // gives (11520 + 7) / 15 = 768.
    __int128 scaled = (static_cast<__int128>(width) * num + den / 2) / den;
    if (scaled < 1) scaled = 1;
    // Bounded before the cast, which would otherwise cut off high bits and yield an unrelated
    // width.
    if (scaled > 65536) scaled = 65536;
    w = static_cast<std::uint32_t>(scaled);
  }
  auto s = te_image::size::Size::make(w, height);
  if (!s) return std::unexpected(error::Image{s.error()});
  return *s;
}

std::expected<te_image::size::Size, error::MediaError> SourceGeometry::square_pixel_size_for(PixelFormat f) const {
  auto s = square_pixel_size();
  if (!s) return s;
  const bool halved = f == PixelFormat::Nv12 || f == PixelFormat::P010 || f == PixelFormat::Yuv420P ||
                      f == PixelFormat::Yuv422P;
  std::uint32_t w = s->width;
  // These formats share one chroma sample between two columns, so an odd width goes up by one: 853
  // becomes 854. The height is not adjusted.
  if (halved && w % 2 == 1) w += 1;
  auto aligned = te_image::size::Size::make(w, s->height);
  if (!aligned) return std::unexpected(error::Image{aligned.error()});
  return *aligned;
}

std::expected<te_image::frame::Frame, error::MediaError> SourceGeometry::apply(
    const te_image::frame::Frame& frame, te_image::resample::Resampler filter,
    const te_image::pool::FramePool& pool) const {
  auto target = square_pixel_size_for(frame.format());
  if (!target) return std::unexpected(target.error());
  te_image::frame::Frame sized = frame;
  // A picture already at its target size skips the resampling and keeps its exact samples.
  if (!(*target == frame.size())) {
    auto scaled = te_image::resample::scale(frame, target->width, target->height, filter, pool);
    if (!scaled) return std::unexpected(error::Image{scaled.error()});
    sized = *scaled;
  }
  auto turned = te_image::orient::orient(sized, mirror, turn, pool);
  if (!turned) return std::unexpected(error::Image{turned.error()});
  return *turned;
}

}  // namespace te_media::geometry
