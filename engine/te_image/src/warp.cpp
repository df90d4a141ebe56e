#include "te_image/warp.hpp"

#include <algorithm>
#include <cmath>

#include "te_image/convert.hpp"
#include "te_image/messages.hpp"
#include "te_time/numeric.hpp"
#include "filter_kernel.hpp"

namespace te_image::warp {

namespace {
using format::PixelFormat;
using te_time::numeric::saturating_cast;

std::expected<void, error::ImageError> check_format(PixelFormat f) {
  if (!format::is_single_plane(f)) return std::unexpected(error::UnsupportedFormat{f, messages::wanted_single_plane_input});
  return {};
}

std::span<const std::uint8_t> source_row(const frame::BufferRef& s, std::uint32_t y) {
  const auto& pl = s.layout().planes[0];
  return {s.data() + pl.offset + pl.stride * y, static_cast<std::size_t>(pl.row_length())};
}
// Samples the float source under the inverse map, one output row at a time.
struct Sampler {
  const float* const* rows;
  std::int64_t lastx, lasty;
  const Affine& v;
  float stx, sty, supx, supy;
  bool edge;

  // The horizontal weights of a window, computed once per pixel rather than once per row of it.
  static constexpr std::size_t max_taps = 64;

  template <resample::Resampler F>
  void row(std::uint32_t Y, std::uint32_t width, float* orow) const {
    using v4 = float __attribute__((vector_size(16)));
    using v4u = float __attribute__((vector_size(16), aligned(4)));
    float wxs[max_taps];
    for (std::uint32_t X = 0; X < width; ++X) {
      const double cx = X + 0.5, cy = Y + 0.5;
      const float x = static_cast<float>(v.a * cx + v.c * cy + v.e) - 0.5f;
      const float y = static_cast<float>(v.b * cx + v.d * cy + v.f) - 0.5f;
      const auto i0 = saturating_cast<std::int64_t>(static_cast<double>(std::ceil(y - supy)));
      const auto i1 = saturating_cast<std::int64_t>(static_cast<double>(std::floor(y + supy)));
      const auto j0 = saturating_cast<std::int64_t>(static_cast<double>(std::ceil(x - supx)));
      const auto j1 = saturating_cast<std::int64_t>(static_cast<double>(std::floor(x + supx)));
      v4 sum = {0, 0, 0, 0};
      float total = 0.0f;
      // Windows never exceed 2 * 3 * 8 + 1 taps per axis, so these loops stay short.
      const bool cached = j1 >= j0 && j1 - j0 < static_cast<std::int64_t>(max_taps);
      if (cached)
        for (std::int64_t j = j0; j <= j1; ++j)
          wxs[j - j0] = resample::filters::kernel_at<F>(std::fabs(static_cast<float>(j) - x) / stx);
      for (std::int64_t i = i0; i <= i1; ++i) {
        const float wy = resample::filters::kernel_at<F>(std::fabs(static_cast<float>(i) - y) / sty);
        if (wy == 0.0f) continue;
        std::int64_t ri = i;
        if (ri < 0 || ri > lasty) {
          if (!edge) continue;
          ri = std::clamp<std::int64_t>(ri, 0, lasty);
        }
        const float* row = rows[static_cast<std::size_t>(ri)];
        for (std::int64_t j = j0; j <= j1; ++j) {
          const float wx = cached ? wxs[j - j0] : resample::filters::kernel_at<F>(std::fabs(static_cast<float>(j) - x) / stx);
          if (wx == 0.0f) continue;
          std::int64_t cj = j;
          if (cj < 0 || cj > lastx) {
            if (!edge) continue;
            cj = std::clamp<std::int64_t>(cj, 0, lastx);
          }
          const float w = wx * wy;
          sum += w * *reinterpret_cast<const v4u*>(row + cj * 4);
          total += w;
        }
      }
      float* o = orow + std::size_t{X} * 4;
      if (i0 > i1 || j0 > j1 || std::fabs(total) < 1e-12f) {
        o[0] = o[1] = o[2] = o[3] = 0.0f;
      } else {
        for (int c = 0; c < 4; ++c) o[c] = sum[c] / total;
      }
    }
  }
};

}  // namespace

Affine Affine::about(double px, double py) const {
  Affine t = *this;
  t.e = e + px - (a * px + c * py);
  t.f = f + py - (b * px + d * py);
  return t;
}

std::optional<Affine> Affine::invert() const {
  const double det = a * d - c * b;
  if (!std::isfinite(det) || std::fabs(det) < 1e-9) return std::nullopt;
  return Affine{d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
}

bool Affine::is_finite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
         std::isfinite(f);
}

std::expected<frame::Frame, error::ImageError> moved(const frame::Frame& frame, std::uint32_t width,
                                                     std::uint32_t height, std::int64_t dx, std::int64_t dy, bool edge,
                                                     const pool::FramePool& pool) {
  if (auto ok = check_format(frame.format()); !ok) return std::unexpected(ok.error());
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  auto sz = size::Size::make(width, height);
  if (!sz) return std::unexpected(sz.error());
  auto out = pool.acquire(frame.format(), *sz);
  if (!out) return std::unexpected(out.error());
  const PixelFormat f = frame.format();
  const std::uint32_t ch = convert::channels_of(f);
  const std::int64_t sw = frame.size().width, sh = frame.size().height;
  std::vector<float> srow(static_cast<std::size_t>(sw) * 4, 0.0f), orow(std::size_t{width} * 4, 0.0f);
  std::int64_t loaded = -1;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::int64_t sy = std::int64_t{y} - dy;
    auto dst = *out->row_bytes_mut(0, y);
    if (sy < 0 || sy >= sh) {
      if (!edge) {
        std::fill(dst.begin(), dst.end(), std::uint8_t{0});
        continue;
      }
      sy = std::clamp<std::int64_t>(sy, 0, sh - 1);
    }
    if (sy != loaded) {
      convert::read_hub_slice(source_row(**cpu, static_cast<std::uint32_t>(sy)), f, ch, static_cast<std::size_t>(sw), srow);
      loaded = sy;
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      std::int64_t sx = std::int64_t{x} - dx;
      if (sx < 0 || sx >= sw) {
        if (!edge) {
          for (int c = 0; c < 4; ++c) orow[4 * x + c] = 0.0f;
          continue;
        }
        sx = std::clamp<std::int64_t>(sx, 0, sw - 1);
      }
      for (int c = 0; c < 4; ++c) orow[4 * x + c] = srow[static_cast<std::size_t>(sx) * 4 + c];
    }
    convert::write_hub_slice(dst, f, ch, width, orow);
  }
  return std::move(*out).freeze(frame.pts());
}

