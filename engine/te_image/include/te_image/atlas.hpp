#pragma once
// Thumbnail atlases: small pictures of sampled frames in one column of square cells on one
// sheet, stored as the "THMB" blob.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "te_image/error.hpp"
#include "te_image/frame.hpp"

namespace te_image::pool {
class FramePool;
}

namespace te_image::atlas {

inline constexpr std::uint32_t max_cell_size = 512;
inline constexpr std::uint32_t max_cells = 4096;
inline constexpr std::uint32_t blob_version = 1;

struct Cell {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Cell&) const = default;
};

struct Atlas {
  std::vector<Cell> cells;
  frame::Frame sheet;  // Rgba8, straight alpha
  std::uint32_t cell_size = 0;

  static std::expected<Atlas, error::ImageError> build(std::span<const frame::Frame> frames, std::uint32_t cell_size,
                                                       const pool::FramePool& pool);
  std::expected<std::vector<std::uint8_t>, error::ImageError> to_bytes() const;
  // Nothing when the bytes are not a readable blob whose cells all lie on its sheet.
  static std::optional<Atlas> from_bytes(std::span<const std::uint8_t> bytes, const pool::FramePool& pool);
};

}  // namespace te_image::atlas
