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

using v4 = detail::FloatVec<4>::type;
using v4u = detail::FloatVec<4>::unaligned;
using v8 = detail::FloatVec<8>::type;
using v8u = detail::FloatVec<8>::unaligned;

// When both operands of an addition are NaN the result carries the first one's payload, and the
// compiler, taking addition as commutative, would order them as its registers suit. The sums are
// written out so that the NaNs which come through are the same in every copy of the loop and the
// same as in earlier builds: in a block of 32 samples a pair adds a[i] + b[i], except for the last
// eight samples, which add b[i] + a[i], and each term goes first into the running sum; the
// samples after the last whole block add a[i] + b[i] and the term after the running sum.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::always_inline]] inline v4 first_plus(v4 x, v4 y) {
  asm("addps %1, %0" : "+x"(x) : "x"(y));
  return x;
}
[[gnu::always_inline]] inline float first_plus(float x, float y) {
  asm("addss %1, %0" : "+x"(x) : "x"(y));
  return x;
}
[[gnu::always_inline]] inline v4 first_times(v4 x, v4 y) {
  asm("mulps %1, %0" : "+x"(x) : "x"(y));
  return x;
}
[[gnu::always_inline]] inline float first_times(float x, float y) {
  asm("mulss %1, %0" : "+x"(x) : "x"(y));
  return x;
}
#else
[[gnu::always_inline]] inline v4 first_plus(v4 x, v4 y) { return x + y; }
[[gnu::always_inline]] inline float first_plus(float x, float y) { return x + y; }
[[gnu::always_inline]] inline v4 first_times(v4 x, v4 y) { return x * y; }
[[gnu::always_inline]] inline float first_times(float x, float y) { return x * y; }
#endif

#define TE_LOAD4(p) (*reinterpret_cast<const v4u*>(p))
#define TE_STORE4(p, v) (*reinterpret_cast<v4u*>(p) = (v))
#define TE_LOAD8(p) (*reinterpret_cast<const v8u*>(p))
#define TE_STORE8(p, v) (*reinterpret_cast<v8u*>(p) = (v))

// The samples from k on that follow the last whole block of 32, one at a time.
template <bool FromZero, bool Vex>
[[gnu::always_inline]] inline void convolve_tail(float* out, std::size_t k, std::size_t count, const TapRun& t) {
  for (; k < count; ++k) {
    float acc;
    if constexpr (Vex) {
#if TE_IMAGE_HAVE_AVX2
      asm("vmulss %2, %1, %0" : "=x"(acc) : "x"(t.wc), "x"(t.centre[k]));
#endif
    } else {
      acc = first_times(t.wc, t.centre[k]);
    }
    if constexpr (FromZero) acc = acc + 0.0f;
    for (std::size_t i = 0; i < t.pairs; ++i) {
      float s;
      float term;
      if constexpr (Vex) {
#if TE_IMAGE_HAVE_AVX2
        asm("vaddss %2, %1, %0" : "=x"(s) : "x"(t.a[i][k]), "x"(t.b[i][k]));
        asm("vmulss %2, %1, %0" : "=x"(term) : "x"(s), "x"(t.w[i]));
        asm("vaddss %2, %1, %0" : "=x"(acc) : "x"(acc), "x"(term));
#endif
      } else {
        s = first_plus(t.a[i][k], t.b[i][k]);
        term = first_times(s, t.w[i]);
        acc = first_plus(acc, term);
      }
    }
    out[k] = acc;
  }
}

// Baseline copy: blocks of 32 samples as eight four-float vectors held in registers across all
// taps, so each tap costs two loads and three operations per vector and nothing else. The centre
// may be `out` itself (a run that continues earlier sums): each block reads it before storing.
template <bool FromZero>
void convolve_4(float* out, std::size_t count, const TapRun& t) {
  const v4 zero = {0, 0, 0, 0};
  const v4 wc = {t.wc, t.wc, t.wc, t.wc};
  const float* const centre = t.centre;
  const float* const* const pa = t.a;
  const float* const* const pb = t.b;
  const float* const pw = t.w;
  const std::size_t pairs = t.pairs;
  std::size_t k = 0;
  for (; k + 32 <= count; k += 32) {
    v4 acc[8];
    for (int j = 0; j < 8; ++j) {
      acc[j] = first_times(wc, TE_LOAD4(centre + k + 4 * j));
      if constexpr (FromZero) acc[j] = acc[j] + zero;
    }
    for (std::size_t i = 0; i < pairs; ++i) {
      const float* a = pa[i] + k;
      const float* b = pb[i] + k;
      const v4 wi = {pw[i], pw[i], pw[i], pw[i]};
      for (int j = 0; j < 8; ++j) {
        const v4 va = TE_LOAD4(a + 4 * j), vb = TE_LOAD4(b + 4 * j);
        const v4 term = first_times(j < 6 ? first_plus(va, vb) : first_plus(vb, va), wi);
        acc[j] = first_plus(term, acc[j]);
      }
    }
    for (int j = 0; j < 8; ++j) TE_STORE4(out + k + 4 * j, acc[j]);
  }
  convolve_tail<FromZero, false>(out, k, count, t);
}

