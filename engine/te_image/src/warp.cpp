#include "te_image/warp.hpp"

#include <algorithm>
#include <cmath>

#include "te_image/convert.hpp"
#include "te_image/messages.hpp"
#include "te_time/numeric.hpp"
#include "filter_kernel.hpp"
#include "vector_loops.hpp"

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
  // Where the leading edge of a window will be two output rows later, relative to its first
  // tap: the source lines to fetch ahead.
  std::int32_t ahead_i, ahead_j;
};

using v4 = float __attribute__((vector_size(16)));
typedef float v4u __attribute__((vector_size(16), aligned(4)));

// Windows span at most 2 * 3 * 8 + 1 taps per axis, a few more far out where float coordinates are
// coarse; anything wider takes the per-tap path.
constexpr std::uint64_t max_taps = 128;

// sum + t and total + w with the running sum as the first operand, so that when both hold a NaN
// the earlier one is kept whichever registers the compiler picks (it treats the addition as
// commutative and would swap them freely). Wide is the AVX2 build of the loop, with VEX forms.
template <bool Wide>
[[gnu::always_inline]] inline void add_in_order(v4& sum, v4 t) {
#if defined(__x86_64__) && defined(__GNUC__)
  if constexpr (Wide)
    asm("vaddps %1, %0, %0" : "+x"(sum) : "x"(t));
  else
    asm("addps %1, %0" : "+x"(sum) : "x"(t));
#else
  sum += t;
#endif
}
template <bool Wide>
[[gnu::always_inline]] inline void add_in_order(float& total, float w) {
#if defined(__x86_64__) && defined(__GNUC__)
  if constexpr (Wide)
    asm("vaddss %1, %0, %0" : "+x"(total) : "x"(w));
  else
    asm("addss %1, %0" : "+x"(total) : "x"(w));
#else
  total += w;
#endif
}
template <bool Wide>
[[gnu::always_inline]] inline void accumulate(v4& sum, v4 t, float& total, float w) {
  add_in_order<Wide>(sum, t);
  add_in_order<Wide>(total, w);
}

// Steps first..last inclusive without stepping past last, which may be the largest int64.
template <class Body>
[[gnu::always_inline]] inline void each_index(std::int64_t first, std::int64_t last, Body&& body) {
  if (first > last) return;
  for (std::int64_t j = first;; ++j) {
    body(j);
    if (j == last) break;
  }
}

// k(|j - c| / stretch); dividing by a stretch of exactly 1 changes nothing, so it is skipped.
template <resample::Resampler F>
[[gnu::always_inline]] inline float weight_at(std::int64_t j, float c, float stretch, bool unit) {
  const float d = std::fabs(static_cast<float>(j) - c);
  return resample::filters::kernel_at<F>(unit ? d : d / stretch);
}

// The pixel at (x, y) whose window is too wide for the column table: every weight per tap.
template <resample::Resampler F, bool Wide>
[[gnu::always_inline]] inline void sample_wide(const Sampler& s, float x, float y, std::int64_t i0, std::int64_t i1,
                                               std::int64_t j0, std::int64_t j1, v4& sum, float& total) {
  const bool ux = s.stx == 1.0f, uy = s.sty == 1.0f;
  each_index(i0, i1, [&](std::int64_t i) {
    const float wy = weight_at<F>(i, y, s.sty, uy);
    if (wy == 0.0f) return;
    std::int64_t ri = i;
    if (ri < 0 || ri > s.lasty) {
      if (!s.edge) return;
      ri = std::clamp<std::int64_t>(ri, 0, s.lasty);
    }
    const float* row = s.rows[static_cast<std::size_t>(ri)];
    each_index(j0, j1, [&](std::int64_t j) {
      const float wx = weight_at<F>(j, x, s.stx, ux);
      if (wx == 0.0f) return;
      std::int64_t cj = j;
      if (cj < 0 || cj > s.lastx) {
        if (!s.edge) return;
        cj = std::clamp<std::int64_t>(cj, 0, s.lastx);
      }
      const float w = wx * wy;
      accumulate<Wide>(sum, w * *reinterpret_cast<const v4u*>(row + cj * 4), total, w);
    });
  });
}

