#pragma once
// Affine resampling of whole frames.
#include <cstdint>
#include <expected>
#include <optional>

#include "te_image/error.hpp"
#include "te_image/frame.hpp"
#include "te_image/pool.hpp"
#include "te_image/resample.hpp"

namespace te_image::warp {

// Maps source (x, y) to (a x + c y + e, b x + d y + f) in destination pixels.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  Affine about(double px, double py) const;
  std::optional<Affine> invert() const;
  bool is_finite() const;
  bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
  bool operator==(const Affine&) const = default;
};

std::expected<frame::Frame, error::ImageError> warp(const frame::Frame& frame, std::uint32_t width,
                                                    std::uint32_t height, const Affine& transform,
                                                    resample::Resampler filter, bool edge, const pool::FramePool& pool);

// Whole-pixel translation without filtering.
std::expected<frame::Frame, error::ImageError> moved(const frame::Frame& frame, std::uint32_t width,
                                                     std::uint32_t height, std::int64_t dx, std::int64_t dy, bool edge,
                                                     const pool::FramePool& pool);

}  // namespace te_image::warp
