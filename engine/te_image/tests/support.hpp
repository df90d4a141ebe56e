/*
 * Builds frames with known contents and reads them back as plain values. A builder takes a zeroed
 * buffer from the pool, fills it row by row from a callback while it is still mutable, then
 * freezes it into a frame with a timestamp. The readers go through the frame's cpu() view and copy
 * values out. Results are dereferenced without a check, so callers must pass sizes, formats and
 * coordinates that fit.
 */
#pragma once
// Small helpers for building test frames.
#include <cstring>
#include <functional>

#include "te_image/frame.hpp"
#include "te_image/pool.hpp"

namespace test_support {

using namespace te_image;

inline size::Size sz(std::uint32_t w, std::uint32_t h) { return *size::Size::make(w, h); }

inline te_time::time::RationalTime at(std::int64_t ticks) {
  return {ticks, te_time::rational::Rational::constant(25, 1)};
}

// A frame of any format whose plane bytes come from fill(plane, x_byte, y).
inline frame::Frame make_frame(const pool::FramePool& pool, format::PixelFormat f, size::Size s,
                               const std::function<std::uint8_t(std::uint32_t, std::uint64_t, std::uint32_t)>& fill,
                               std::int64_t pts = 0) {
  auto buf = pool.acquire_zeroed(f, s);
  for (std::uint32_t p = 0; p < buf->layout().plane_count; ++p) {
    const auto& pl = buf->layout().planes[p];
    for (std::uint32_t y = 0; y < pl.height; ++y) {
      auto row = *buf->row_bytes_mut(p, y);
      // x counts bytes, not pixels: a format with 16-bit samples gets two calls per sample, low
      // and high byte separately.
      for (std::uint64_t x = 0; x < row.size(); ++x) row[x] = fill(p, x, y);
    }
  }
  // Freezing consumes the buffer, so all writing has to be finished by now.
  return std::move(*buf).freeze(at(pts));
}

// An RGBA32F frame from a per-pixel function.
inline frame::Frame make_f32(const pool::FramePool& pool, size::Size s,
                             const std::function<std::array<float, 4>(std::uint32_t, std::uint32_t)>& px,
                             std::int64_t pts = 0) {
  auto buf = pool.acquire_zeroed(format::PixelFormat::Rgba32F, s);
  for (std::uint32_t y = 0; y < s.height; ++y) {
    auto row = *buf->row_f32_mut(0, y);
    for (std::uint32_t x = 0; x < s.width; ++x) {
      auto v = px(x, y);
      // Four floats per pixel: pixel x = 2 fills row[8] to row[11].
      for (int c = 0; c < 4; ++c) row[4 * x + c] = v[c];
    }
  }
  return std::move(*buf).freeze(at(pts));
}

// Copies the buffer as one run instead of row by row; compare with samples_of where padding may
// differ.
inline std::vector<std::uint8_t> bytes_of(const frame::Frame& f) {
  auto b = (*f.cpu())->bytes();
  return {b.begin(), b.end()};
}

// Every plane's rows without their padding (reused storage keeps stale padding bytes).
inline std::vector<std::uint8_t> samples_of(const frame::Frame& f) {
  const auto& ref = **f.cpu();
  std::vector<std::uint8_t> out;
  for (std::uint32_t p = 0; p < ref.layout().plane_count; ++p)
    for (std::uint32_t y = 0; y < ref.layout().planes[p].height; ++y) {
      auto row = *ref.row_bytes(p, y);
      out.insert(out.end(), row.begin(), row.end());
    }
  return out;
}

inline std::array<float, 4> px_f32(const frame::Frame& f, std::uint32_t x, std::uint32_t y) {
  auto row = *(*f.cpu())->row_f32(0, y);
  return {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
}

inline std::uint8_t byte_at(const frame::Frame& f, std::uint32_t plane, std::uint64_t x, std::uint32_t y) {
  return (*(*f.cpu())->row_bytes(plane, y))[x];
}

}  // namespace test_support