#if TE_IMAGE_HAVE_AVX2
// x + y with x's NaN, for the AVX2 copy; y may come straight from memory.
[[gnu::always_inline]] inline v8 first_plus8(v8 x, v8 y) {
  v8 r;
  asm("vaddps %2, %1, %0" : "=x"(r) : "x"(x), "xm"(y));
  return r;
}
[[gnu::always_inline]] inline v8 first_times8(v8 x, v8 y) {
  v8 r;
  asm("vmulps %2, %1, %0" : "=x"(r) : "x"(x), "xm"(y));
  return r;
}

// V eight-float vectors of one block from k: V = 8 for 64 samples (two blocks of 32 side by side,
// which hides the latency of the running sums), V = 4 for a last single block.
template <int V, bool FromZero>
[[gnu::always_inline]] inline void convolve_block8(float* out, std::size_t k, const TapRun& t) {
  const v8 zero = {0, 0, 0, 0, 0, 0, 0, 0};
  const v8 wc = {t.wc, t.wc, t.wc, t.wc, t.wc, t.wc, t.wc, t.wc};
  v8 acc[V];
  for (int j = 0; j < V; ++j) {
    acc[j] = first_times8(wc, TE_LOAD8(t.centre + k + 8 * j));
    if constexpr (FromZero) acc[j] = acc[j] + zero;
  }
  const float* const* const pa = t.a;
  const float* const* const pb = t.b;
  const float* const pw = t.w;
  for (std::size_t i = 0, pairs = t.pairs; i < pairs; ++i) {
    const float* a = pa[i] + k;
    const float* b = pb[i] + k;
    const float w1 = pw[i];
    const v8 wi = {w1, w1, w1, w1, w1, w1, w1, w1};
    for (int j = 0; j < V; ++j) {
      const v8 s = j % 4 != 3 ? first_plus8(TE_LOAD8(a + 8 * j), TE_LOAD8(b + 8 * j))
                              : first_plus8(TE_LOAD8(b + 8 * j), TE_LOAD8(a + 8 * j));
      acc[j] = first_plus8(first_times8(s, wi), acc[j]);
    }
  }
  for (int j = 0; j < V; ++j) TE_STORE8(out + k + 8 * j, acc[j]);
}

template <bool FromZero>
TE_IMAGE_AVX2 void convolve_8(float* out, std::size_t count, const TapRun& t) {
  std::size_t k = 0;
  for (; k + 64 <= count; k += 64) convolve_block8<8, FromZero>(out, k, t);
  if (k + 32 <= count) {
    convolve_block8<4, FromZero>(out, k, t);
    k += 32;
  }
  convolve_tail<FromZero, true>(out, k, count, t);
}

