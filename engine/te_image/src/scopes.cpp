#include "te_image/scopes.hpp"

#include <cmath>

#include "te_image/convert.hpp"
#include "te_image/messages.hpp"
#include "te_time/numeric.hpp"

namespace te_image::scopes {

namespace {

using te_time::numeric::round_half_away;

inline void bump(std::uint16_t& cell) {
  if (cell != 65535) ++cell;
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
  auto bucket = [&](float v) {
    const double c = te_time::numeric::clamp_crossing(std::isnan(v) ? 0.0 : static_cast<double>(v), 0.0, 1.0);
    return level[static_cast<std::size_t>(round_half_away<std::int64_t>(c * J))];
  };
  auto vec_bucket = [](float v) {
    const auto b = round_half_away<std::int64_t>((static_cast<double>(v) + 0.5) * 255.0);
    return static_cast<std::size_t>(te_time::numeric::clamp_crossing<std::int64_t>(b, 0, 255));
  };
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
  for (std::uint32_t y = 0; y < height; ++y) {
    auto r = convert::read_hub_row(**cpu, f, convert::channels_of(f), y, width, hub);
    if (!r) return std::unexpected(r.error());
    for (std::uint32_t x = 0; x < width; ++x) {
      const float R = hub[4 * x], G = hub[4 * x + 1], B = hub[4 * x + 2];
      const float Y = 0.2126f * R + 0.7152f * G + 0.0722f * B;
      if (out.histogram || out.waveform || out.parade) {
        const std::uint8_t br = bucket(R), bg = bucket(G), bb = bucket(B), by = bucket(Y);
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
      if (out.vectorscope) {
        const float cb = (B - Y) / 1.8556f, cr = (R - Y) / 1.5748f;
        bump((*out.vectorscope)[vec_bucket(cr) * 256 + vec_bucket(cb)]);
      }
    }
  }
  return out;
}

}  // namespace te_image::scopes
