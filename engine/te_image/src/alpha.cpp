/*
 * Converts frames between straight and premultiplied alpha, handing back the input frame when it
 * has no alpha or is fully opaque. Both public conversions go through map_alpha, which lets
 * is_opaque scan the alpha samples first and then runs a per-pixel function over float rows. The
 * result keeps the input's format, size and pts.
 */
#include "te_image/alpha.hpp"

#include <atomic>
#include <cstring>

#include "te_image/rows.hpp"

namespace te_image::alpha {

namespace {
using format::PixelFormat;

template <class T>
bool row_opaque(const std::uint8_t* row, std::uint32_t width, T full) {
  for (std::uint32_t x = 0; x < width; ++x) {
    T a;
    std::memcpy(&a, row + (std::size_t{x} * 4 + 3) * sizeof(T), sizeof(T));
    // A NaN alpha compares unequal, so it counts as not opaque.
    if (!(a == full)) return false;
  }
  return true;
}
}  // namespace

// False also covers frames without an answer: formats other than RGBA and pixels that cpu() cannot
// deliver.
bool is_opaque(const frame::Frame& frame) {
  if (!format::is_rgba(frame.format())) return false;
  auto cpu = frame.cpu();
  if (!cpu) return false;
  const frame::BufferRef& ref = **cpu;
  const auto& pl = ref.layout().planes[0];
  const PixelFormat f = frame.format();
  // Shared by all pieces: the first row with a lower alpha sets it, and the others give up before
  // their next row.
  std::atomic<bool> stop{false};
  rows::parallel_pieces(pl.height, [&](std::uint32_t b, std::uint32_t e) {
    if (stop.load(std::memory_order_acquire)) return;
    for (std::uint32_t r = b; r < e; ++r) {
      const std::uint8_t* row = ref.data() + pl.offset + pl.stride * r;
      bool ok;
      switch (f) {
        case PixelFormat::Rgba8: ok = row_opaque<std::uint8_t>(row, pl.width, 255); break;
        case PixelFormat::Rgba16: ok = row_opaque<std::uint16_t>(row, pl.width, 65535); break;
        // 0x3C00 is the half-float bit pattern of 1.0, so the samples are compared without
        // conversion.
        case PixelFormat::Rgba16F: ok = row_opaque<std::uint16_t>(row, pl.width, 0x3C00); break;
        default: ok = row_opaque<float>(row, pl.width, 1.0f); break;
      }
      if (!ok) {
        stop.store(true, std::memory_order_release);
        return;
      }
      if (stop.load(std::memory_order_acquire)) return;
    }
  });
  return !stop.load(std::memory_order_acquire);
}

std::expected<frame::Frame, error::ImageError> map_alpha(const frame::Frame& frame, const pool::FramePool& pool,
                                                         bool premultiply) {
  if (!format::has_alpha(frame.format())) return frame;
  // Tested before is_opaque, whose false would not tell unreachable pixels from translucent ones.
  if (!frame.on_cpu()) return std::unexpected(error::NotOnCpu{});
  if (is_opaque(frame)) return frame;
  const std::array<const frame::Frame*, 1> in{&frame};
  if (premultiply)
    return rows::map_rows<1>(in, frame.format(), frame.size(), frame.pts(), pool, [](const rows::HubPixel& p) {
      return rows::HubPixel{p[0] * p[3], p[1] * p[3], p[2] * p[3], p[3]};
    });
  return rows::map_rows<1>(in, frame.format(), frame.size(), frame.pts(), pool, [](const rows::HubPixel& p) {
    // Zero alpha has no reciprocal, so its colour becomes black. With alpha 0.5 the factor is 2,
    // and a stored 0.25 becomes 0.5.
    const float f = p[3] > 0.0f ? 1.0f / p[3] : 0.0f;
    return rows::HubPixel{p[0] * f, p[1] * f, p[2] * f, p[3]};
  });
}

std::expected<frame::Frame, error::ImageError> premultiply(const frame::Frame& frame, const pool::FramePool& pool) {
  return map_alpha(frame, pool, true);
}

std::expected<frame::Frame, error::ImageError> unpremultiply(const frame::Frame& frame, const pool::FramePool& pool) {
  return map_alpha(frame, pool, false);
}

}  // namespace te_image::alpha
