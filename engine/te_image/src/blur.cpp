#include "te_image/blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "te_image/convert.hpp"
#include "te_image/detail/check.hpp"
#include "te_image/messages.hpp"
#include "te_time/numeric.hpp"
#include "vector_loops.hpp"

namespace te_image::blur {

namespace {

using format::PixelFormat;

bool radius_ok(double r) { return std::isfinite(r) && r >= 0.0 && r <= max_radius; }

enum class Start : std::uint8_t {
  Centre,      // acc = wc * centre
  ZeroCentre,  // acc = 0, then acc += wc * centre
};

// The taps of one output run: a centre source and pairs of sources (a[i], b[i]) that share the
// weight w[i]. Every sample k of the run is
//   acc = start; for each pair in order: acc += w[i] * (a[i][k] + b[i][k]);
// so each output keeps the same sequence of float operations whatever the vector width.
struct TapRun {
  Start start;
  const float* centre;
  float wc;
  const float* const* a;
  const float* const* b;
  const float* w;
  std::size_t pairs;
};

using v8 = float __attribute__((vector_size(32)));
using v8u = float __attribute__((vector_size(32), aligned(4)));

// Unaligned loads and stores of eight floats, written in place so no vector crosses a call.
#define TE_LOAD8(p) (*reinterpret_cast<const v8u*>(p))
#define TE_STORE8(p, v) (*reinterpret_cast<v8u*>(p) = (v))

// out[0..count) from the taps, 32 samples at a time held in registers across all taps. The centre
// may be `out` itself (a run that continues earlier sums): each block reads it before storing.
TE_IMAGE_WIDE_LOOP void convolve(float* out, std::size_t count, const TapRun& t) {
  constexpr std::size_t block = 32;
  const v8 zero = {0, 0, 0, 0, 0, 0, 0, 0};
  const float wc = t.wc;
  std::size_t k = 0;
  for (; k + block <= count; k += block) {
    v8 acc[4];
    for (int j = 0; j < 4; ++j) {
      const v8 c = TE_LOAD8(t.centre + k + 8 * j);
      acc[j] = t.start == Start::Centre ? wc * c : zero + wc * c;
    }
    for (std::size_t i = 0; i < t.pairs; ++i) {
      const float* a = t.a[i] + k;
      const float* b = t.b[i] + k;
      const float wi = t.w[i];
      for (int j = 0; j < 4; ++j) acc[j] += wi * (TE_LOAD8(a + 8 * j) + TE_LOAD8(b + 8 * j));
    }
    for (int j = 0; j < 4; ++j) TE_STORE8(out + k + 8 * j, acc[j]);
  }
  for (; k < count; ++k) {
    float acc = t.start == Start::Centre ? wc * t.centre[k] : 0.0f + wc * t.centre[k];
    for (std::size_t i = 0; i < t.pairs; ++i) acc += t.w[i] * (t.a[i][k] + t.b[i][k]);
    out[k] = acc;
  }
}

// The non-zero outer taps of a half kernel, as distances and weights.
struct OuterTaps {
  std::vector<std::size_t> distance;
  std::vector<float> weight;
  explicit OuterTaps(const std::vector<float>& w) {
    for (std::size_t i = 1; i < w.size(); ++i)
      if (w[i] != 0.0f) {
        distance.push_back(i);
        weight.push_back(w[i]);
      }
  }
};

// One row along x. `padded` holds the row with its edge pixels repeated n times on each side (n
// the kernel's half width), so no tap needs clamping; each output sums its taps in kernel order.
struct RowBlur {
  const std::vector<float>& w;
  std::uint32_t width, ch;
  std::size_t n;
  OuterTaps taps;
  std::vector<float> padded;
  std::vector<const float*> left, right;

  RowBlur(const std::vector<float>& kernel, std::uint32_t width_, std::uint32_t ch_)
      : w(kernel), width(width_), ch(ch_), n(kernel.size() - 1), taps(kernel),
        padded((std::size_t{width_} + 2 * n) * ch_, 0.0f), left(taps.distance.size()), right(taps.distance.size()) {}

