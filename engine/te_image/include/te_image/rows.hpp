#pragma once
// Row-parallel helpers: split a frame into rows, run pieces of rows on the shared data-parallel
// pool, and carry single-plane pixels through the float hub row.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "te_image/convert.hpp"
#include "te_image/detail/check.hpp"
#include "te_image/error.hpp"
#include "te_image/frame.hpp"
#include "te_image/messages.hpp"
#include "te_image/pool.hpp"

namespace te_image::rows {

using error::ImageError;
using format::PixelFormat;
using frame::Frame;
using frame::FrameBuf;
using pool::FramePool;
using size::Size;
using te_time::time::RationalTime;

using HubPixel = std::array<float, 4>;

namespace detail {
// Runs body(begin, end) over pieces of [0, count) on the shared pool (or the selected arena),
// returning when every piece is done. One indirect call per piece, none per row.
struct PieceBody {
  void* context;
  void (*call)(void* context, std::uint32_t begin, std::uint32_t end);
};
void run_pieces(std::uint32_t count, PieceBody body);
}  // namespace detail

// Selects the arena that row work runs in while it lives (tests run with 1 and with 8 threads).
// Scopes nest; the previous arena comes back on destruction.
class ScopedArena {
 public:
  explicit ScopedArena(int threads);
  ~ScopedArena();
  ScopedArena(const ScopedArena&) = delete;
  ScopedArena& operator=(const ScopedArena&) = delete;

 private:
  void* arena_;
  void* previous_;
};

// True when every sample of an RGBA32F frame is finite and none is -0: the values on which
// blending over or under transparent black at full opacity gives the same bits back. A frame
// marked known_plain answers at once; any other is read through.
bool finite_without_negative_zero(const Frame& frame);

// What the RGBA32F rows a writer wrote hold, gathered row by row (from several threads at once)
// right after each is written, while it is still in the cache: the writer freezes its frame with
// seen(). Another output format is seen as nothing.
class RowsSeen {
 public:
  explicit RowsSeen(PixelFormat format)
      : plain_(format == PixelFormat::Rgba32F), opaque_(format == PixelFormat::Rgba32F) {}
  void look(const std::uint8_t* row, std::uint32_t pixels);
  frame::Seen seen() const { return {plain_.load(), opaque_.load()}; }

