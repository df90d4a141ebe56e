#pragma once
// Render plumbing of the effect kernels: the current input, scratch rows that fail as image
// errors, the sequential row loop, and the guard that keeps allocation failures inside renders.
#include <cstdint>
#include <expected>
#include <new>
#include <span>
#include <vector>

#include <te_image/convert.hpp>
#include <te_image/error.hpp>
#include <te_image/frame.hpp>
#include <te_image/messages.hpp>
#include <te_image/pool.hpp>

#include "te_fx/kernel.hpp"

namespace te_fx::detail {

using te_image::error::ImageError;
using te_image::frame::Frame;
using te_image::frame::FrameBuf;

// The current frame of the single input, refused before anything is allocated when its pixels
// are not in process memory or it is not one plane without subsampling.
inline std::expected<const Frame*, ImageError> current(const kernel::Request& request) {
  if (request.inputs.empty()) return std::unexpected(te_image::error::InvalidParameter{"inputs"});
  const Frame& in = request.inputs.front();
  if (!in.on_cpu()) return std::unexpected(te_image::error::NotOnCpu{});
  if (!te_image::format::is_single_plane(in.format()))
    return std::unexpected(
        te_image::error::UnsupportedFormat{in.format(), te_image::messages::wanted_single_plane_input});
  return &in;
}

inline ImageError out_of_memory(std::uint64_t bytes) { return te_image::error::FrameTooLarge{bytes}; }

// A zero-filled run of floats; a refused allocation is an image error.
inline std::expected<std::vector<float>, ImageError> scratch(std::size_t floats) {
  try {
    return std::vector<float>(floats, 0.0f);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory(std::uint64_t{floats} * sizeof(float)));
  }
}

// Runs a render body and turns an allocation failure anywhere inside it (the row helpers, the
// coverage maps, the blur) into an image error sized by the frame.
template <class Body>
std::expected<Frame, ImageError> guarded(const Frame& in, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory(std::uint64_t{in.size().width} * in.size().height * 16));
  }
}

// The sequential row loop of most kernels: each row of the input read as RGBA floats into one
// scratch row, changed in place by fn(y, row), written to the output in the negotiated format.
template <class Fn>
std::expected<Frame, ImageError> each_row(const Frame& in, const kernel::Request& request, Fn&& fn) {
  auto out = request.pool.acquire(request.format, in.size());
  if (!out) return std::unexpected(out.error());
  const std::uint32_t w = in.size().width;
  auto row = scratch(std::size_t{w} * 4);
  if (!row) return std::unexpected(row.error());
  for (std::uint32_t y = 0; y < in.size().height; ++y) {
    if (auto ok = te_image::convert::read_rgba_row(in, y, *row); !ok) return std::unexpected(ok.error());
    fn(y, std::span<float>(*row));
    if (auto ok = te_image::convert::write_rgba_row(*out, y, *row); !ok) return std::unexpected(ok.error());
  }
  return std::move(*out).freeze(in.pts());
}

// One row as four planes, so that per-pixel loops over it vectorise across pixels.
struct RowPlanes {
  std::vector<float> r, g, b, a;
  explicit RowPlanes(std::size_t w) : r(w), g(w), b(w), a(w) {}

  void load(std::span<const float> rgba) {
    const std::size_t n = r.size();
    for (std::size_t x = 0; x < n; ++x) {
      r[x] = rgba[4 * x];
      g[x] = rgba[4 * x + 1];
      b[x] = rgba[4 * x + 2];
      a[x] = rgba[4 * x + 3];
    }
  }
  void store(std::span<float> rgba) const {
    const std::size_t n = r.size();
    for (std::size_t x = 0; x < n; ++x) {
      rgba[4 * x] = r[x];
      rgba[4 * x + 1] = g[x];
      rgba[4 * x + 2] = b[x];
      rgba[4 * x + 3] = a[x];
    }
  }
};

inline float narrow(double v) { return static_cast<float>(v); }

// x when above 0, else 0; NaN gives 0.
inline double positive(double x) { return x > 0.0 ? x : 0.0; }

inline bool same_pixels(const Frame& a, const Frame& b) {
  auto ca = a.cpu();
  auto cb = b.cpu();
  return ca && cb && (*ca)->storage() == (*cb)->storage();
}

// A result of an image operation that keeps its input's format, brought to the negotiated one
// when the consumers asked for the other float format.
inline std::expected<Frame, ImageError> as_requested(std::expected<Frame, ImageError> made,
                                                     const kernel::Request& request) {
  if (!made || made->format() == request.format) return made;
  return te_image::convert::to_format(*made, request.format, te_image::colour::WorkingSpace{}.as_colour_space(),
                                      te_image::format::ChromaSiting::Left, request.pool);
}

// Luminance of the colour effects: the Rec. 709 weights to six digits.
inline constexpr float lum_r = 0.212639f, lum_g = 0.715169f, lum_b = 0.072192f;
// Luma of the keys, the qualifier and the grain: the four-digit Rec. 709 weights.
inline constexpr float luma_r = 0.2126f, luma_g = 0.7152f, luma_b = 0.0722f;

inline float smoothstep(float t) { return (3.0f - 2.0f * t) * t * t; }

}  // namespace te_fx::detail
