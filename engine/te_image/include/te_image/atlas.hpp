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

struct Atlas;

// Builds an atlas one picture at a time: the sheet is made up front for a planned number of
// cells (refused at once when it could not be), each picture is fitted into its cell as it is
// added and may be dropped afterwards. Finishing with fewer pictures than planned gives the
// same atlas as `Atlas::build` of the pictures added.
class Builder {
 public:
  static std::expected<Builder, error::ImageError> start(std::uint32_t cell_size, std::size_t planned,
                                                         const pool::FramePool& pool);
  Builder(Builder&&) noexcept = default;

  // Refused beyond the planned count.
  std::expected<void, error::ImageError> add(const frame::Frame& picture);
  std::expected<Atlas, error::ImageError> finish() &&;
  std::size_t added() const { return cells_.size(); }

 private:
  Builder(frame::FrameBuf sheet, std::uint32_t cell_size, std::size_t planned, const pool::FramePool& pool)
      : sheet_(std::move(sheet)), cell_size_(cell_size), planned_(planned), pool_(&pool) {}

  std::optional<frame::FrameBuf> sheet_;
  std::uint32_t cell_size_;
  std::size_t planned_;
  const pool::FramePool* pool_;
  std::vector<Cell> cells_;
  te_time::time::RationalTime first_pts_{};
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
