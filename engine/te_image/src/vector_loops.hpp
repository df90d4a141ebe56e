#pragma once
// Helpers for the pixel loops that run over whole rows. The build targets baseline x86-64, so the
// hottest loops are compiled twice, once for AVX2, and picked when the library loads. Neither
// copy contracts into fused multiply-adds (that is switched off for the whole build), so both
// give the same bits.
#include <cstdint>

#include <immintrin.h>

// The eight-wide helpers below are always inlined into TE_IMAGE_AVX2 functions, so their vectors
// never cross a call boundary; the ABI note about passing them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// Not under the address or thread sanitizer: the clones' resolvers run when the library loads, before
// the sanitizer's runtime, and an instrumented resolver crashes there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define TE_IMAGE_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#define TE_IMAGE_AVX2 __attribute__((target("avx2")))
#define TE_IMAGE_HAVE_AVX2 1
#else
#define TE_IMAGE_WIDE_LOOP
#define TE_IMAGE_AVX2
#define TE_IMAGE_HAVE_AVX2 0
#endif

namespace te_image::detail {

// Tests turn the eight-wide loops off to check the four-wide ones, which a processor with AVX2
// would otherwise never run; both must give the same bits.
void allow_eight_wide(bool allow);
bool eight_wide_allowed();

// For loops written once per vector width (four floats, or eight in a TE_IMAGE_AVX2 function):
// whether the eight-wide copy may run here.
inline bool avx2_here() {
#if TE_IMAGE_HAVE_AVX2
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes && eight_wide_allowed();
#else
  return false;
#endif
}

// clamp(v, 0, 1) * scale + 0.5, truncated, with NaN giving 0: the usual quantisation to an
// integer code. It clamps the sum instead of v, so the compiler sees a plain select after the
// arithmetic and vectorises the loop; the result is the same for every v, because rounding is
// monotonic and 0 * scale and 1 * scale are exact. The clamp keeps the cast inside int32.
inline std::int32_t quantise_unit(float v, float scale) {
  float s = v * scale + 0.5f;
  s = s > 0.5f ? s : 0.5f;  // also NaN
  const float top = scale + 0.5f;
  s = s < top ? s : top;
  return static_cast<std::int32_t>(s);
}

// clamp(v, 0, top) + 0.5, truncated, NaN giving 0, in the same form as quantise_unit. top must
// be a whole number below 2^23, so top + 0.5 is exact.
inline std::int32_t round_code(float v, float top) {
  float s = v + 0.5f;
  s = s > 0.5f ? s : 0.5f;  // also NaN
  const float hi = top + 0.5f;
  s = s < hi ? s : hi;
  return static_cast<std::int32_t>(s);
}

// Four floats stored past the cache, for output rows much larger than the cache that are not read
// again by the same loop: the line is not fetched first. p must be 16-byte aligned, and the
// writer calls stream_fence() before its rows are handed on.
using stream_v4 = float __attribute__((vector_size(16)));
inline void stream4(float* p, stream_v4 v) { _mm_stream_ps(p, static_cast<__m128>(v)); }
inline void stream_fence() { _mm_sfence(); }
// Eight floats past the cache; p must be 32-byte aligned. Only for loops inlined into a
// TE_IMAGE_AVX2 function (the builtin is checked against the function it ends up in).
template <class V8>
[[gnu::always_inline]] inline void stream8(float* p, V8 v) {
#if TE_IMAGE_HAVE_AVX2
  __builtin_ia32_movntps256(p, v);
#else
  stream4(p, __builtin_shufflevector(v, v, 0, 1, 2, 3));
  stream4(p + 4, __builtin_shufflevector(v, v, 4, 5, 6, 7));
#endif
}
inline bool stream_aligned(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }

// Vectors of N floats (4 or 8), aligned and unaligned, and of N 32-bit integers, for loops written
// once per width. The unaligned forms are typedefs: clang drops a lowered alignment written on an
// alias declaration, and its loads then fault on addresses that are not 16-byte aligned.
template <int N>
struct FloatVec;
template <>
struct FloatVec<4> {
  using type = float __attribute__((vector_size(16)));
  typedef float unaligned __attribute__((vector_size(16), aligned(4)));
  using ints = std::int32_t __attribute__((vector_size(16)));
};
template <>
struct FloatVec<8> {
  using type = float __attribute__((vector_size(32)));
  typedef float unaligned __attribute__((vector_size(32), aligned(4)));
  using ints = std::int32_t __attribute__((vector_size(32)));
};

// N unsigned integer codes of type Code from p, shifted right and converted to floats exactly.
// Eight codes are widened with the AVX2 zero-extending move (the builtin is checked against the
// TE_IMAGE_AVX2 function the loop is inlined into); the compiler assembles a generic narrow-vector
// conversion lane by lane.
template <int N, class Code>
[[gnu::always_inline]] inline typename FloatVec<N>::type codes_to_floats(const Code* p, std::uint32_t shift) {
  using V = FloatVec<N>;
  using ints = typename V::ints;
  ints wide{};
#if TE_IMAGE_HAVE_AVX2
  if constexpr (N == 8) {
    using i8x16 = char __attribute__((vector_size(16)));
    using i16x8 = short __attribute__((vector_size(16)));
    using i64x2 = long long __attribute__((vector_size(16)));
    if constexpr (sizeof(Code) == 1) {
      long long u;
      __builtin_memcpy(&u, p, 8);
      wide = reinterpret_cast<ints>(__builtin_ia32_pmovzxbd256(reinterpret_cast<i8x16>(i64x2{u, 0})));
    } else {
      i16x8 h;
      __builtin_memcpy(&h, p, 16);
      wide = reinterpret_cast<ints>(__builtin_ia32_pmovzxwd256(h));
    }
    return __builtin_convertvector(wide >> static_cast<std::int32_t>(shift), typename V::type);
  }
#endif
  for (int i = 0; i < N; ++i) {
    Code c;
    __builtin_memcpy(&c, p + i, sizeof c);
    wide[i] = c;
  }
  return __builtin_convertvector(wide >> static_cast<std::int32_t>(shift), typename V::type);
}

// N RGBA pixels from p (4N floats, any alignment of a float) split into R, G and B vectors.
template <int N>
[[gnu::always_inline]] inline void load_rgb(const float* p, typename FloatVec<N>::type& r,
                                            typename FloatVec<N>::type& g, typename FloatVec<N>::type& b) {
  using vn = typename FloatVec<N>::type;
  using vnu = typename FloatVec<N>::unaligned;
  const vn q0 = *reinterpret_cast<const vnu*>(p), q1 = *reinterpret_cast<const vnu*>(p + N);
  const vn q2 = *reinterpret_cast<const vnu*>(p + 2 * N), q3 = *reinterpret_cast<const vnu*>(p + 3 * N);
  if constexpr (N == 4) {
    const vn t0 = __builtin_shufflevector(q0, q1, 0, 4, 1, 5), t1 = __builtin_shufflevector(q2, q3, 0, 4, 1, 5);
    const vn t2 = __builtin_shufflevector(q0, q1, 2, 6, 3, 7), t3 = __builtin_shufflevector(q2, q3, 2, 6, 3, 7);
    r = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    g = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    b = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
  } else {
    // Pixels 0-3 into the low 128-bit halves and 4-7 into the high ones, then a 4x4 transpose
    // in each half.
    const vn a0 = __builtin_shufflevector(q0, q2, 0, 1, 2, 3, 8, 9, 10, 11);
    const vn a1 = __builtin_shufflevector(q0, q2, 4, 5, 6, 7, 12, 13, 14, 15);
    const vn a2 = __builtin_shufflevector(q1, q3, 0, 1, 2, 3, 8, 9, 10, 11);
    const vn a3 = __builtin_shufflevector(q1, q3, 4, 5, 6, 7, 12, 13, 14, 15);
    const vn t0 = __builtin_shufflevector(a0, a1, 0, 8, 1, 9, 4, 12, 5, 13);
    const vn t1 = __builtin_shufflevector(a2, a3, 0, 8, 1, 9, 4, 12, 5, 13);
    const vn t2 = __builtin_shufflevector(a0, a1, 2, 10, 3, 11, 6, 14, 7, 15);
    const vn t3 = __builtin_shufflevector(a2, a3, 2, 10, 3, 11, 6, 14, 7, 15);
    r = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
    g = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
    b = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  }
}

// R, G, B and A vectors of N pixels stored as 4N interleaved floats at p (any float alignment).
template <int N>
[[gnu::always_inline]] inline void store_rgba(float* p, typename FloatVec<N>::type r, typename FloatVec<N>::type g,
                                              typename FloatVec<N>::type b, typename FloatVec<N>::type a) {
  using vn = typename FloatVec<N>::type;
  using vnu = typename FloatVec<N>::unaligned;
  if constexpr (N == 4) {
    const vn rg_lo = __builtin_shufflevector(r, g, 0, 4, 1, 5);  // r0 g0 r1 g1
    const vn rg_hi = __builtin_shufflevector(r, g, 2, 6, 3, 7);  // r2 g2 r3 g3
    const vn ba_lo = __builtin_shufflevector(b, a, 0, 4, 1, 5);
    const vn ba_hi = __builtin_shufflevector(b, a, 2, 6, 3, 7);
    *reinterpret_cast<vnu*>(p) = __builtin_shufflevector(rg_lo, ba_lo, 0, 1, 4, 5);
    *reinterpret_cast<vnu*>(p + 4) = __builtin_shufflevector(rg_lo, ba_lo, 2, 3, 6, 7);
    *reinterpret_cast<vnu*>(p + 8) = __builtin_shufflevector(rg_hi, ba_hi, 0, 1, 4, 5);
    *reinterpret_cast<vnu*>(p + 12) = __builtin_shufflevector(rg_hi, ba_hi, 2, 3, 6, 7);
  } else {
    // Per 128-bit half (pixels 0-3 low, 4-7 high), then the halves regrouped.
    const vn rg_lo = __builtin_shufflevector(r, g, 0, 8, 1, 9, 4, 12, 5, 13);
    const vn rg_hi = __builtin_shufflevector(r, g, 2, 10, 3, 11, 6, 14, 7, 15);
    const vn ba_lo = __builtin_shufflevector(b, a, 0, 8, 1, 9, 4, 12, 5, 13);
    const vn ba_hi = __builtin_shufflevector(b, a, 2, 10, 3, 11, 6, 14, 7, 15);
    const vn p04 = __builtin_shufflevector(rg_lo, ba_lo, 0, 1, 8, 9, 4, 5, 12, 13);
    const vn p15 = __builtin_shufflevector(rg_lo, ba_lo, 2, 3, 10, 11, 6, 7, 14, 15);
    const vn p26 = __builtin_shufflevector(rg_hi, ba_hi, 0, 1, 8, 9, 4, 5, 12, 13);
    const vn p37 = __builtin_shufflevector(rg_hi, ba_hi, 2, 3, 10, 11, 6, 7, 14, 15);
    *reinterpret_cast<vnu*>(p) = __builtin_shufflevector(p04, p15, 0, 1, 2, 3, 8, 9, 10, 11);
    *reinterpret_cast<vnu*>(p + 8) = __builtin_shufflevector(p26, p37, 0, 1, 2, 3, 8, 9, 10, 11);
    *reinterpret_cast<vnu*>(p + 16) = __builtin_shufflevector(p04, p15, 4, 5, 6, 7, 12, 13, 14, 15);
    *reinterpret_cast<vnu*>(p + 24) = __builtin_shufflevector(p26, p37, 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

}  // namespace te_image::detail
