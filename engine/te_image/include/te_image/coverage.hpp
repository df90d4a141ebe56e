#pragma once
// Coverage maps: one value in [0, 1] per pixel, built from shapes and falloffs, combined and
// applied to frames.
#include <cstdint>
#include <expected>
#include <span>
#include <variant>
#include <vector>

#include "te_image/error.hpp"
#include "te_image/frame.hpp"

namespace te_image::coverage {

enum class CoverageOp : std::uint8_t { Add = 0, Subtract = 1, Intersect = 2 };
std::string_view debug_name(CoverageOp op);  // "Add", "Subtract", "Intersect"

struct Rect {
  double x = 0, y = 0;  // centre
  double a = 0, b = 0;  // half sides
  double rotation = 0;  // degrees
  double corner = 0;
};
struct Ellipse {
  double x = 0, y = 0;
  double a = 0, b = 0;  // semi-axes
  double rotation = 0;
};
struct Point {
  double x = 0, y = 0;
};
struct Polygon {
  std::vector<Point> points;
};

struct CoverageShape {
  std::variant<Rect, Ellipse, Polygon> kind;
};

struct Coverage {
  std::vector<float> values;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static Coverage uniform(std::uint32_t width, std::uint32_t height, float value);
  static Coverage from_shape(const CoverageShape& shape, std::uint32_t width, std::uint32_t height);
  static Coverage from_falloff(double cu, double cv, std::uint32_t width, std::uint32_t height, double inner,
                               double softness, double roundness);

  // Sizes must match; anything else is a programming error.
  void combine(CoverageOp op, const Coverage& other);
  void scale(float factor);
  std::expected<void, error::ImageError> feather(double radius);
  std::span<const float> row(std::uint32_t y) const;
};

// out = first + (second - first) * coverage, pixel by pixel.
std::expected<void, error::ImageError> mix(const Coverage& coverage, const frame::Frame& first,
                                           const frame::Frame& second, frame::FrameBuf& out);
// out = frame with its alpha multiplied by the coverage.
std::expected<void, error::ImageError> key_alpha(const Coverage& coverage, const frame::Frame& frame,
                                                 frame::FrameBuf& out);

}  // namespace te_image::coverage
