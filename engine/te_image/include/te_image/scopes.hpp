#pragma once
// Video scopes: histogram, luma waveform, RGB parade and vectorscope as raw counts.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "te_image/error.hpp"
#include "te_image/frame.hpp"

namespace te_image::scopes {

inline constexpr std::uint32_t want_histogram = 1;
inline constexpr std::uint32_t want_waveform = 2;
inline constexpr std::uint32_t want_parade = 4;
inline constexpr std::uint32_t want_vectorscope = 8;

struct Histogram {
  std::array<std::array<std::uint32_t, 256>, 4> counts{};  // red, green, blue, luma
  const std::array<std::uint32_t, 256>& channel(std::size_t index) const { return counts[index < 3 ? index : 3]; }
};

// 256 rows (column bucket) of 256 entries (level), saturating 16-bit counts.
using Grid = std::vector<std::uint16_t>;

struct Parade {
  std::array<Grid, 3> grids;  // red, green, blue
  const Grid& channel(std::size_t index) const { return grids[index < 2 ? index : 2]; }
};

struct ScopeSet {
  std::optional<Histogram> histogram;
  std::optional<Grid> waveform;
  std::optional<Parade> parade;
  std::optional<Grid> vectorscope;  // row: Cr bucket, entry: Cb bucket
};

std::expected<ScopeSet, error::ImageError> measure(const frame::Frame& frame, std::uint32_t flags, std::uint8_t bits);

}  // namespace te_image::scopes