// Output rows y and y + 1 of the vertical pass at once, for kernels whose non-zero outer taps are
// exactly distances 1..pairs: the rows y - i and y + 1 + i loaded for step i are the rows that
// step i + 1 of the other output pairs with, so each step loads two rows for two outputs. rows[0]
// and rows[1] are rows y and y + 1, rows[2i] row y - i and rows[2i + 1] row y + 1 + i. Covers the
// whole blocks of 32 samples only, each sum as in convolve_block8 (started from zero).
TE_IMAGE_AVX2 void down_two_8(float* out0, float* out1, std::size_t count, const float* const* rows, float wc,
                              const float* w, std::size_t pairs) {
  const v8 zero = {0, 0, 0, 0, 0, 0, 0, 0};
  const v8 wcv = {wc, wc, wc, wc, wc, wc, wc, wc};
  for (std::size_t k = 0, whole = count / 32 * 32; k < whole; k += 16) {
    // Vectors k and k + 8; the second is the last eight of its block of 32 when k is odd in 16s.
    const bool late = (k & 16) != 0;
    v8 lp0 = TE_LOAD8(rows[0] + k), lp1 = TE_LOAD8(rows[0] + k + 8);
    v8 rp0 = TE_LOAD8(rows[1] + k), rp1 = TE_LOAD8(rows[1] + k + 8);
    v8 a00 = first_times8(wcv, lp0) + zero, a01 = first_times8(wcv, lp1) + zero;
    v8 a10 = first_times8(wcv, rp0) + zero, a11 = first_times8(wcv, rp1) + zero;
    for (std::size_t i = 1; i <= pairs; ++i) {
      const float* lrow = rows[2 * i] + k;
      const float* rrow = rows[2 * i + 1] + k;
      const float w1 = w[i - 1];
      const v8 wi = {w1, w1, w1, w1, w1, w1, w1, w1};
      const v8 l0 = TE_LOAD8(lrow), l1 = TE_LOAD8(lrow + 8);
      const v8 r0 = TE_LOAD8(rrow), r1 = TE_LOAD8(rrow + 8);
      // Output y pairs (l, rp); output y + 1 pairs (lp, r).
      a00 = first_plus8(first_times8(first_plus8(l0, rp0), wi), a00);
      a10 = first_plus8(first_times8(first_plus8(lp0, r0), wi), a10);
      if (late) {
        a01 = first_plus8(first_times8(first_plus8(rp1, l1), wi), a01);
        a11 = first_plus8(first_times8(first_plus8(r1, lp1), wi), a11);
      } else {
        a01 = first_plus8(first_times8(first_plus8(l1, rp1), wi), a01);
        a11 = first_plus8(first_times8(first_plus8(lp1, r1), wi), a11);
      }
      lp0 = l0, lp1 = l1, rp0 = r0, rp1 = r1;
    }
    TE_STORE8(out0 + k, a00);
    TE_STORE8(out0 + k + 8, a01);
    TE_STORE8(out1 + k, a10);
    TE_STORE8(out1 + k + 8, a11);
  }
}
#endif

