#pragma once
// Straight and premultiplied alpha for whole frames.
#include <expected>

#include "te_image/error.hpp"
#include "te_image/frame.hpp"
#include "te_image/pool.hpp"

namespace te_image::alpha {

std::expected<frame::Frame, error::ImageError> premultiply(const frame::Frame& frame, const pool::FramePool& pool);
std::expected<frame::Frame, error::ImageError> unpremultiply(const frame::Frame& frame, const pool::FramePool& pool);
std::expected<frame::Frame, error::ImageError> map_alpha(const frame::Frame& frame, const pool::FramePool& pool,
                                                         bool premultiply);

// True when every pixel of an RGBA frame in process memory has full opacity.
bool is_opaque(const frame::Frame& frame);

}  // namespace te_image::alpha
