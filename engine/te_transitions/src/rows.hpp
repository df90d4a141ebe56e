#pragma once
// The row plumbing of the picture transitions: their two inputs, scratch rows that fail as
// image errors, and the loops (sequential, or split over the row pool) that read rows as RGBA
// floats, mix them and write the output in the node's format.
#include <array>
#include <cstdint>
#include <expected>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <te_image/convert.hpp>
#include <te_image/error.hpp>
#include <te_image/rows.hpp>

#include "te_transitions/picture.hpp"

namespace te_transitions::detail {

using picture::Frame;
using picture::ImageError;
using picture::Request;
using picture::Size;

struct Pair {
  const Frame* a;  // outgoing
  const Frame* b;  // incoming
};

inline std::expected<Pair, ImageError> inputs(const Request& request) {
  if (request.inputs.size() < 2) return std::unexpected(te_image::error::InvalidParameter{"inputs"});
  return Pair{&request.inputs[0], &request.inputs[1]};
}

// A mixed input must have the node's size: a narrower one would mix stale scratch values and a
// shorter one fail half-way.
inline std::expected<void, ImageError> same_size(const Frame& frame, Size size) {
  if (frame.size() != size) return std::unexpected(te_image::error::SizeMismatch{frame.size(), size});
  return {};
}

inline ImageError out_of_memory(std::uint64_t bytes) { return te_image::error::FrameTooLarge{bytes}; }

inline std::expected<std::vector<float>, ImageError> scratch(std::size_t floats) {
  try {
    return std::vector<float>(floats, 0.0f);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory(std::uint64_t{floats} * sizeof(float)));
  }
}

// Row y of an RGBA32F frame as the floats read_rgba_row would copy out of it.
inline std::expected<std::span<const float>, ImageError> float_row(const Frame& frame, std::uint32_t y) {
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  auto bytes = (*cpu)->row_bytes(0, y);
  if (!bytes) return std::unexpected(bytes.error());
  return std::span(reinterpret_cast<const float*>(bytes->data()), std::size_t{frame.size().width} * 4);
}

// Calls mix(y, out, sources...) with row y of each source as RGBA floats and writes out to row y
// of the output. An RGBA32F source is read where it lies and an RGBA32F output row is itself
// out, so the mix reads and writes frame memory without copies in and out; other formats go
// through the scratch rows, and out is then the first one. mix reads sources[k][i] before it
// writes out[i] (out may be the first source's scratch row).
template <class Mix, std::size_t N>
std::expected<void, ImageError> mix_one_row(std::uint32_t y, te_image::frame::FrameBuf& out, Mix& mix,
                                            const std::array<const Frame*, N>& frames,
                                            std::array<std::vector<float>, N>& rows,
                                            te_image::rows::RowsSeen* seen = nullptr) {
  using te_image::format::PixelFormat;
  const bool in_place = out.format() == PixelFormat::Rgba32F;
  std::span<float> target(rows[0]);
  if (in_place) {
    auto bytes = out.row_bytes_mut(0, y);
    if (!bytes) return std::unexpected(bytes.error());
    target = std::span(reinterpret_cast<float*>(bytes->data()), std::size_t{out.size().width} * 4);
  }
  std::array<std::span<const float>, N> sources;
  for (std::size_t i = 0; i < N; ++i) {
    if (frames[i]->format() == PixelFormat::Rgba32F) {
      auto row = float_row(*frames[i], y);
      if (!row) return std::unexpected(row.error());
      sources[i] = *row;
    } else {
      if (auto ok = te_image::convert::read_rgba_row(*frames[i], y, rows[i]); !ok) return std::unexpected(ok.error());
      sources[i] = rows[i];
    }
  }
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    mix(y, target, sources[I]...);
  }(std::make_index_sequence<N>{});
  // An RGBA32F output row holds the mixed floats as they are.
  if (seen) seen->look(reinterpret_cast<const std::uint8_t*>(target.data()), out.size().width);
  if (in_place) return {};
  return te_image::convert::write_rgba_row(out, y, target);
}

template <std::size_t N>
std::expected<std::array<std::vector<float>, N>, ImageError> scratch_rows(std::size_t floats) {
  std::array<std::vector<float>, N> rows;
  for (auto& r : rows) {
    auto s = scratch(floats);
    if (!s) return std::unexpected(s.error());
    r = std::move(*s);
  }
  return rows;
}

// The sequential form, for mixes that keep state from row to row; the output is stamped with the
// render time.
template <class Mix, class... Sources>
std::expected<Frame, ImageError> mix_rows(const Request& request, Size size, picture::PixelFormat format, Mix&& mix,
                                          const Sources&... sources) {
  constexpr std::size_t n = sizeof...(Sources);
  auto rows = scratch_rows<n>(std::size_t{size.width} * 4);
  if (!rows) return std::unexpected(rows.error());
  auto out = request.pool.acquire(format, size);
  if (!out) return std::unexpected(out.error());
  const std::array<const Frame*, n> frames{&sources...};
  for (std::uint32_t y = 0; y < size.height; ++y) {
    if (auto ok = mix_one_row(y, *out, mix, frames, *rows); !ok) return std::unexpected(ok.error());
  }
  return std::move(*out).freeze(request.time);
}

// The same for mixes where a row depends only on its own input rows (mix called from several
// threads at once): pieces of rows run on the shared row pool, each with its own scratch rows.
// Every row is computed exactly as in the sequential form, so the bytes do not depend on the
// number of threads; of several failures the one at the lowest row is reported.
template <class Mix, class... Sources>
std::expected<Frame, ImageError> mix_rows_split(const Request& request, Size size, picture::PixelFormat format,
                                                Mix&& mix, const Sources&... sources) {
  constexpr std::size_t n = sizeof...(Sources);
  auto out = request.pool.acquire(format, size);
  if (!out) return std::unexpected(out.error());
  const std::array<const Frame*, n> frames{&sources...};
  std::mutex failed_lock;
  std::uint32_t failed_row = size.height;
  std::optional<ImageError> failure;
  te_image::rows::RowsSeen seen(format);
  auto fail = [&](std::uint32_t y, ImageError e) {
    const std::lock_guard hold(failed_lock);
    if (y < failed_row) {
      failed_row = y;
      failure = std::move(e);
    }
  };
  te_image::rows::parallel_pieces(size.height, [&](std::uint32_t begin, std::uint32_t end) {
    auto rows = scratch_rows<n>(std::size_t{size.width} * 4);
    if (!rows) return fail(begin, rows.error());
    for (std::uint32_t y = begin; y < end; ++y) {
      if (auto ok = mix_one_row(y, *out, mix, frames, *rows, &seen); !ok) return fail(y, ok.error());
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  return std::move(*out).freeze(request.time, seen.seen());
}

// The weight of an input as a 32-bit float clamped to [0, 1]; NaN gives 0.
inline float unit(double v) { return v > 0.0 ? (v < 1.0 ? static_cast<float>(v) : 1.0f) : 0.0f; }

}  // namespace te_transitions::detail