// One pixel with every bound and weight worked out here: windows touching the border, very wide
// windows and coordinates far outside. The non-zero column weights and their source offsets are
// gathered once; taps of weight 0 stay out of the sums (adding 0 * v would turn -0 into +0 and
// let NaN and infinity through).
template <resample::Resampler F, bool Wide>
[[gnu::always_inline]] inline void sample_pixel(const Sampler& s, float x, float y, std::int64_t i0, std::int64_t i1,
                                                std::int64_t j0, std::int64_t j1, float* o) {
  if (i0 > i1 || j0 > j1) {
    *reinterpret_cast<v4u*>(o) = v4{0, 0, 0, 0};
    return;
  }
  v4 sum = {0, 0, 0, 0};
  float total = 0.0f;
  const bool ux = s.stx == 1.0f, uy = s.sty == 1.0f;
  if (static_cast<std::uint64_t>(j1) - static_cast<std::uint64_t>(j0) >= max_taps ||
      static_cast<std::uint64_t>(i1) - static_cast<std::uint64_t>(i0) >= max_taps) {
    sample_wide<F, Wide>(s, x, y, i0, i1, j0, j1, sum, total);
  } else {
    std::int64_t offs[max_taps];
    float wxs[max_taps];
    const int span = static_cast<int>(j1 - j0) + 1;
    int n = 0;
    for (int k = 0; k < span; ++k) {
      const float wx = weight_at<F>(j0 + k, x, s.stx, ux);
      if (wx == 0.0f) continue;
      std::int64_t cj = j0 + k;
      if (cj < 0 || cj > s.lastx) {
        if (!s.edge) continue;
        cj = std::clamp<std::int64_t>(cj, 0, s.lastx);
      }
      offs[n] = cj * 4;
      wxs[n] = wx;
      ++n;
    }
    if (n > 0) {
      const int rspan = static_cast<int>(i1 - i0) + 1;
      for (int k = 0; k < rspan; ++k) {
        const std::int64_t i = i0 + k;
        const float wy = weight_at<F>(i, y, s.sty, uy);
        if (wy == 0.0f) continue;
        std::int64_t ri = i;
        if (ri < 0 || ri > s.lasty) {
          if (!s.edge) continue;
          ri = std::clamp<std::int64_t>(ri, 0, s.lasty);
        }
        const float* row = s.rows[static_cast<std::size_t>(ri)];
        for (int c = 0; c < n; ++c) {
          const float w = wxs[c] * wy;
          accumulate<Wide>(sum, w * *reinterpret_cast<const v4u*>(row + offs[c]), total, w);
        }
      }
    }
  }
  if (std::fabs(total) < 1e-12f) {
    *reinterpret_cast<v4u*>(o) = v4{0, 0, 0, 0};
  } else {
    *reinterpret_cast<v4u*>(o) = sum / total;
  }
}

// Per-row scratch, one entry per output pixel (the width rounded up to eight): the sampling
// point, the window bounds and, for narrow windows, the weights of the window's first taps.
struct RowPlan {
  std::size_t pitch;
  float *xs, *ys;
  std::int32_t *j0, *j1, *i0, *i1;
  float *wx, *wy;  // tap k of pixel X at [k * pitch + X]
};

// Narrow windows keep their weights in the plan; wider ones are dominated by their taps anyway.
constexpr int plan_taps = 8;
// Bounds within this are whole floats that convert to int32 exactly.
constexpr float plan_limit = 1073741824.0f;

// The sampling points of one row, each worked out exactly as for a single pixel (never by
// stepping, which would round differently), and their window bounds. False when a bound is NaN or
// beyond plan_limit: that row goes pixel by pixel with saturating conversions.
[[gnu::always_inline]] inline bool plan_point(const Sampler& s, double cx, double ccy, double dcy, float& x, float& y,
                                              float& xl, float& xh, float& yl, float& yh) {
  x = static_cast<float>(s.v.a * cx + ccy + s.v.e) - 0.5f;
  y = static_cast<float>(s.v.b * cx + dcy + s.v.f) - 0.5f;
  xl = std::ceil(x - s.supx);
  xh = std::floor(x + s.supx);
  yl = std::ceil(y - s.supy);
  yh = std::floor(y + s.supy);
  return xl >= -plan_limit && xh <= plan_limit && yl >= -plan_limit && yh <= plan_limit;
}