void convolve(float* out, std::size_t count, const TapRun& t) {
#if TE_IMAGE_HAVE_AVX2
  if (detail::avx2_here()) {
    if (t.start == Start::ZeroCentre)
      convolve_8<true>(out, count, t);
    else
      convolve_8<false>(out, count, t);
    return;
  }
#endif
  if (t.start == Start::ZeroCentre)
    convolve_4<true>(out, count, t);
  else
    convolve_4<false>(out, count, t);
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
  constexpr std::size_t group = 128;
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

namespace {

// Bytes of float rows a strip of the vertical pass may keep in use at once: about half of a core's
// L2, so the rows its taps read are fetched from memory once and then served from the cache.
constexpr std::size_t cached_rows_bytes = std::size_t{512} << 10;
// Up to this many bytes of whole rows in the rolling window, both passes run row after row: the
// window outgrows L2 before that, but keeping the intermediate out of memory still wins; beyond
// it the window falls out of the outer cache too and strips of columns win.
constexpr std::size_t rolling_rows_bytes = std::size_t{2} << 20;

struct Output {
  PixelFormat f;
  std::uint32_t width, channels;
  std::size_t pixel_bytes;
  std::uint8_t* base;
  std::size_t stride;
};

// Both passes row after row for kernels of few enough rows: each row blurred along
// x goes into a rolling window of 2n + 2 rows kept in the first rows of the intermediate, and
// each output row is summed over the window and written once, so the intermediate never goes
// out to memory.
void blur_rolling(const frame::BufferRef& src, PixelFormat f, const std::vector<float>& w, frame::FrameBuf& mid,
                  const Output& o, std::uint32_t height) {
  const std::uint32_t width = o.width;
  const std::size_t half = w.size() - 1;
  // One more than the window, for the pass that sums two output rows at once.
  const auto slots = static_cast<std::uint32_t>(std::min<std::size_t>(2 * half + 2, height));
  std::vector<float*> slot(slots);
  for (std::uint32_t j = 0; j < slots; ++j) slot[j] = mid.row_f32_mut(0, j)->data();
  RowBlur along(w, width, 4);
  std::vector<float> hub(std::size_t{width} * 4, 0.0f);
  const auto& sl = src.layout().planes[0];
  const std::uint32_t ich = convert::channels_of(f);
  const std::int64_t last = std::int64_t{height} - 1;
  std::int64_t made = 0;  // rows blurred along x so far
  auto row_at = [&](std::int64_t j) -> const float* {
    return slot[static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, last)) % slots];
  };
  const std::size_t count = std::size_t{width} * 4;
  // Two rows at a time where the kernel's non-zero taps are 1..m without gaps and the centre weighs
  // something (a Gaussian or box kernel may only lose its outermost tap).
  std::size_t pairs = 0;
  while (pairs < half && w[pairs + 1] != 0.0f) ++pairs;
  bool two = w[0] != 0.0f && detail::avx2_here() && count >= 32;
  for (std::size_t i = pairs + 1; i <= half; ++i) two = two && w[i] == 0.0f;
  std::vector<float> hub2(two ? count : 0, 0.0f);
  std::vector<const float*> rows2(2 * pairs + 2);
  const std::size_t whole = count / 32 * 32;
  auto make_until = [&](std::int64_t need) {
    for (need = std::min(need, last); made <= need; ++made) {
      const auto r = static_cast<std::size_t>(made);
      convert::read_hub_slice(std::span(src.data() + sl.offset + sl.stride * r, static_cast<std::size_t>(sl.row_length())),
                              f, ich, width, std::span(along.middle(), count));
      along.run(slot[r % slots]);
    }
  };
  auto write = [&](std::int64_t y, const std::vector<float>& row) {
    convert::write_hub_slice(std::span(o.base + o.stride * static_cast<std::size_t>(y), width * o.pixel_bytes), f,
                             o.channels, width, row);
  };
  for (std::int64_t y = 0; y <= last;) {
    const auto n = static_cast<std::int64_t>(half);
    if (two && y + 1 <= last) {
      make_until(y + 1 + n);
#if TE_IMAGE_HAVE_AVX2
      rows2[0] = row_at(y);
      rows2[1] = row_at(y + 1);
      for (std::size_t i = 1; i <= pairs; ++i) {
        rows2[2 * i] = row_at(y - static_cast<std::int64_t>(i));
        rows2[2 * i + 1] = row_at(y + 1 + static_cast<std::int64_t>(i));
      }
      down_two_8(hub.data(), hub2.data(), count, rows2.data(), w[0], w.data() + 1, pairs);
#endif
      if (whole < count) {
        // The samples after the last whole block, each row on its own.
        for (std::int64_t j = 0; j < 2; ++j) {
          auto tail_at = [&](std::int64_t r) { return row_at(r) + whole; };
          down_with(tail_at, y + j, w, count - whole, (j == 0 ? hub : hub2).data() + whole);
        }
      }
      write(y, hub);
      write(y + 1, hub2);
      y += 2;
    } else {
      make_until(y + n);
      down_with(row_at, y, w, count, hub.data());
      write(y, hub);
      y += 1;
    }
  }
}

}  // namespace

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
  const std::size_t half = w.size() - 1;
  const std::size_t row_bytes = std::size_t{width} * 4 * sizeof(float);
  if ((2 * half + 1) * row_bytes <= rolling_rows_bytes) {
    auto out = pool.acquire(f, frame.size());
    if (!out) return std::unexpected(out.error());
    const auto& ol = out->layout().planes[0];
    const std::uint32_t och = convert::channels_of(f);
    const Output o{f, width, och, std::size_t{convert::sample_bytes(f)} * och, out->data() + ol.offset,
                   static_cast<std::size_t>(ol.stride)};
    blur_rolling(src, f, w, *mid, o, height);
    return std::move(*out).freeze(frame.pts());
  }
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
  // however large the radius; every output sample still sums its taps in kernel order. The strip
  // is as wide as the cache allows, so the output writer is called for long runs. For wide
  // kernels the strip's rows are read from a dense ring of copies.
  const std::size_t fit = cached_rows_bytes / ((2 * half + 1) * 4 * sizeof(float));
  const std::size_t widest = half >= 16 ? std::max(width, 64u) : 64;
  const auto strip = static_cast<std::uint32_t>(std::clamp<std::size_t>(fit / 16 * 16, 64, widest));
  const auto& ol = out->layout().planes[0];
  std::uint8_t* obase = out->data() + ol.offset;
  const std::uint32_t och = convert::channels_of(f);
  const std::size_t pixel_bytes = std::size_t{convert::sample_bytes(f)} * och;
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