 private:
  std::atomic<bool> plain_, opaque_;
};

// fn(begin, end) for every piece of [0, count).
template <class Fn>
void parallel_pieces(std::uint32_t count, Fn&& fn) {
  if (count == 0) return;
  auto thunk = [](void* ctx, std::uint32_t b, std::uint32_t e) { (*static_cast<Fn*>(ctx))(b, e); };
  detail::run_pieces(count, detail::PieceBody{const_cast<void*>(static_cast<const void*>(&fn)), thunk});
}

template <class Init, class Fn>
std::expected<void, ImageError> for_each_row_mut_with(FrameBuf& buf, Init&& init, Fn&& fn) {
  auto plane = buf.layout().plane(0);
  if (!plane) return std::unexpected(plane.error());
  std::uint8_t* base = buf.data() + plane->offset;
  const std::uint64_t stride = plane->stride;
  const std::size_t row_len = static_cast<std::size_t>(plane->row_length());
  parallel_pieces(plane->height, [&](std::uint32_t b, std::uint32_t e) {
    auto scratch = init();
    for (std::uint32_t r = b; r < e; ++r) fn(scratch, r, std::span<std::uint8_t>(base + stride * r, row_len));
  });
  return {};
}

template <class Fn>
std::expected<void, ImageError> for_each_row_mut(FrameBuf& buf, Fn&& fn) {
  return for_each_row_mut_with(
      buf, [] { return 0; }, [&](int&, std::uint32_t r, std::span<std::uint8_t> row) { fn(r, row); });
}

// A zero-filled float row, allocated once per piece of work.
inline std::vector<float> hub_row(std::uint32_t width) { return std::vector<float>(std::size_t{width} * 4, 0.0f); }

template <std::size_t N, class Init, class Fn>
std::expected<Frame, ImageError> map_rows_with(const std::array<const Frame*, N>& inputs, PixelFormat out_format,
                                               Size out_size, RationalTime pts, const FramePool& pool, Init&& init,
                                               Fn&& fn) {
  auto out = pool.acquire(out_format, out_size);
  if (!out) return std::unexpected(out.error());
  std::array<const frame::BufferRef*, N> refs{};
  // Every row of a known-clear frame holds the same zeros, so its first row stands for all of
  // them: the same loop reads a few cached kilobytes instead of the whole frame, to the same bits.
  std::array<bool, N> clear{};
  for (std::size_t i = 0; i < N; ++i) clear[i] = inputs[i]->known_clear();
  for (std::size_t i = 0; i < N; ++i) {
    if (!format::is_single_plane(inputs[i]->format()))
      return std::unexpected(error::UnsupportedFormat{inputs[i]->format(), messages::wanted_single_plane_input});
    if (!(inputs[i]->size() == out_size)) return std::unexpected(error::SizeMismatch{inputs[i]->size(), out_size});
  }
  if (!format::is_single_plane(out_format))
    return std::unexpected(error::UnsupportedFormat{out_format, messages::wanted_single_plane});
  for (std::size_t i = 0; i < N; ++i) {
    auto c = inputs[i]->cpu();
    if (!c) return std::unexpected(c.error());
    refs[i] = *c;
  }
  const std::uint32_t width = out_size.width;
  const auto& ol = out->layout().planes[0];
  std::uint8_t* obase = out->data() + ol.offset;
  const std::uint64_t ostride = ol.stride;
  parallel_pieces(out_size.height, [&](std::uint32_t b, std::uint32_t e) {
    auto scratch = init();
    std::array<std::vector<float>, N> in_rows;
    for (std::size_t i = 0; i < N; ++i)
      if (refs[i]->layout().format != PixelFormat::Rgba32F) in_rows[i] = hub_row(width);
    std::vector<float> out_row;
    if (out_format != PixelFormat::Rgba32F) out_row = hub_row(width);
    for (std::uint32_t r = b; r < e; ++r) {
      std::array<const float*, N> src{};
      for (std::size_t i = 0; i < N; ++i) {
        const auto& il = refs[i]->layout();
        const std::uint8_t* row = refs[i]->data() + il.planes[0].offset + il.planes[0].stride * (clear[i] ? 0 : r);
        if (il.format == PixelFormat::Rgba32F) {
          src[i] = reinterpret_cast<const float*>(row);
        } else if (clear[i] && r != b) {
          src[i] = in_rows[i].data();  // read at the piece's first row
        } else {
          convert::read_hub_slice(std::span(row, static_cast<std::size_t>(il.planes[0].row_length())), il.format,
                                  convert::channels_of(il.format), width, in_rows[i]);
          src[i] = in_rows[i].data();
        }
      }
      std::uint8_t* orow = obase + ostride * r;
      float* dst = out_format == PixelFormat::Rgba32F ? reinterpret_cast<float*>(orow) : out_row.data();
      // A 64-bit index: 4 * x in 32 bits may wrap, which makes every access a gather to the vectoriser.
      for (std::size_t x = 0; x < width; ++x) {
        HubPixel px = [&]<std::size_t... I>(std::index_sequence<I...>) {
          return fn(scratch, HubPixel{src[I][4 * x], src[I][4 * x + 1], src[I][4 * x + 2], src[I][4 * x + 3]}...);
        }(std::make_index_sequence<N>{});
        dst[4 * x] = px[0];
        dst[4 * x + 1] = px[1];
        dst[4 * x + 2] = px[2];
        dst[4 * x + 3] = px[3];
      }
      if (out_format != PixelFormat::Rgba32F)
        convert::write_hub_slice(std::span(orow, static_cast<std::size_t>(ol.row_length())), out_format,
                                 convert::channels_of(out_format), width, out_row);
    }
  });
  return std::move(*out).freeze(pts);
}

template <std::size_t N, class Fn>
std::expected<Frame, ImageError> map_rows(const std::array<const Frame*, N>& inputs, PixelFormat out_format,
                                          Size out_size, RationalTime pts, const FramePool& pool, Fn&& fn) {
  return map_rows_with<N>(
      inputs, out_format, out_size, pts, pool, [] { return 0; },
      [&](int&, const auto&... px) { return fn(px...); });
}

}  // namespace te_image::rows
