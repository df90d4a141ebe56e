/*
 * Describes how a stream's pictures carry fields, as a small value that can be stored beside a
 * media index. Cadence::detect works from scores, optional parities and the container's field
 * order, while the factories build a value directly.
 */
#pragma once
// Field cadence: progressive, interlaced at field rate, or 3:2 pulldown to undo.
#include <cstdint>
#include <optional>
#include <span>

#include "te_image/deinterlace.hpp"
#include "te_media/container.hpp"

namespace te_media::fields {

using te_image::deinterlace::FieldParity;

inline constexpr std::size_t sample_pictures = 24;
inline constexpr std::size_t pulldown_minimum = 10;
inline constexpr float combed_threshold = 0.02f;
inline constexpr double combed_ratio = 2.5;

struct Cadence {
  enum class Kind : std::uint8_t { Progressive, Interlaced, Pulldown };
  Kind kind = Kind::Progressive;
  FieldParity first_field = FieldParity::TopFirst;  // Interlaced and Pulldown
  std::uint8_t phase = 0;                           // Pulldown, 0..4

  static Cadence progressive() { return {}; }
  static Cadence interlaced(FieldParity f) { return {Kind::Interlaced, f, 0}; }
  // A 3:2 pulldown pattern repeats after five pictures, so the phase must be 0 to 4; it is stored
  // as given.
  static Cadence pulldown(FieldParity f, std::uint8_t phase) { return {Kind::Pulldown, f, phase}; }

  static Cadence detect(std::span<const float> scores, std::span<const std::optional<FieldParity>> parities,
                        container::FieldOrder order);

  // Same kind with equal fields.
  bool operator==(const Cadence& o) const {
    // Fields that a kind does not use are ignored: Interlaced with phase 0 equals Interlaced with
    // phase 3 when the first field agrees.
    if (kind != o.kind) return false;
    if (kind == Kind::Progressive) return true;
    if (kind == Kind::Interlaced) return first_field == o.first_field;
    return first_field == o.first_field && phase == o.phase;
  }
};

}  // namespace te_media::fields
