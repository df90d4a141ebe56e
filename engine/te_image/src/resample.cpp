/*
 * Resizes frames with separable filters, plane by plane. Taps::make works out, for one axis, which
 * source samples feed each output sample and with what weights. scale_plane applies one such table
 * horizontally into a pooled float plane and another vertically into the output, converting
 * samples to float on the way in and back to the plane's own type on the way out. scale runs this
 * over the planes of a frame, and scale_into builds on scale to fit a picture into a box, centring
 * it between transparent bars where the proportions differ.
 */
#include "te_image/resample.hpp"

#include <cmath>
#include <cstring>

#include "te_image/convert.hpp"
#include "te_image/messages.hpp"
#include "te_image/rows.hpp"
#include "te_time/numeric.hpp"
#include "filter_kernel.hpp"
#include "vector_loops.hpp"

namespace te_image::resample {

namespace {

using format::PixelFormat;
using te_time::numeric::saturating_cast;

enum class Sample : std::uint8_t { U8, U16, Half, F32 };

Sample sample_of(PixelFormat f) {
  switch (f) {
    case PixelFormat::Rgba16:
    case PixelFormat::Grey16:
    case PixelFormat::P010: return Sample::U16;
    case PixelFormat::Rgba16F: return Sample::Half;
    case PixelFormat::Rgba32F:
    case PixelFormat::Grey32F: return Sample::F32;
    // The remaining formats are handled as 8-bit, so a new format with wider samples needs its own
    // case above.
    default: return Sample::U8;
  }
}

std::uint32_t samples_per_point(PixelFormat f, std::uint32_t plane) {
  if (format::is_rgba(f)) return 4;
  // The second plane of these formats holds interleaved chroma pairs, which must be filtered as
  // two separate channels.
  if ((f == PixelFormat::Nv12 || f == PixelFormat::P010) && plane == 1) return 2;
  return 1;
}

// Values keep their code scale, so an 8-bit 255 becomes 255.0 and not 1.0; store_raw rounds on the
// same scale. The memcpy calls avoid any alignment demand on the row pointer.
TE_IMAGE_WIDE_LOOP void read_raw(const std::uint8_t* __restrict row, Sample s, std::size_t count, float* __restrict dst) {
  switch (s) {
    case Sample::U8:
      for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<float>(row[i]);
      break;
    case Sample::U16:
      for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        dst[i] = static_cast<float>(v);
      }
      break;
    case Sample::Half:
      for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        dst[i] = convert::half_to_float(v);
      }
      break;
    case Sample::F32: std::memcpy(dst, row, count * 4); break;
  }
}

TE_IMAGE_WIDE_LOOP void store_raw(std::uint8_t* __restrict row, Sample s, std::size_t count,
                                  const float* __restrict src) {
  switch (s) {
    case Sample::U8:
      for (std::size_t i = 0; i < count; ++i)
        row[i] = static_cast<std::uint8_t>(detail::round_code(src[i], 255.0f));
      break;
    case Sample::U16:
      for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint16_t>(detail::round_code(src[i], 65535.0f));
        std::memcpy(row + 2 * i, &v, 2);
      }
      break;
    case Sample::Half:
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t v = convert::float_to_half(src[i]);
        std::memcpy(row + 2 * i, &v, 2);
      }
      break;
    // Floats are stored without rounding or clamping, so overshoot from filters with negative
    // lobes survives here.
    case Sample::F32: std::memcpy(row, src, count * 4); break;
  }
}

using v4 = float __attribute__((vector_size(16)));
// The reduced alignment lets these types load and store at any float address; v4 and v8 are for
// values held in registers.
typedef float v4u __attribute__((vector_size(16), aligned(4)));
using v8 = float __attribute__((vector_size(32)));
typedef float v8u __attribute__((vector_size(32), aligned(4)));

// Four-sample points: the four samples of a point form one vector that every tap scales by its
// weight; each sample still sums its taps in order, starting from 0.
TE_IMAGE_WIDE_LOOP void horizontal4(const float* __restrict src, float* __restrict dst, const Taps& t,
                                    std::uint32_t dst_width) {
  const std::uint32_t* starts = t.starts.data();
  const std::uint32_t* counts = t.counts.data();
  const std::uint32_t* offsets = t.offsets.data();
  const float* weights = t.weights.data();
  for (std::size_t j = 0; j < dst_width; ++j) {
    // starts counts points, not floats, hence the factor 4; offsets locates this output point's
    // block in the shared weights array.
    const float* s = src + std::size_t{starts[j]} * 4;
    const float* w = weights + offsets[j];
    const std::uint32_t count = counts[j];
    v4 acc = {0, 0, 0, 0};
    for (std::uint32_t k = 0; k < count; ++k) acc += *reinterpret_cast<const v4u*>(s + 4 * std::size_t{k}) * w[k];
    *reinterpret_cast<v4u*>(dst + 4 * j) = acc;
  }
}

