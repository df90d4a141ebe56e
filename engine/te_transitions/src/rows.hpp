#pragma once
// The row plumbing of the picture transitions: their two inputs, scratch rows that fail as
// image errors, and the sequential loop that reads rows as RGBA floats, mixes them and writes
// the output in the node's format.
#include <cstdint>
#include <expected>
#include <new>
#include <span>
#include <vector>

#include <te_image/convert.hpp>
#include <te_image/error.hpp>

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

// Reads row y of each source into its scratch row, calls mix(y, rows...) and writes the first
// scratch row to the output; the output is stamped with the render time.
template <class Mix, class... Sources>
std::expected<Frame, ImageError> mix_rows(const Request& request, Size size, picture::PixelFormat format, Mix&& mix,
                                          const Sources&... sources) {
  const std::size_t floats = std::size_t{size.width} * 4;
  std::vector<float> rows[sizeof...(Sources)];
  for (auto& r : rows) {
    auto s = scratch(floats);
    if (!s) return std::unexpected(s.error());
    r = std::move(*s);
  }
  auto out = request.pool.acquire(format, size);
  if (!out) return std::unexpected(out.error());
  const Frame* frames[] = {&sources...};
  for (std::uint32_t y = 0; y < size.height; ++y) {
    for (std::size_t i = 0; i < sizeof...(Sources); ++i) {
      if (auto ok = te_image::convert::read_rgba_row(*frames[i], y, rows[i]); !ok) return std::unexpected(ok.error());
    }
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      mix(y, std::span<float>(rows[I])...);
    }(std::index_sequence_for<Sources...>{});
    if (auto ok = te_image::convert::write_rgba_row(*out, y, rows[0]); !ok) return std::unexpected(ok.error());
  }
  return std::move(*out).freeze(request.time);
}

// The weight of an input as a 32-bit float clamped to [0, 1]; NaN gives 0.
inline float unit(double v) { return v > 0.0 ? (v < 1.0 ? static_cast<float>(v) : 1.0f) : 0.0f; }

}  // namespace te_transitions::detail
