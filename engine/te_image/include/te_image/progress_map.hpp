/*
 * Computes, for each pixel, when it switches during a transition. A ProgressShape holds parameters
 * without a picture size; its sampler method binds them to a width and height, and the Sampler
 * then gives values by point or by row. ProgressMap keeps a whole picture of values, made from a
 * shape or from a frame's luma.
 */
#pragma once
// Transition progress maps: how late in a transition each pixel changes.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "te_image/error.hpp"
#include "te_image/frame.hpp"

namespace te_image::progress_map {

enum class Metric : std::uint8_t { Euclidean = 0, Chebyshev = 1, Manhattan = 2 };

struct Linear {
  double angle = 0;
};
struct Iris {
  Metric metric = Metric::Euclidean;
  double x = 0, y = 0;
};
struct Blinds {
  std::uint32_t count = 1;
  double angle = 0;
};
struct Clock {
  double start = 0;
  double x = 0, y = 0;
};
struct Barn {
  double angle = 0;
};

class Sampler;

struct ProgressShape {
  std::variant<Linear, Iris, Blinds, Clock, Barn> kind;
  // The tag is the position in the variant, so Blinds gives 2; reordering the alternatives changes
  // it.
  std::uint8_t tag() const { return static_cast<std::uint8_t>(kind.index()); }
  Sampler sampler(std::uint32_t width, std::uint32_t height) const;
};

// A shape prepared for one picture size; computes values row by row.
class Sampler {
 public:
  // These numbers differ from ProgressShape::tag: Iris is 3 here and 1 there, so one cannot be
  // cast to the other.
  enum class Kind : std::uint8_t { Linear = 0, Blinds = 1, Barn = 2, Iris = 3, Clock = 4 };

  float at(std::uint32_t x, std::uint32_t y) const;
  // out must hold exactly `width` values.
  void row_into(std::uint32_t y, std::span<float> out) const;
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  friend struct ProgressShape;
  Kind kind_ = Kind::Linear;
  double c_ = 1, s_ = 0, k_ = 1, count_ = 1;  // linear, blinds, barn
  double cx_ = 0, cy_ = 0, start_ = 0;        // iris, clock
  Metric metric_ = Metric::Euclidean;
  std::uint32_t width_ = 0, height_ = 0;
  double scale_ = 1, ox_ = 0, oy_ = 0;
};

struct ProgressMap {
  std::vector<float> values;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static ProgressMap make(const ProgressShape& shape, std::uint32_t width, std::uint32_t height);
  static std::expected<ProgressMap, error::ImageError> from_luma(const frame::Frame& frame, bool invert);
  // The span owns nothing, so it must not outlive the map.
  std::span<const float> row(std::uint32_t y) const;
};

}  // namespace te_image::progress_map