// acc = row[start] * w[0] + row[start + 1] * w[1] + ..., in that order, 32 floats at a time held
// in registers across all taps.
TE_IMAGE_WIDE_LOOP void vertical(float* __restrict acc, std::size_t count, const float* rows, std::uint64_t stride,
                                 std::uint32_t start, std::uint32_t taps, const float* w) {
  // The first tap initialises the sum, so taps must be at least 1: w[0] and the row at start are
  // read unconditionally.
  const float* r0 = rows + stride * start;
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    v8 a[4];
    for (int j = 0; j < 4; ++j) a[j] = *reinterpret_cast<const v8u*>(r0 + i + 8 * j) * w[0];
    for (std::uint32_t k = 1; k < taps; ++k) {
      const float* rk = rows + stride * (start + k) + i;
      const float wk = w[k];
      for (int j = 0; j < 4; ++j) a[j] += *reinterpret_cast<const v8u*>(rk + 8 * j) * wk;
    }
    for (int j = 0; j < 4; ++j) *reinterpret_cast<v8u*>(acc + i + 8 * j) = a[j];
  }
  // Handles the last count % 32 floats with the same tap order as the wide loop.
  for (; i < count; ++i) {
    float v = r0[i] * w[0];
    for (std::uint32_t k = 1; k < taps; ++k) v += rows[stride * (start + k) + i] * w[k];
    acc[i] = v;
  }
}

// N fixes the channel count at compile time so the inner loops can unroll; N = 0 falls back to
// n_dyn. Either way the count may not exceed 4, the size of acc.
template <std::uint32_t N>
void horizontal(const float* src, float* dst, const Taps& t, std::uint32_t dst_width, std::uint32_t n_dyn) {
  const std::uint32_t n = N ? N : n_dyn;
  for (std::uint32_t j = 0; j < dst_width; ++j) {
    const std::uint32_t start = t.starts[j], count = t.counts[j];
    const float* w = t.weights.data() + t.offsets[j];
    float acc[4] = {0, 0, 0, 0};
    for (std::uint32_t k = 0; k < count; ++k) {
      const float* s = src + std::size_t{start + k} * n;
      for (std::uint32_t c = 0; c < n; ++c) acc[c] += s[c] * w[k];
    }
    for (std::uint32_t c = 0; c < n; ++c) dst[std::size_t{j} * n + c] = acc[c];
  }
}

std::expected<void, error::ImageError> scale_plane(const frame::BufferRef& src, std::uint32_t p, frame::FrameBuf& out,
                                                   Resampler filter, const pool::FramePool& pool) {
  const auto& sp = src.layout().planes[p];
  const auto& dp = out.layout().planes[p];
  const PixelFormat f = src.layout().format;
  const std::uint32_t n = samples_per_point(f, p);
  const Sample st = sample_of(f);
  // The intermediate plane has one float per sample, so a four-sample plane 1000 points wide needs
  // a width of 4000.
  const std::uint64_t mid_width = std::uint64_t{n} * dp.width;
  // Checked in 64 bits before the narrowing below. The limit applies to samples, not points, so an
  // RGBA target can be at most max_side / 4 wide even though its own size would be accepted.
  if (mid_width > size::max_side)
    return std::unexpected(error::DimensionTooLarge{saturating_cast<std::uint32_t>(static_cast<double>(mid_width)),
                                                    size::max_side});
  // Already at the target width but still at the source height, because the horizontal pass runs
  // first.
  auto mid_size = size::Size::make(static_cast<std::uint32_t>(mid_width), sp.height);
  if (!mid_size) return std::unexpected(mid_size.error());
  auto mid = pool.acquire(PixelFormat::Grey32F, *mid_size);
  if (!mid) return std::unexpected(mid.error());
  const Taps ht = Taps::make(sp.width, dp.width, filter);
  const Taps vt = Taps::make(sp.height, dp.height, filter);
  const std::size_t src_count = std::size_t{sp.width} * n;
  // Stride in floats, for pointer arithmetic on mbase and mread.
  const std::uint64_t mstride = mid->layout().planes[0].stride / 4;
  float* mbase = reinterpret_cast<float*>(mid->data());
  // Pieces write disjoint rows of the intermediate plane and only read the tap table, so they need
  // no locking. The scratch row is created per piece because pieces may run at the same time.
  rows::parallel_pieces(sp.height, [&](std::uint32_t b, std::uint32_t e) {
    std::vector<float> scratch(src_count, 0.0f);
    for (std::uint32_t r = b; r < e; ++r) {
      read_raw(src.data() + sp.offset + sp.stride * r, st, src_count, scratch.data());
      float* dst = mbase + mstride * r;
      switch (n) {
        case 4: horizontal4(scratch.data(), dst, ht, dp.width); break;
        case 2: horizontal<2>(scratch.data(), dst, ht, dp.width, n); break;
        default: horizontal<1>(scratch.data(), dst, ht, dp.width, n); break;
      }
    }
  });
  // Freezing moves the buffer out of mid, so the second pass takes its read pointer from the
  // frozen frame, which must outlive that pass.
  const frame::Frame mid_frame = std::move(*mid).freeze({});
  const float* mread = reinterpret_cast<const float*>((*mid_frame.cpu())->data());
  std::uint8_t* obase = out.data() + dp.offset;
  const std::size_t row_count = static_cast<std::size_t>(mid_width);
  // An output row may draw on many intermediate rows, so this pass can start only once the
  // horizontal one has finished.
  rows::parallel_pieces(dp.height, [&](std::uint32_t b, std::uint32_t e) {
    std::vector<float> acc(row_count, 0.0f);
    for (std::uint32_t y = b; y < e; ++y) {
      // Channels need no special care here: the row is treated as row_count independent columns
      // that share one set of weights.
      vertical(acc.data(), row_count, mread, mstride, vt.starts[y], vt.counts[y], vt.weights.data() + vt.offsets[y]);
      store_raw(obase + dp.stride * y, st, row_count, acc.data());
    }
  });
  return {};
}

}  // namespace

