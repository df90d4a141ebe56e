/*
 * Builds sizes whose sides lie between 1 and max_side, scales them to fit a bounding box with the
 * aspect ratio kept, and formats them as text.
 */
#include "te_image/size.hpp"

#include <fmt/format.h>

namespace te_image::size {

std::expected<Size, error::ImageError> Size::make(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected(error::ZeroDimension{});
  if (width > max_side) return std::unexpected(error::DimensionTooLarge{width, max_side});
  if (height > max_side) return std::unexpected(error::DimensionTooLarge{height, max_side});
  Size s;
  s.width = width;
  s.height = height;
  return s;
}

Size Size::contain(Size bounds) const {
  // Sizes come from make(); a hand-built zero side is treated as 1 rather than divided by.
  const std::uint64_t w = width ? width : 1, h = height ? height : 1, bw = bounds.width, bh = bounds.height;
  std::uint64_t rw, rh;
  // Cross-multiplying compares the two aspect ratios without a division. 400x200 into 100x100
  // compares 40000 with 20000, so the width fills the box and the height becomes 50.
  if (w * bh < bw * h) {
    rw = w * bh / h;
    rh = bh;
  } else {
    rw = bw;
    rh = bw * h / w;
  }
  Size out;
  out.width = static_cast<std::uint32_t>(rw == 0 ? 1 : rw);
  out.height = static_cast<std::uint32_t>(rh == 0 ? 1 : rh);
  return out;
}

std::string debug(Size s) { return fmt::format("Size {{ width: {}, height: {} }}", s.width, s.height); }

}  // namespace te_image::size
