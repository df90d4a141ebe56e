#pragma once
// Helpers for the pixel loops that run over whole rows. The build targets baseline x86-64, so the
// hottest loops are compiled twice, once for AVX2, and picked when the library loads. Neither
// copy contracts into fused multiply-adds (that is switched off for the whole build), so both
// give the same bits.
#include <cstdint>

#include <immintrin.h>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define TE_IMAGE_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define TE_IMAGE_WIDE_LOOP
#endif

namespace te_image::detail {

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
inline bool stream_aligned(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }

}  // namespace te_image::detail
