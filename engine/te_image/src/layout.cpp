/*
 * Lays out the planes of a picture one after another in a single buffer, refusing odd sides that
 * chroma subsampling cannot halve and sizes that do not fit in 64 bits.
 */
#include "te_image/layout.hpp"

namespace te_image::layout {

namespace {
using u128 = unsigned __int128;
constexpr u128 u64_max = ~std::uint64_t{0};

// A value that is already a multiple, zero included, stays as it is.
u128 round_up(u128 v) { return (v + (row_alignment - 1)) / row_alignment * row_alignment; }
}  // namespace

std::expected<FrameLayout, ImageError> FrameLayout::make(PixelFormat f, Size s) {
  const std::uint32_t sx = format::chroma_shift_x(f), sy = format::chroma_shift_y(f);
  // With a shift of 1, a width of 5 would give 2 chroma columns and leave the fifth luma column
  // without one.
  if ((sx != 0 && (s.width & 1u) != 0) || (sy != 0 && (s.height & 1u) != 0))
    return std::unexpected(error::OddDimension{f, s});

  FrameLayout out;
  out.size = s;
  out.format = f;
  out.plane_count = format::plane_count(f);
  u128 total = 0;
  for (std::uint32_t p = 0; p < out.plane_count; ++p) {
    PlaneLayout pl;
    pl.element_bytes = p == 0 ? format::element_bytes(f) : format::chroma_element_bytes(f);
    pl.width = p == 0 ? s.width : (s.width >> sx);
    pl.height = p == 0 ? s.height : (s.height >> sy);
    const u128 stride = round_up(u128{pl.element_bytes} * pl.width);
    const u128 plane_bytes = stride * pl.height;
    // Tested in 128 bits before the casts below, which would otherwise cut off the high bits
    // silently.
    if (stride > u64_max || plane_bytes > u64_max) return std::unexpected(error::FrameTooLarge{plane_bytes});
    pl.offset = static_cast<std::uint64_t>(total);
    pl.stride = static_cast<std::uint64_t>(stride);
    total += plane_bytes;
    if (total > u64_max) return std::unexpected(error::FrameTooLarge{total});
    out.planes[p] = pl;
  }
  out.total_bytes = static_cast<std::uint64_t>(total);
  return out;
}

std::expected<PlaneLayout, ImageError> FrameLayout::plane(std::uint64_t index) const {
  if (index >= plane_count) return std::unexpected(error::NoSuchPlane{index, plane_count});
  return planes[index];
}

}  // namespace te_image::layout
