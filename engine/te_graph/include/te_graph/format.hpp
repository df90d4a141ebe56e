#pragma once
// Sets of pixel formats, as 12 bits in format-code order.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "te_image/format.hpp"

namespace te_graph::format {

using te_image::format::PixelFormat;

struct FormatSet {
  std::uint16_t bits = 0;

  static constexpr std::uint16_t full_bits = 4095;
  static constexpr FormatSet full() { return {full_bits}; }
  static constexpr FormatSet empty() { return {0}; }
  static constexpr FormatSet of(std::initializer_list<PixelFormat> formats) {
    std::uint16_t b = 0;
    for (PixelFormat f : formats) b = static_cast<std::uint16_t>(b | (1u << te_image::format::code(f)));
    return {b};
  }
  // Only the twelve format bits are kept.
  static constexpr FormatSet from_bits(std::uint16_t b) { return {static_cast<std::uint16_t>(b & full_bits)}; }

  constexpr bool contains(PixelFormat f) const { return ((bits >> te_image::format::code(f)) & 1u) != 0; }
  constexpr bool is_empty() const { return bits == 0; }
  constexpr FormatSet intersect(FormatSet o) const { return {static_cast<std::uint16_t>(bits & o.bits)}; }
  constexpr bool operator==(const FormatSet&) const = default;

  // The best member: more bits per sample, then RGBA, then not chroma-subsampled; earlier code
  // on a full tie. None for the empty set.
  std::optional<PixelFormat> widest() const;
};

// "FormatSet(4095)"
std::string debug(FormatSet s);

// Bits per sample: 8, 16, 16, 32, 8, 16, 32, 8, 10, 8, 8, 8 in code order.
std::uint32_t bits_per_sample(PixelFormat f);

}  // namespace te_graph::format
