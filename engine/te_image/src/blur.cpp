#include "te_image/blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "te_image/convert.hpp"
#include "te_image/detail/check.hpp"
#include "te_image/messages.hpp"
#include "te_time/numeric.hpp"

namespace te_image::blur {

namespace {

using format::PixelFormat;

bool radius_ok(double r) { return std::isfinite(r) && r >= 0.0 && r <= max_radius; }

// One row in place. The scratch copy is padded with the edge samples repeated n times on each
// side, so the taps need no clamping and the loops run over contiguous floats; each output still
// sums its taps in the same order.
void blur_row(float* row, std::vector<float>& padded, std::uint32_t width, std::uint32_t ch,
              const std::vector<float>& w) {
  const std::size_t n = w.size() - 1;
  const std::size_t count = std::size_t{width} * ch;
  padded.resize(count + 2 * n * ch);
  float* p = padded.data();
  for (std::size_t i = 0; i < n; ++i)
    for (std::uint32_t c = 0; c < ch; ++c) {
      p[i * ch + c] = row[c];
      p[(n + width + i) * ch + c] = row[count - ch + c];
    }
  std::memcpy(p + n * ch, row, count * sizeof(float));
  const float* mid = p + n * ch;
  for (std::size_t k = 0; k < count; ++k) row[k] = w[0] * mid[k];
  for (std::size_t i = 1; i <= n; ++i) {
    const float wi = w[i];
    if (wi == 0.0f) continue;
    const float* left = mid - i * ch;
    const float* right = mid + i * ch;
    for (std::size_t k = 0; k < count; ++k) row[k] += wi * (left[k] + right[k]);
  }
}

}  // namespace

std::vector<float> kernel(BlurShape shape, float radius) {
  // Keeps the allocation bounded even for callers that skipped the radius check.
  const float r = te_time::numeric::clamp_crossing(std::isnan(radius) ? 0.0f : radius, 0.0f,
                                                   static_cast<float>(max_radius));
  const auto n = te_time::numeric::saturating_cast<std::uint32_t>(static_cast<double>(std::floor(r + 0.5f)));
  std::vector<float> w(std::size_t{n} + 1, 0.0f);
  const float s = r / 3.0f;
  const float two_sigma2 = s * 2.0f * s;
  for (std::uint32_t i = 0; i <= n; ++i) {
    const float c = te_time::numeric::clamp_crossing(r - static_cast<float>(i) + 0.5f, 0.0f, 1.0f);
    const float fi = static_cast<float>(i);
    w[i] = shape == BlurShape::Box ? c : c * std::exp(-(fi * fi) / two_sigma2);
  }
  float total = w[0];
  for (std::uint32_t i = 1; i <= n; ++i) total += 2.0f * w[i];
  if (total > 0.0f)
    for (auto& v : w) v /= total;
  return w;
}

std::expected<void, error::ImageError> blur_plane(std::span<float> plane, std::uint32_t width, std::uint32_t height,
                                                  BlurShape shape, double radius) {
  if (plane.size() != std::size_t{width} * height) return std::unexpected(error::InvalidParameter{"plane"});
  if (!radius_ok(radius)) return std::unexpected(error::InvalidParameter{"radius"});
  const auto w = kernel(shape, static_cast<float>(radius));
  if (w.size() == 1 || width == 0 || height == 0) return {};
  std::vector<float> scratch;
  for (std::uint32_t y = 0; y < height; ++y) blur_row(plane.data() + std::size_t{y} * width, scratch, width, 1, w);
  const std::vector<float> copy(plane.begin(), plane.end());
  const std::int64_t last = std::int64_t{height} - 1;
  const std::size_t n = w.size() - 1;
  for (std::int64_t y = 0; y <= last; ++y) {
    float* out = plane.data() + y * width;
    const float* mid = copy.data() + y * width;
    for (std::uint32_t x = 0; x < width; ++x) out[x] = w[0] * mid[x];
    for (std::size_t i = 1; i <= n; ++i) {
      if (w[i] == 0.0f) continue;
      const float* up = copy.data() + std::max<std::int64_t>(y - static_cast<std::int64_t>(i), 0) * width;
      const float* dn = copy.data() + std::min<std::int64_t>(y + static_cast<std::int64_t>(i), last) * width;
      const float wi = w[i];
      for (std::uint32_t x = 0; x < width; ++x) out[x] += wi * (up[x] + dn[x]);
    }
  }
  return {};
}

void down(std::span<const float* const> rows, std::uint32_t y, std::span<const float> w, std::uint32_t width,
          std::span<float> out) {
  const std::size_t count = std::size_t{width} * 4;
  detail::check(out.size() >= count && y < rows.size() && !w.empty(), "blur row outside its plane");
  std::fill_n(out.data(), count, 0.0f);
  const std::int64_t last = static_cast<std::int64_t>(rows.size()) - 1;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float wi = w[i];
    if (wi == 0.0f) continue;
    if (i == 0) {
      const float* r = rows[y];
      for (std::size_t k = 0; k < count; ++k) out[k] += wi * r[k];
    } else {
      const float* up = rows[static_cast<std::size_t>(std::max<std::int64_t>(std::int64_t{y} - static_cast<std::int64_t>(i), 0))];
      const float* dn = rows[static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t{y} + static_cast<std::int64_t>(i), last))];
      for (std::size_t k = 0; k < count; ++k) out[k] += wi * (up[k] + dn[k]);
    }
  }
}

std::expected<frame::Frame, error::ImageError> blur(const frame::Frame& frame, BlurShape shape, double radius,
                                                    const pool::FramePool& pool) {
  const PixelFormat f = frame.format();
  if (!format::is_single_plane(f)) return std::unexpected(error::UnsupportedFormat{f, messages::wanted_single_plane_input});
  if (!radius_ok(radius)) return std::unexpected(error::InvalidParameter{"radius"});
  const auto w = kernel(shape, static_cast<float>(radius));
  if (w.size() == 1) return frame;
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  const frame::BufferRef& src = **cpu;
  const std::uint32_t width = frame.size().width, height = frame.size().height;
  auto mid = pool.acquire(PixelFormat::Rgba32F, frame.size());
  if (!mid) return std::unexpected(mid.error());
  std::vector<float> hub(std::size_t{width} * 4, 0.0f), scratch;
  const auto& sl = src.layout().planes[0];
  for (std::uint32_t y = 0; y < height; ++y) {
    auto row = *mid->row_f32_mut(0, y);
    convert::read_hub_slice(std::span(src.data() + sl.offset + sl.stride * y, static_cast<std::size_t>(sl.row_length())),
                            f, convert::channels_of(f), width, row);
    blur_row(row.data(), scratch, width, 4, w);
  }
  const frame::Frame mid_frame = std::move(*mid).freeze(frame.pts());
  const frame::BufferRef& mref = **mid_frame.cpu();
  std::vector<const float*> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    auto r = mref.row_f32(0, y);
    if (!r) return std::unexpected(r.error());
    rows[y] = r->data();
  }
  auto out = pool.acquire(f, frame.size());
  if (!out) return std::unexpected(out.error());
  for (std::uint32_t y = 0; y < height; ++y) {
    down(rows, y, w, width, hub);
    auto orow = *out->row_bytes_mut(0, y);
    convert::write_hub_slice(orow, f, convert::channels_of(f), width, hub);
  }
  return std::move(*out).freeze(frame.pts());
}

}  // namespace te_image::blur