  float* middle() { return padded.data() + n * ch; }

  // The middle of `padded` already holds the row; repeats its edges and writes the blurred row.
  void run(float* out) {
    float* p = padded.data();
    const float* mid = middle();
    const std::size_t count = std::size_t{width} * ch;
    for (std::size_t i = 0; i < n; ++i)
      for (std::uint32_t c = 0; c < ch; ++c) {
        p[i * ch + c] = mid[c];
        p[(n + width + i) * ch + c] = mid[count - ch + c];
      }
    for (std::size_t i = 0; i < taps.distance.size(); ++i) {
      left[i] = mid - taps.distance[i] * ch;
      right[i] = mid + taps.distance[i] * ch;
    }
    convolve(out, count, TapRun{Start::Centre, mid, w[0], left.data(), right.data(), taps.weight.data(), left.size()});
  }
};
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
  RowBlur along(w, width, 1);
  for (std::uint32_t y = 0; y < height; ++y) {
    float* row = plane.data() + std::size_t{y} * width;
    std::memcpy(along.middle(), row, std::size_t{width} * sizeof(float));
    along.run(row);
  }
  const std::vector<float> copy(plane.begin(), plane.end());
  const std::int64_t last = std::int64_t{height} - 1;
  const OuterTaps taps(w);
  std::vector<const float*> up(taps.distance.size()), dn(taps.distance.size());
  for (std::int64_t y = 0; y <= last; ++y) {
    for (std::size_t i = 0; i < taps.distance.size(); ++i) {
      const auto d = static_cast<std::int64_t>(taps.distance[i]);
      up[i] = copy.data() + std::max<std::int64_t>(y - d, 0) * width;
      dn[i] = copy.data() + std::min<std::int64_t>(y + d, last) * width;
    }
    convolve(plane.data() + y * width, width,
             TapRun{Start::Centre, copy.data() + y * width, w[0], up.data(), dn.data(), taps.weight.data(), up.size()});
  }
  return {};
}

namespace {

// The vertical pass for `count` floats of output row y, into out[0..count). row_at(j) gives the
// floats of source row j for any j in [y - n, y + n], rows outside the plane being its edge rows.
template <class RowAt>
void down_with(RowAt&& row_at, std::int64_t y, std::span<const float> w, std::size_t count, float* out) {
  // Taps in groups that fit on the stack; each group continues the sums of the one before.
  constexpr std::size_t group = 32;
  const float* up[group];
  const float* dn[group];
  float wt[group];
  bool started = false;
  std::size_t i = 1;
  if (w[0] == 0.0f) {
    std::fill_n(out, count, 0.0f);
    started = true;
  }
  while (!started || i < w.size()) {
    std::size_t used = 0;
    for (; i < w.size() && used < group; ++i) {
      if (w[i] == 0.0f) continue;
      const auto d = static_cast<std::int64_t>(i);
      up[used] = row_at(y - d);
      dn[used] = row_at(y + d);
      wt[used] = w[i];
      ++used;
    }
    if (!started) {
      convolve(out, count, TapRun{Start::ZeroCentre, row_at(y), w[0], up, dn, wt, used});
      started = true;
    } else if (used > 0) {
      convolve(out, count, TapRun{Start::Centre, out, 1.0f, up, dn, wt, used});
    }
  }
}

// The rows of the plane by index, edge rows repeated outward, from float `first` on.
struct PlaneRows {
  std::span<const float* const> rows;
  std::size_t first;
  const float* operator()(std::int64_t j) const {
    const std::int64_t last = static_cast<std::int64_t>(rows.size()) - 1;
    return rows[static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, last))] + first;
  }
};

// A strip of columns of the rows that the taps of one output row read, kept as a ring of
// contiguous copies: rows of a frame lie a whole stride apart, and reading many of them at once
// defeats the caches, while the ring is small and dense. Row j sits in slot j mod slots.
struct StripRing {
  PlaneRows plane;
  std::size_t floats, slots;
  std::vector<float> ring;

  StripRing(std::span<const float* const> rows, std::size_t half_width, std::size_t strip_floats)
      : plane{rows, 0}, floats(strip_floats), slots(2 * half_width + 1), ring(slots * strip_floats, 0.0f) {}

