#pragma once
// The hottest row loops are compiled twice, once for AVX2, picked when the library loads (the
// build targets baseline x86-64). Neither copy contracts into fused multiply-adds (that is off
// for the whole build), so both give the same bits.
// Not under the address or thread sanitizer: the clones' resolvers run when the library loads, before
// the sanitizer's runtime, and an instrumented resolver crashes there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define TE_FX_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define TE_FX_WIDE_LOOP
#endif