bool plan_points_plain(const Sampler& s, std::uint32_t Y, std::uint32_t width, const RowPlan& p) {
  const double cy = Y + 0.5;
  const double ccy = s.v.c * cy, dcy = s.v.d * cy;
  bool ok = true;
  double cx = 0.5;  // X + 0.5, exact
  for (std::uint32_t X = 0; X < width; ++X, cx += 1.0) {
    float xl, xh, yl, yh;
    ok = plan_point(s, cx, ccy, dcy, p.xs[X], p.ys[X], xl, xh, yl, yh) && ok;
    if (ok) {
      p.j0[X] = static_cast<std::int32_t>(xl);
      p.j1[X] = static_cast<std::int32_t>(xh);
      p.i0[X] = static_cast<std::int32_t>(yl);
      p.i1[X] = static_cast<std::int32_t>(yh);
    }
  }
  return ok;
}

#if TE_IMAGE_HAVE_AVX2
// The same eight points at a time.
TE_IMAGE_AVX2 bool plan_points_avx2(const Sampler& s, std::uint32_t Y, std::uint32_t width, const RowPlan& p) {
  const double cy = Y + 0.5;
  const __m256d a = _mm256_set1_pd(s.v.a), b = _mm256_set1_pd(s.v.b), e = _mm256_set1_pd(s.v.e),
                f = _mm256_set1_pd(s.v.f);
  const __m256d ccy = _mm256_set1_pd(s.v.c * cy), dcy = _mm256_set1_pd(s.v.d * cy);
  const __m256 half = _mm256_set1_ps(0.5f), supx = _mm256_set1_ps(s.supx), supy = _mm256_set1_ps(s.supy);
  const __m256 lo = _mm256_set1_ps(-plan_limit), hi = _mm256_set1_ps(plan_limit);
  __m256 good = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  __m256d cx0 = _mm256_setr_pd(0.5, 1.5, 2.5, 3.5);
  const __m256d four = _mm256_set1_pd(4.0), eight = _mm256_set1_pd(8.0);
  for (std::size_t X = 0; X < width; X += 8, cx0 = _mm256_add_pd(cx0, eight)) {
    const __m256d cx1 = _mm256_add_pd(cx0, four);
    const __m128 x0 = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, cx0), ccy), e));
    const __m128 x1 = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, cx1), ccy), e));
    const __m128 y0 = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b, cx0), dcy), f));
    const __m128 y1 = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b, cx1), dcy), f));
    const __m256 x = _mm256_sub_ps(_mm256_set_m128(x1, x0), half);
    const __m256 y = _mm256_sub_ps(_mm256_set_m128(y1, y0), half);
    const __m256 xl = _mm256_round_ps(_mm256_sub_ps(x, supx), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
    const __m256 xh = _mm256_round_ps(_mm256_add_ps(x, supx), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256 yl = _mm256_round_ps(_mm256_sub_ps(y, supy), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
    const __m256 yh = _mm256_round_ps(_mm256_add_ps(y, supy), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    // Lanes past the width are computed like the others but not judged.
    const std::uint32_t left = width - static_cast<std::uint32_t>(X);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i count = _mm256_set1_epi32(static_cast<int>(left < 8 ? left : 8));
    const __m256 live = _mm256_castsi256_ps(_mm256_cmpgt_epi32(count, lane));
    __m256 in = _mm256_and_ps(_mm256_cmp_ps(xl, lo, _CMP_GE_OQ), _mm256_cmp_ps(xh, hi, _CMP_LE_OQ));
    in = _mm256_and_ps(in, _mm256_and_ps(_mm256_cmp_ps(yl, lo, _CMP_GE_OQ), _mm256_cmp_ps(yh, hi, _CMP_LE_OQ)));
    good = _mm256_and_ps(good, _mm256_or_ps(in, _mm256_andnot_ps(live, _mm256_castsi256_ps(_mm256_set1_epi32(-1)))));
    _mm256_storeu_ps(p.xs + X, x);
    _mm256_storeu_ps(p.ys + X, y);
    // Out-of-range lanes convert to the integer indefinite value; such a row is not used.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.j0 + X), _mm256_cvttps_epi32(xl));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.j1 + X), _mm256_cvttps_epi32(xh));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.i0 + X), _mm256_cvttps_epi32(yl));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.i1 + X), _mm256_cvttps_epi32(yh));
  }
  return _mm256_movemask_ps(good) == 0xff;
}
#endif

// k(|j - c| / stretch) for N pixels at once, j and c per lane; the same operations as weight_at.
template <resample::Resampler F, int N>
[[gnu::always_inline]] inline typename detail::FloatVec<N>::type weights_at(typename detail::FloatVec<N>::ints j,
                                                                            typename detail::FloatVec<N>::type c,
                                                                            float stretch, bool unit, int k,
                                                                            typename detail::FloatVec<N>::ints need) {
  using vf = typename detail::FloatVec<N>::type;
  using vi = typename detail::FloatVec<N>::ints;
  const vf jf = __builtin_convertvector(j, vf);
  vf d = jf - c;
  d = reinterpret_cast<vf>(reinterpret_cast<vi>(d) & 0x7fffffff);  // fabs
  if (!unit) d = d / stretch;
  const vf zero = vf{} * 0.0f, one = zero + 1.0f;
  if constexpr (F == resample::Resampler::Nearest) {
    return d <= 0.5f ? one : zero;
  } else if constexpr (F == resample::Resampler::Triangle) {
    const vf t = 1.0f - d;
    return t > 0.0f ? t : zero;
  } else if constexpr (F == resample::Resampler::CatmullRom) {
    const vf near = 1.5f * d * d * d - 2.5f * d * d + 1.0f;
    const vf far = -0.5f * d * d * d + 2.5f * d * d - 4.0f * d + 2.0f;
    return d < 1.0f ? near : (d < 2.0f ? far : zero);
  } else {
    // Each weight costs two sines here, so only those a pixel of the plan will read are made.
    vf w = zero;
    for (int l = 0; l < N; ++l)
      if (k < need[l]) w[l] = resample::filters::kernel_at<F>(d[l]);
    return w;
  }
}

// The weights of the first taps of each pixel's window, tap by tap across the row.
template <resample::Resampler F, int N>
[[gnu::always_inline]] inline void plan_weights(const Sampler& s, std::uint32_t width, const RowPlan& p, int kx,
                                                int ky) {
  using vf = typename detail::FloatVec<N>::type;
  using vfu = typename detail::FloatVec<N>::unaligned;
  using vi = typename detail::FloatVec<N>::ints;
  const bool ux = s.stx == 1.0f, uy = s.sty == 1.0f;
  for (std::size_t X = 0; X < width; X += N) {
    const vf x = *reinterpret_cast<const vfu*>(p.xs + X), y = *reinterpret_cast<const vfu*>(p.ys + X);
    vi j0, j1, i0, i1;
    __builtin_memcpy(&j0, p.j0 + X, sizeof j0);
    __builtin_memcpy(&j1, p.j1 + X, sizeof j1);
    __builtin_memcpy(&i0, p.i0 + X, sizeof i0);
    __builtin_memcpy(&i1, p.i1 + X, sizeof i1);
    // Only windows wholly inside read the plan; the others work out their own weights.
    const auto lastx = static_cast<std::int32_t>(s.lastx), lasty = static_cast<std::int32_t>(s.lasty);
    const vi inside = (j0 >= 0) & (j1 <= lastx) & (i0 >= 0) & (i1 <= lasty);
    const vi needx = inside & (j1 - j0 + 1), needy = inside & (i1 - i0 + 1);
    for (int k = 0; k < kx; ++k)
      *reinterpret_cast<vfu*>(p.wx + k * p.pitch + X) = weights_at<F, N>(j0 + k, x, s.stx, ux, k, needx);
    for (int k = 0; k < ky; ++k)
      *reinterpret_cast<vfu*>(p.wy + k * p.pitch + X) = weights_at<F, N>(i0 + k, y, s.sty, uy, k, needy);
  }
}

// Four neighbouring pixels whose windows lie inside the source, have the same shape and only
// non-zero planned weights, summed side by side so that their four chains of additions overlap;
// each pixel still adds its taps in the same order as alone. False, with nothing written, when
// the four do not qualify.
template <bool Wide>
[[gnu::always_inline]] inline bool sample_four(const Sampler& s, std::uint32_t X, const RowPlan& p, float* o) {
  using v4i = std::int32_t __attribute__((vector_size(16)));
  v4i j0, j1, i0, i1;
  __builtin_memcpy(&j0, p.j0 + X, sizeof j0);
  __builtin_memcpy(&j1, p.j1 + X, sizeof j1);
  __builtin_memcpy(&i0, p.i0 + X, sizeof i0);
  __builtin_memcpy(&i1, p.i1 + X, sizeof i1);
  const std::int32_t span = j1[0] - j0[0], rspan = i1[0] - i0[0];
  // The source is at most 65536 pixels a side, so its last indices fit in int32.
  const auto lastx = static_cast<std::int32_t>(s.lastx), lasty = static_cast<std::int32_t>(s.lasty);
  v4i fits = (j0 >= 0) & (j1 <= lastx) & (i0 >= 0) & (i1 <= lasty) & (j1 - j0 == span) & (i1 - i0 == rspan);
  if (_mm_movemask_ps(reinterpret_cast<__m128>(fits)) != 0xf) return false;
  v4 wxs[plan_taps], wys[plan_taps];
  for (std::int32_t k = 0; k <= span; ++k) {
    __builtin_memcpy(&wxs[k], p.wx + k * p.pitch + X, sizeof(v4));
    fits &= wxs[k] != 0.0f;
  }
  for (std::int32_t k = 0; k <= rspan; ++k) {
    __builtin_memcpy(&wys[k], p.wy + k * p.pitch + X, sizeof(v4));
    fits &= wys[k] != 0.0f;
  }
  if (_mm_movemask_ps(reinterpret_cast<__m128>(fits)) != 0xf) return false;
  for (int g = 0; g < 4; g += 3) {
    const std::int32_t ai = std::clamp(i0[g] + s.ahead_i, 0, lasty), aj = std::clamp(j0[g] + s.ahead_j, 0, lastx);
    __builtin_prefetch(s.rows[ai] + std::int64_t{aj} * 4);
  }
  v4 sum0 = {0, 0, 0, 0}, sum1 = sum0, sum2 = sum0, sum3 = sum0, totals = sum0;
  for (std::int32_t r = 0; r <= rspan; ++r) {
    const float* row0 = s.rows[i0[0] + r] + std::int64_t{j0[0]} * 4;
    const float* row1 = s.rows[i0[1] + r] + std::int64_t{j0[1]} * 4;
    const float* row2 = s.rows[i0[2] + r] + std::int64_t{j0[2]} * 4;
    const float* row3 = s.rows[i0[3] + r] + std::int64_t{j0[3]} * 4;
    for (std::int32_t c = 0; c <= span; ++c) {
      const v4 w = wxs[c] * wys[r];
      add_in_order<Wide>(sum0, w[0] * *reinterpret_cast<const v4u*>(row0 + c * 4));
      add_in_order<Wide>(sum1, w[1] * *reinterpret_cast<const v4u*>(row1 + c * 4));
      add_in_order<Wide>(sum2, w[2] * *reinterpret_cast<const v4u*>(row2 + c * 4));
      add_in_order<Wide>(sum3, w[3] * *reinterpret_cast<const v4u*>(row3 + c * 4));
      add_in_order<Wide>(totals, w);
    }
  }
  const v4 sums[4] = {sum0, sum1, sum2, sum3};
  for (int g = 0; g < 4; ++g) {
    if (std::fabs(totals[g]) < 1e-12f) {
      *reinterpret_cast<v4u*>(o + 4 * g) = v4{0, 0, 0, 0};
    } else {
      *reinterpret_cast<v4u*>(o + 4 * g) = sums[g] / totals[g];
    }
  }
  return true;
}

// One output row: its plan, then each pixel. A window wholly inside the source takes its weights
// from the plan and needs no clamping; one wholly outside with edge mode off reaches nothing.
template <resample::Resampler F, bool Wide>
[[gnu::always_inline]] inline void sample_row(const Sampler& s, std::uint32_t Y, std::uint32_t width, float* orow,
                                              const RowPlan& p) {
  constexpr int N = Wide ? 8 : 4;
  bool ok;
#if TE_IMAGE_HAVE_AVX2
  if constexpr (Wide)
    ok = plan_points_avx2(s, Y, width, p);
  else
#endif
    ok = plan_points_plain(s, Y, width, p);
  if (!ok) {
    for (std::uint32_t X = 0; X < width; ++X) {
      const float x = p.xs[X], y = p.ys[X];
      const auto i0 = saturating_cast<std::int64_t>(static_cast<double>(std::ceil(y - s.supy)));
      const auto i1 = saturating_cast<std::int64_t>(static_cast<double>(std::floor(y + s.supy)));
      const auto j0 = saturating_cast<std::int64_t>(static_cast<double>(std::ceil(x - s.supx)));
      const auto j1 = saturating_cast<std::int64_t>(static_cast<double>(std::floor(x + s.supx)));
      sample_pixel<F, Wide>(s, x, y, i0, i1, j0, j1, orow + std::size_t{X} * 4);
    }
    return;
  }
  int kx = 0, ky = 0;
  for (std::uint32_t X = 0; X < width; ++X) {
    kx = std::max(kx, p.j1[X] - p.j0[X] + 1);
    ky = std::max(ky, p.i1[X] - p.i0[X] + 1);
  }
  const bool planned = kx <= plan_taps && ky <= plan_taps;
  if (planned) plan_weights<F, N>(s, width, p, kx, ky);
  const std::int64_t lastx = s.lastx, lasty = s.lasty;
  for (std::uint32_t X = 0; X < width;) {
    if (planned && width - X >= 4 && sample_four<Wide>(s, X, p, orow + std::size_t{X} * 4)) {
      X += 4;
      continue;
    }
    const std::int64_t j0 = p.j0[X], j1 = p.j1[X], i0 = p.i0[X], i1 = p.i1[X];
    float* o = orow + std::size_t{X} * 4;
    ++X;
    if (i0 > i1 || j0 > j1 || (!s.edge && (j1 < 0 || j0 > lastx || i1 < 0 || i0 > lasty))) {
      *reinterpret_cast<v4u*>(o) = v4{0, 0, 0, 0};
      continue;
    }
    sample_pixel<F, Wide>(s, p.xs[X - 1], p.ys[X - 1], i0, i1, j0, j1, o);
  }
}

using RowFn = void (*)(const Sampler&, std::uint32_t, std::uint32_t, float*, const RowPlan&);

template <resample::Resampler F>
void row_plain(const Sampler& s, std::uint32_t Y, std::uint32_t width, float* orow, const RowPlan& p) {
  sample_row<F, false>(s, Y, width, orow, p);
}

// The same loop for AVX2, where rounding to whole numbers is one instruction.
template <resample::Resampler F>
TE_IMAGE_AVX2 void row_avx2(const Sampler& s, std::uint32_t Y, std::uint32_t width, float* orow, const RowPlan& p) {
  sample_row<F, TE_IMAGE_HAVE_AVX2 != 0>(s, Y, width, orow, p);
}

template <resample::Resampler F>
RowFn row_for() {
  return detail::avx2_here() ? &row_avx2<F> : &row_plain<F>;
}

RowFn row_for(resample::Resampler filter) {
  switch (filter) {
    case resample::Resampler::Nearest: return row_for<resample::Resampler::Nearest>();
    case resample::Resampler::Triangle: return row_for<resample::Resampler::Triangle>();
    case resample::Resampler::CatmullRom: return row_for<resample::Resampler::CatmullRom>();
    case resample::Resampler::Lanczos3: break;
  }
  return row_for<resample::Resampler::Lanczos3>();
}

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
  const auto ahead = [](double step, float support) {
    const double lead = 2.0 * step + (step > 0 ? 2.0 * support : 0.0);
    return static_cast<std::int32_t>(std::clamp(lead, -256.0, 256.0));
  };
  const Sampler sampler{rows.data(), std::int64_t{sw} - 1, std::int64_t{sh} - 1, v,
                        stx,         sty,                  supx,                 supy,
                        edge,        ahead(v.d, supy),     ahead(v.c, supx)};
  std::vector<float> orow(std::size_t{width} * 4, 0.0f);
  const std::size_t pitch = (std::size_t{width} + 7) / 8 * 8;
  std::vector<float> fscratch(pitch * (2 + 2 * plan_taps), 0.0f);
  std::vector<std::int32_t> iscratch(pitch * 4, 0);
  const RowPlan plan{pitch,
                     fscratch.data(),
                     fscratch.data() + pitch,
                     iscratch.data(),
                     iscratch.data() + pitch,
                     iscratch.data() + 2 * pitch,
                     iscratch.data() + 3 * pitch,
                     fscratch.data() + 2 * pitch,
                     fscratch.data() + (2 + plan_taps) * pitch};
  const RowFn row = row_for(filter);
  for (std::uint32_t Y = 0; Y < height; ++Y) {
    row(sampler, Y, width, orow.data(), plan);
    convert::write_hub_slice(*out->row_bytes_mut(0, Y), f, convert::channels_of(f), width, orow);
  }
  return std::move(*out).freeze(frame.pts());
}

}  // namespace te_image::warp
