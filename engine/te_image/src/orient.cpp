/*
 * Builds a new frame holding the source mirrored and/or turned by quarter turns. Angles are first
 * snapped to a quarter turn; orient then walks the planes of the output and, for each output row,
 * copy_row works backwards to the source point that lands at each position. Rows are filled in
 * parallel pieces, which only read the source.
 */
#include "te_image/orient.hpp"

#include <cstring>

#include "te_image/messages.hpp"
#include "te_image/rows.hpp"

namespace te_image::orient {

QuarterTurn QuarterTurn::from_degrees(std::int32_t degrees) {
  // The remainder keeps the sign of the angle, so negatives are lifted into 0..359: -90 becomes
  // 270 and yields 3. Halfway angles round up, 45 to 1 and 315 to a full turn, which is 0.
  std::int32_t r = degrees % 360;
  if (r < 0) r += 360;
  if (r >= 45 && r <= 134) return {1};
  if (r >= 135 && r <= 224) return {2};
  if (r >= 225 && r <= 314) return {3};
  return {0};
}

namespace {

template <std::size_t P>
void copy_row(std::uint8_t* out, const std::uint8_t* src, std::uint64_t stride, std::uint32_t W, std::uint32_t H,
              std::uint32_t y, std::uint32_t out_w, std::uint8_t turn, bool mirror, std::size_t point) {
  // For W = 4, H = 3 and turn 1, output (0, 0) reads column 0 of row 2, the bottom left corner, so
  // the turn is clockwise.
  for (std::uint32_t x = 0; x < out_w; ++x) {
    std::uint32_t c, r;
    switch (turn) {
      case 0: c = x; r = y; break;
      case 1: c = y; r = H - 1 - x; break;
      case 2: c = W - 1 - x; r = H - 1 - y; break;
      default: c = W - 1 - y; r = x; break;
    }
    // Flipping the source column after the turn is resolved means the picture is mirrored first
    // and turned second.
    if (mirror) c = W - 1 - c;
    const std::uint8_t* s = src + stride * r + std::size_t{c} * point;
    if constexpr (P != 0) {
      std::memcpy(out + std::size_t{x} * P, s, P);
    } else {
      std::memcpy(out + std::size_t{x} * point, s, point);
    }
  }
}

}  // namespace

std::expected<frame::Frame, error::ImageError> orient(const frame::Frame& frame, bool mirror, QuarterTurn turn,
                                                      const pool::FramePool& pool) {
  const std::uint8_t t = turn.turns & 3u;
  if (!mirror && t == 0) return frame;
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  const format::PixelFormat f = frame.format();
  size::Size out_size = frame.size();
  if (t == 1 || t == 3) {
    // A quarter turn swaps the two chroma shifts, so a format with unequal ones could not hold the
    // result.
    if (format::chroma_shift_x(f) != format::chroma_shift_y(f))
      return std::unexpected(error::UnsupportedFormat{f, messages::wanted_symmetric_chroma});
    out_size = size::Size{frame.size().height, frame.size().width};
  }
  auto out = pool.acquire(f, out_size);
  if (!out) return std::unexpected(out.error());
  const frame::BufferRef& src = **cpu;
  for (std::uint32_t p = 0; p < out->layout().plane_count; ++p) {
    const auto& sp = src.layout().planes[p];
    const auto& op = out->layout().planes[p];
    const std::uint8_t* sbase = src.data() + sp.offset;
    std::uint8_t* obase = out->data() + op.offset;
    const std::size_t point = static_cast<std::size_t>(sp.element_bytes);
    rows::parallel_pieces(op.height, [&](std::uint32_t b, std::uint32_t e) {
      for (std::uint32_t y = b; y < e; ++y) {
        std::uint8_t* orow = obase + op.stride * y;
        switch (point) {
          case 1: copy_row<1>(orow, sbase, sp.stride, sp.width, sp.height, y, op.width, t, mirror, point); break;
          case 2: copy_row<2>(orow, sbase, sp.stride, sp.width, sp.height, y, op.width, t, mirror, point); break;
          case 4: copy_row<4>(orow, sbase, sp.stride, sp.width, sp.height, y, op.width, t, mirror, point); break;
          case 8: copy_row<8>(orow, sbase, sp.stride, sp.width, sp.height, y, op.width, t, mirror, point); break;
          default: copy_row<0>(orow, sbase, sp.stride, sp.width, sp.height, y, op.width, t, mirror, point); break;
        }
      }
    });
  }
  return std::move(*out).freeze(frame.pts());
}

}  // namespace te_image::orient
