#pragma once
// Helpers for the pixel loops that run over whole rows. The build targets baseline x86-64, so the
// hottest loops are compiled twice, once for AVX2, and picked when the library loads. Neither
// copy contracts into fused multiply-adds (that is switched off for the whole build), so both
// give the same bits.
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define TE_IMAGE_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define TE_IMAGE_WIDE_LOOP
#endif

namespace te_image::detail {

// v clamped into [0, top] (NaN gives 0), scaled by `scale`, plus one half, truncated: the usual
// quantisation to an integer code. The clamp keeps the sum inside int32, so the cast is exact.
inline std::int32_t quantise(float v, float top, float scale) {
  v = v > 0.0f ? v : 0.0f;
  v = v < top ? v : top;
  return static_cast<std::int32_t>(v * scale + 0.5f);
}

// v clamped into [0, top] (NaN gives 0), plus one half, truncated.
inline std::int32_t round_code(float v, float top) {
  v = v > 0.0f ? v : 0.0f;
  v = v < top ? v : top;
  return static_cast<std::int32_t>(v + 0.5f);
}

}  // namespace te_image::detail
