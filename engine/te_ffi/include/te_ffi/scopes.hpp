#pragma once
// Scope measurements of one frame handed out as blocks of little-endian counts.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "te_image/colour.hpp"
#include "te_image/error.hpp"
#include "te_image/frame.hpp"
#include "te_image/scopes.hpp"

namespace te_ffi::scopes {

inline constexpr std::uint32_t scope_columns = 256;

struct Block {
  std::vector<std::uint8_t> bytes;  // columns x rows counts
  std::uint32_t kind = 0;
  std::uint32_t columns = scope_columns;
  std::uint32_t rows = 0;
  std::uint32_t bytes_per_count = 0;

  // The histogram: red, green, blue and luma, 256 bins each.
  static Block counts32(const te_image::scopes::Histogram& histogram);
  static Block counts16(std::uint32_t kind, std::uint32_t rows, std::span<const std::uint16_t> counts);
};

// The four kind bits asked for; none when no known bit is set.
std::optional<std::uint32_t> kinds_of(std::uint32_t asked);
// 10 bits for PQ and HLG projects, 8 otherwise.
std::uint8_t depth_for(te_image::colour::TransferFunction transfer);

// The blocks in the order histogram, waveform, parade, vector scope.
std::vector<Block> blocks_of(const te_image::scopes::ScopeSet& set);
// The block count, then per block kind, columns, rows, bytes per count and the counts.
std::vector<std::uint8_t> serialised(const std::vector<Block>& blocks);

std::expected<std::vector<std::uint8_t>, te_image::error::ImageError> measured(const te_image::frame::Frame& frame,
                                                                              std::uint32_t kinds,
                                                                              std::uint8_t depth);

}  // namespace te_ffi::scopes