std::expected<frame::Frame, error::ImageError> warp(const frame::Frame& frame, std::uint32_t width,
                                                    std::uint32_t height, const Affine& t, resample::Resampler filter,
                                                    bool edge, const pool::FramePool& pool) {
  if (auto ok = check_format(frame.format()); !ok) return std::unexpected(ok.error());
  if (!t.is_finite()) return std::unexpected(error::InvalidParameter{"map"});
  if (width == frame.size().width && height == frame.size().height && t.is_identity()) return frame;
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.e == std::trunc(t.e) && t.f == std::trunc(t.f) &&
      std::fabs(t.e) < 2147483647.0 && std::fabs(t.f) < 2147483647.0)
    return moved(frame, width, height, static_cast<std::int64_t>(t.e), static_cast<std::int64_t>(t.f), edge, pool);
  auto sz = size::Size::make(width, height);
  if (!sz) return std::unexpected(sz.error());
  const auto inv = t.invert();
  if (!inv) {
    auto blank = pool.acquire_zeroed(frame.format(), *sz);
    if (!blank) return std::unexpected(blank.error());
    return std::move(*blank).freeze(frame.pts());
  }
  const PixelFormat f = frame.format();
  const std::uint32_t sw = frame.size().width, sh = frame.size().height;
  // The source as float rows.
  std::optional<frame::Frame> floats;
  if (f == PixelFormat::Rgba32F) {
    floats = frame;
  } else {
    auto buf = pool.acquire(PixelFormat::Rgba32F, frame.size());
    if (!buf) return std::unexpected(buf.error());
    for (std::uint32_t y = 0; y < sh; ++y)
      convert::read_hub_slice(source_row(**cpu, y), f, convert::channels_of(f), sw, *buf->row_f32_mut(0, y));
    floats = std::move(*buf).freeze(frame.pts());
  }
  std::vector<const float*> rows(sh);
  for (std::uint32_t y = 0; y < sh; ++y) {
    auto r = (*floats->cpu())->row_f32(0, y);
    if (!r) return std::unexpected(r.error());
    rows[y] = r->data();
  }
  const Affine& v = *inv;
  const float stx = static_cast<float>(std::min(std::max(std::hypot(v.a, v.c), 1.0), 8.0));
  const float sty = static_cast<float>(std::min(std::max(std::hypot(v.b, v.d), 1.0), 8.0));
  const float supx = resample::radius(filter) * stx, supy = resample::radius(filter) * sty;
  auto out = pool.acquire(f, *sz);
  if (!out) return std::unexpected(out.error());
  const Sampler sampler{rows.data(), std::int64_t{sw} - 1, std::int64_t{sh} - 1, v, stx, sty, supx, supy, edge};
  std::vector<float> orow(std::size_t{width} * 4, 0.0f);
  for (std::uint32_t Y = 0; Y < height; ++Y) {
    switch (filter) {
      case resample::Resampler::Nearest: sampler.row<resample::Resampler::Nearest>(Y, width, orow.data()); break;
      case resample::Resampler::Triangle: sampler.row<resample::Resampler::Triangle>(Y, width, orow.data()); break;
      case resample::Resampler::CatmullRom: sampler.row<resample::Resampler::CatmullRom>(Y, width, orow.data()); break;
      case resample::Resampler::Lanczos3: sampler.row<resample::Resampler::Lanczos3>(Y, width, orow.data()); break;
    }
    convert::write_hub_slice(*out->row_bytes_mut(0, Y), f, convert::channels_of(f), width, orow);
  }
  return std::move(*out).freeze(frame.pts());
}

}  // namespace te_image::warp
