/*
 * Describes where each plane of a picture lies in one block of storage, so that row and plane
 * access can work from offsets and strides.
 */
#pragma once
// Plane geometry of a format at a size: 64-byte strides, planes back to back.
#include <array>
#include <cstdint>
#include <expected>

#include "te_image/error.hpp"
#include "te_image/format.hpp"
#include "te_image/size.hpp"

namespace te_image::layout {

using error::ImageError;
using format::PixelFormat;
using size::Size;

inline constexpr std::uint64_t row_alignment = 64;

struct PlaneLayout {
  std::uint64_t offset = 0;
  std::uint64_t stride = 0;
  std::uint64_t element_bytes = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::uint64_t bytes() const { return stride * height; }
  // Pixel bytes only, without the padding up to the stride: 100 Rgba8 pixels give 400, while the
  // next multiple of 64 is 448.
  std::uint64_t row_length() const { return element_bytes * width; }
  bool operator==(const PlaneLayout&) const = default;
};

struct FrameLayout {
  Size size{};
  // Has three slots for every format; plane_count tells how many are in use.
  std::array<PlaneLayout, 3> planes{};
  std::uint32_t plane_count = 0;
  std::uint64_t total_bytes = 0;
  PixelFormat format = PixelFormat::Rgba8;

  static std::expected<FrameLayout, ImageError> make(PixelFormat format, Size size);

  std::expected<PlaneLayout, ImageError> plane(std::uint64_t index) const;

  bool operator==(const FrameLayout&) const = default;
};

}  // namespace te_image::layout