// Half-width of the filter in source samples before stretching; Taps::make uses it to bound the
// samples it visits.
float radius(Resampler filter) {
  switch (filter) {
    case Resampler::Nearest: return 0.5f;
    case Resampler::Triangle: return 1.0f;
    case Resampler::CatmullRom: return 2.0f;
    case Resampler::Lanczos3: return 3.0f;
  }
  return 1.0f;
}

float kernel(Resampler filter, float x) {
  switch (filter) {
    case Resampler::Nearest: return filters::kernel_at<Resampler::Nearest>(x);
    case Resampler::Triangle: return filters::kernel_at<Resampler::Triangle>(x);
    case Resampler::CatmullRom: return filters::kernel_at<Resampler::CatmullRom>(x);
    case Resampler::Lanczos3: return filters::kernel_at<Resampler::Lanczos3>(x);
  }
  return 0.0f;
}

Taps Taps::make(std::uint32_t src_len, std::uint32_t dst_len, Resampler filter) {
  Taps t;
  t.starts.reserve(dst_len);
  t.counts.reserve(dst_len);
  t.offsets.reserve(dst_len);
  // A zero length yields empty tables, so callers must not index them.
  if (src_len == 0 || dst_len == 0) return t;
  const float ratio = static_cast<float>(src_len) / static_cast<float>(dst_len);
  // When shrinking, the kernel widens with the ratio so that it covers the source samples being
  // merged; when enlarging it keeps its natural width.
  const float stretch = std::fmax(ratio, 1.0f);
  const float support = radius(filter) * stretch;
  const std::int64_t last_index = std::int64_t{src_len} - 1;
  for (std::uint32_t i = 0; i < dst_len; ++i) {
    // Aligns sample centres, not edges. Going from 4 to 2 samples, output 0 sits at 0.5 * 2 - 0.5
    // = 0.5, midway between sources 0 and 1.
    const float centre = (static_cast<float>(i) + 0.5f) * ratio - 0.5f;
    const std::int64_t first = saturating_cast<std::int64_t>(static_cast<double>(std::ceil(centre - support)));
    const std::int64_t last = saturating_cast<std::int64_t>(static_cast<double>(std::floor(centre + support)));
    // Stored taps cover only real samples, while first and last keep the unclamped range for the
    // weight loop.
    const std::int64_t start = te_time::numeric::clamp_crossing<std::int64_t>(first, 0, last_index);
    const std::int64_t end = te_time::numeric::clamp_crossing<std::int64_t>(last, 0, last_index);
    const std::int64_t count = end >= start ? end - start + 1 : 0;
    const std::size_t offset = t.weights.size();
    t.weights.resize(offset + static_cast<std::size_t>(count), 0.0f);
    float sum = 0.0f;
    for (std::int64_t v = first; v <= last; ++v) {
      const float x = std::fabs(static_cast<float>(v) - centre) / stretch;
      const float w = kernel(filter, x);
      if (w != 0.0f) {
        // Weights that fall outside the source are added to the edge sample, as if the edge were
        // repeated. For 4 to 2 with a triangle of 1 - x, output 0 visits -1 to 2 with weights
        // 0.25, 0.75, 0.75, 0.25; folding gives 1, 0.75, 0.25, and dividing by the sum 2 gives
        // 0.5, 0.375, 0.125.
        const std::int64_t idx = te_time::numeric::clamp_crossing<std::int64_t>(v, 0, last_index);
        if (idx >= start && idx <= end) t.weights[offset + static_cast<std::size_t>(idx - start)] += w;
        sum += w;
      }
    }
    // Normalising to a sum of 1 keeps flat areas at their level; a zero sum is left alone to avoid
    // dividing by it.
    if (sum != 0.0f)
      for (std::int64_t k = 0; k < count; ++k) t.weights[offset + static_cast<std::size_t>(k)] /= sum;
    t.starts.push_back(static_cast<std::uint32_t>(start));
    t.counts.push_back(static_cast<std::uint32_t>(count));
    t.offsets.push_back(static_cast<std::uint32_t>(offset));
  }
  return t;
}

