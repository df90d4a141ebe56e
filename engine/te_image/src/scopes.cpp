#include "te_image/scopes.hpp"

#include <cmath>

#include "te_image/convert.hpp"
#include "te_image/messages.hpp"
#include "te_time/numeric.hpp"
#include "vector_loops.hpp"

namespace te_image::scopes {

namespace {

using te_time::numeric::round_half_away;

inline void bump(std::uint16_t& cell) {
  if (cell != 65535) ++cell;
}

// round_half_away of x, for 0 <= x < 2^31, in a form the compiler can vectorise: the fractional
// part x - trunc(x) is exact, so comparing it with one half is the rounding rule itself.
inline std::int32_t round_up_half(double x) {
  const auto t = static_cast<std::int32_t>(x);
  return t + (x - static_cast<double>(t) >= 0.5 ? 1 : 0);
}

// The code of a hub value at the chosen depth: round_half_away(clamp(v, 0, 1) * J), NaN as 0.
// Clamping the product instead of v gives the same x: 0 * J and 1 * J are exact and rounding is
// monotonic.
inline std::int32_t code_of(float v, double J) {
  double x = static_cast<double>(v) * J;
  x = x > 0.0 ? x : 0.0;  // also NaN (and -0, which rounds to code 0 either way)
  x = x < J ? x : J;
  return round_up_half(x);
}

// The vectorscope bucket: clamp(round_half_away((v + 0.5) * 255), 0, 255). Anything below 0
// (or NaN) ends in bucket 0 and anything from 255 up in bucket 255, so x is clamped instead.
// `top` is 255; it comes in as an argument because with the constant in place the compiler no
// longer vectorises the loop.
inline std::int32_t chroma_bucket(float v, double top) {
  double x = (static_cast<double>(v) + 0.5) * 255.0;
  x = x > 0.0 ? x : 0.0;
  x = x < top ? x : top;
  return round_up_half(x);
}

// Per row, the codes of R, G, B and luma and the two vectorscope buckets of every pixel, in a
// loop without branches; the counting that follows is scalar.
struct RowCodes {
  std::vector<std::int32_t> r, g, b, y, cb, cr;
  explicit RowCodes(std::size_t n) : r(n), g(n), b(n), y(n), cb(n), cr(n) {}
};

TE_IMAGE_WIDE_LOOP void row_codes(const float* __restrict hub, std::size_t width, double J, double top, bool levels,
                                  bool chroma, std::int32_t* __restrict r, std::int32_t* __restrict g,
                                  std::int32_t* __restrict b, std::int32_t* __restrict y,
                                  std::int32_t* __restrict cb, std::int32_t* __restrict cr) {
  if (levels)
    for (std::size_t x = 0; x < width; ++x) {
      const float R = hub[4 * x], G = hub[4 * x + 1], B = hub[4 * x + 2];
      const float Y = 0.2126f * R + 0.7152f * G + 0.0722f * B;
      r[x] = code_of(R, J);
      g[x] = code_of(G, J);
      b[x] = code_of(B, J);
      y[x] = code_of(Y, J);
    }
  if (chroma)
    for (std::size_t x = 0; x < width; ++x) {
      const float R = hub[4 * x], G = hub[4 * x + 1], B = hub[4 * x + 2];
      const float Y = 0.2126f * R + 0.7152f * G + 0.0722f * B;
      cb[x] = chroma_bucket((B - Y) / 1.8556f, top);
      cr[x] = chroma_bucket((R - Y) / 1.5748f, top);
    }
}

}  // namespace

std::expected<ScopeSet, error::ImageError> measure(const frame::Frame& frame, std::uint32_t flags, std::uint8_t bits) {
  ScopeSet out;
  flags &= 15u;
  if (flags == 0) return out;
  const format::PixelFormat f = frame.format();
  if (!format::is_single_plane(f)) return std::unexpected(error::UnsupportedFormat{f, messages::wanted_single_plane_input});
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  const std::uint32_t depth = bits == 0 ? 1 : (bits > 16 ? 16 : bits);
  const double J = std::ldexp(1.0, static_cast<int>(depth)) - 1.0;
  // Level of every possible quantised code, computed once.
  std::vector<std::uint8_t> level(static_cast<std::size_t>(J) + 1);
  for (std::size_t q = 0; q < level.size(); ++q) {
    const auto b = round_half_away<std::int64_t>(static_cast<double>(q) / J * 255.0);
    level[q] = static_cast<std::uint8_t>(b > 255 ? 255 : b);
  }
  if (flags & want_histogram) out.histogram.emplace();
  if (flags & want_waveform) out.waveform.emplace(65536, 0);
  if (flags & want_parade) {
    out.parade.emplace();
    for (auto& g : out.parade->grids) g.assign(65536, 0);
  }
  if (flags & want_vectorscope) out.vectorscope.emplace(65536, 0);
  const std::uint32_t width = frame.size().width, height = frame.size().height;
  std::vector<float> hub(std::size_t{width} * 4, 0.0f);
  std::vector<std::size_t> column(width);
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint64_t j = std::uint64_t{x} * 256 / width;
    column[x] = static_cast<std::size_t>(j > 255 ? 255 : j) * 256;
  }
  const bool levels = out.histogram || out.waveform || out.parade;
  const bool chroma = out.vectorscope.has_value();
  RowCodes codes(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Hub rows are read in place; other formats are converted into the row buffer first.
    const float* pixels = hub.data();
    if (f == format::PixelFormat::Rgba32F) {
      auto row = (*cpu)->row_f32(0, y);
      if (!row) return std::unexpected(row.error());
      if (row->size() < hub.size()) return std::unexpected(error::UnsupportedFormat{f, messages::wanted_four_components});
      pixels = row->data();
    } else {
      auto r = convert::read_hub_row(**cpu, f, convert::channels_of(f), y, width, hub);
      if (!r) return std::unexpected(r.error());
    }
    row_codes(pixels, width, J, 255.0, levels, chroma, codes.r.data(), codes.g.data(), codes.b.data(), codes.y.data(),
              codes.cb.data(), codes.cr.data());
    if (levels)
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t br = level[static_cast<std::size_t>(codes.r[x])], bg = level[static_cast<std::size_t>(codes.g[x])],
                           bb = level[static_cast<std::size_t>(codes.b[x])], by = level[static_cast<std::size_t>(codes.y[x])];
        if (out.histogram) {
          ++out.histogram->counts[0][br];
          ++out.histogram->counts[1][bg];
          ++out.histogram->counts[2][bb];
          ++out.histogram->counts[3][by];
        }
        if (out.waveform) bump((*out.waveform)[column[x] + by]);
        if (out.parade) {
          bump(out.parade->grids[0][column[x] + br]);
          bump(out.parade->grids[1][column[x] + bg]);
          bump(out.parade->grids[2][column[x] + bb]);
        }
      }
    if (chroma)
      for (std::uint32_t x = 0; x < width; ++x)
        bump((*out.vectorscope)[static_cast<std::size_t>(codes.cr[x]) * 256 + static_cast<std::size_t>(codes.cb[x])]);
  }
  return out;
}

}  // namespace te_image::scopes
