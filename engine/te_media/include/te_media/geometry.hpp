#pragma once
// How stored pictures are reshaped to look right: square pixels, desqueeze, turns and mirroring.
#include <cstdint>
#include <expected>
#include <optional>

#include "te_image/format.hpp"
#include "te_image/frame.hpp"
#include "te_image/orient.hpp"
#include "te_image/pool.hpp"
#include "te_image/resample.hpp"
#include "te_image/size.hpp"
#include "te_media/container.hpp"
#include "te_media/error.hpp"
#include "te_time/rational.hpp"

namespace te_media::geometry {

using te_time::rational::Rational;

struct SourceGeometry {
  std::optional<Rational> aspect_override;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  Rational sample_aspect = Rational::constant(1, 1);
  Rational desqueeze = Rational::constant(1, 1);
  bool mirror = false;
  te_image::orient::QuarterTurn turn{};

  static SourceGeometry of(const container::VideoInfo& video);

  Rational effective_aspect() const { return aspect_override ? *aspect_override : sample_aspect; }
  // No turn, no mirror and an aspect product of exactly 1/1 (false when the product overflows).
  bool is_identity() const;

  std::expected<te_image::size::Size, error::MediaError> square_pixel_size() const;
  std::expected<te_image::size::Size, error::MediaError> square_pixel_size_for(te_image::format::PixelFormat f) const;
  std::expected<te_image::frame::Frame, error::MediaError> apply(const te_image::frame::Frame& frame,
                                                                 te_image::resample::Resampler filter,
                                                                 const te_image::pool::FramePool& pool) const;

  bool operator==(const SourceGeometry&) const = default;
};

}  // namespace te_media::geometry