std::expected<frame::Frame, error::ImageError> scale(const frame::Frame& frame, std::uint32_t width,
                                                     std::uint32_t height, Resampler filter,
                                                     const pool::FramePool& pool) {
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  // An unchanged size returns the input frame itself, without filtering or a new buffer, but only
  // after the cpu check above has passed.
  if (width == frame.size().width && height == frame.size().height) return frame;
  auto s = size::Size::make(width, height);
  if (!s) return std::unexpected(s.error());
  auto out = pool.acquire(frame.format(), *s);
  if (!out) return std::unexpected(out.error());
  for (std::uint32_t p = 0; p < out->layout().plane_count; ++p) {
    // Taps are built from each plane's own dimensions, so subsampled chroma planes scale by their
    // own ratio.
    auto done = scale_plane(**cpu, p, *out, filter, pool);
    if (!done) return std::unexpected(done.error());
  }
  return std::move(*out).freeze(frame.pts());
}

std::expected<frame::Frame, error::ImageError> scale_into(const frame::Frame& frame, std::uint32_t box_width,
                                                          std::uint32_t box_height, Resampler filter,
                                                          const pool::FramePool& pool) {
  const std::uint64_t sw = frame.size().width, sh = frame.size().height, bw = box_width, bh = box_height;
  std::uint64_t fw, fh;
  // Compares the aspect ratios sw / sh and bw / bh by cross-multiplying, which is exact and cannot
  // overflow in 64 bits. A 1920x1080 frame in a 1000x1000 box takes the else branch and becomes
  // 1000x562, rounded down.
  if (sw * bh < bw * sh) {
    fw = sw * bh / sh;
    fh = bh;
  } else {
    fw = bw;
    fh = sh * bw / sw;
  }
  // Extreme proportions can round down to nothing: 1000x1 in a 100x100 box gives a height of 0,
  // raised to 1 here.
  fw = fw == 0 ? 1 : fw;
  fh = fh == 0 ? 1 : fh;
  // A picture that fills the box needs no bars, so this path is open to formats without alpha too.
  if (fw == bw && fh == bh) return scale(frame, box_width, box_height, filter, pool);
  if (!format::is_rgba(frame.format()))
    return std::unexpected(error::UnsupportedFormat{frame.format(), messages::wanted_alpha_bars});
  auto scaled = scale(frame, static_cast<std::uint32_t>(fw), static_cast<std::uint32_t>(fh), filter, pool);
  if (!scaled) return std::unexpected(scaled.error());
  auto box = size::Size::make(box_width, box_height);
  if (!box) return std::unexpected(box.error());
  // The bars are never written afterwards; they stay transparent because the buffer starts zeroed.
  auto out = pool.acquire_zeroed(frame.format(), *box);
  if (!out) return std::unexpected(out.error());
  // An odd remainder leaves the extra pixel on the right or bottom. For 562 rows in 1000, top is
  // 219.
  const std::uint64_t left = (bw - fw) / 2, top = (bh - fh) / 2;
  const frame::BufferRef& s = **scaled->cpu();
  const auto& sp = s.layout().planes[0];
  const auto& op = out->layout().planes[0];
  // Plane 0 is enough because only RGBA formats get this far. Rows are copied one at a time since
  // the two strides may differ, and only row_length bytes so that padding does not spill into the
  // bars.
  for (std::uint32_t r = 0; r < sp.height; ++r)
    std::memcpy(out->data() + op.offset + op.stride * (top + r) + left * op.element_bytes,
                s.data() + sp.offset + sp.stride * r, static_cast<std::size_t>(sp.row_length()));
  return std::move(*out).freeze(frame.pts());
}

}  // namespace te_image::resample