  float* slot(std::int64_t j) {
    const auto m = static_cast<std::int64_t>(slots);
    return ring.data() + static_cast<std::size_t>(((j % m) + m) % m) * floats;
  }
  void load(std::int64_t j, std::size_t count) { std::memcpy(slot(j), plane(j), count * sizeof(float)); }
  // Makes rows [y - n, y + n] present, given that row y - 1's window is (or y is the first row).
  void advance(std::int64_t y, std::size_t count, bool first_row) {
    const auto n = static_cast<std::int64_t>(slots / 2);
    if (first_row) {
      for (std::int64_t j = y - n; j <= y + n; ++j) load(j, count);
    } else {
      load(y + n, count);
    }
  }
};

}  // namespace

void down(std::span<const float* const> rows, std::uint32_t y, std::span<const float> w, std::uint32_t width,
          std::span<float> out) {
  const std::size_t count = std::size_t{width} * 4;
  detail::check(out.size() >= count && y < rows.size() && !w.empty(), "blur row outside its plane");
  down_with(PlaneRows{rows, 0}, y, w, count, out.data());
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
  std::vector<float> hub(std::size_t{width} * 4, 0.0f);
  RowBlur along(w, width, 4);
  const auto& sl = src.layout().planes[0];
  for (std::uint32_t y = 0; y < height; ++y) {
    auto row = *mid->row_f32_mut(0, y);
    convert::read_hub_slice(std::span(src.data() + sl.offset + sl.stride * y, static_cast<std::size_t>(sl.row_length())),
                            f, convert::channels_of(f), width, std::span(along.middle(), std::size_t{width} * 4));
    along.run(row.data());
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
  // Row by row within strips of columns, so that the rows a strip's taps read stay in cache
  // however large the radius; every output sample still sums its taps in kernel order. For wide
  // kernels the strip's rows are read from a dense ring of copies.
  constexpr std::uint32_t strip = 64;
  const auto& ol = out->layout().planes[0];
  std::uint8_t* obase = out->data() + ol.offset;
  const std::uint32_t och = convert::channels_of(f);
  const std::size_t pixel_bytes = std::size_t{convert::sample_bytes(f)} * och;
  const std::size_t half = w.size() - 1;
  // A narrow kernel reads few rows and gains nothing from the copies; a very wide one would make
  // the ring itself too large to stay in cache.
  const bool use_ring = half >= 16 && (2 * half + 1) * strip * 4 <= (std::size_t{1} << 20);
  std::optional<StripRing> ring;
  if (use_ring) ring.emplace(rows, half, std::size_t{strip} * 4);
  for (std::uint32_t x0 = 0; x0 < width; x0 += strip) {
    const std::uint32_t n = std::min(strip, width - x0);
    const std::size_t first = std::size_t{x0} * 4, count = std::size_t{n} * 4;
    if (ring) ring->plane.first = first;
    for (std::uint32_t y = 0; y < height; ++y) {
      if (ring) {
        ring->advance(y, count, y == 0);
        // Slots of the window [y - n, y + n] in order, from the slot of y - n on, wrapping once.
        const auto lowest = static_cast<std::int64_t>(y) - static_cast<std::int64_t>(half);
        const float* base = ring->slot(lowest);
        const auto base_index = static_cast<std::size_t>(base - ring->ring.data()) / ring->floats;
        auto at = [&](std::int64_t j) -> const float* {
          std::size_t idx = base_index + static_cast<std::size_t>(j - lowest);
          if (idx >= ring->slots) idx -= ring->slots;
          return ring->ring.data() + idx * ring->floats;
        };
        down_with(at, y, w, count, hub.data());
      } else {
        down_with(PlaneRows{rows, first}, y, w, count, hub.data());
      }
      convert::write_hub_slice(std::span(obase + ol.stride * y + x0 * pixel_bytes, n * pixel_bytes), f, och, n, hub);
    }
  }
  return std::move(*out).freeze(frame.pts());
}

}  // namespace te_image::blur
