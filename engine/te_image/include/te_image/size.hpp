#pragma once
// Frame size: both sides 1..=65536.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>

namespace te_image::error {
struct ImageError;
}

namespace te_image::size {

inline constexpr std::uint32_t max_side = 65536;

struct Size {
  std::uint32_t width = 1;
  std::uint32_t height = 1;

  // The only checked way to make a size; a zero side is tested before a side over the ceiling.
  static std::expected<Size, error::ImageError> make(std::uint32_t width, std::uint32_t height);

  // The largest size of this aspect that fits in bounds (integer arithmetic, sides at least 1).
  Size contain(Size bounds) const;

  std::uint64_t area() const { return std::uint64_t{width} * height; }

  bool operator==(const Size&) const = default;
};

// "Size { width: 1920, height: 1080 }"
std::string debug(Size s);

}  // namespace te_image::size

#include "te_image/error.hpp"
