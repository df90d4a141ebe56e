#include "te_image/rows.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "vector_loops.hpp"

namespace te_image::detail {

void check_failed(const char* text) noexcept {
  std::fprintf(stderr, "te_image: %s\n", text);
  std::fflush(stderr);
  std::abort();
}

}  // namespace te_image::detail

namespace te_image::rows {

namespace {
std::atomic<tbb::task_arena*> selected{nullptr};
}

void detail::run_pieces(std::uint32_t count, PieceBody body) {
  auto work = [&] {
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, count, 1),
                      [&](const tbb::blocked_range<std::uint32_t>& r) { body.call(body.context, r.begin(), r.end()); });
  };
  if (tbb::task_arena* a = selected.load(std::memory_order_acquire)) {
    a->execute(work);
  } else {
    work();
  }
}

namespace {
// Clears plain when a sample is infinite, NaN or -0, and opaque when an alpha is not 1. Two pixels
// a step as words: the largest exponent field (all ones only for infinity and NaN), the smallest
// word with its sign flipped (0 only for -0), and the alphas' differences from 1 or'ed together
// (the colour lanes of that last sum are never looked at).
TE_IMAGE_WIDE_LOOP void rgba_flags(const std::uint8_t* p, std::size_t pixels, bool& plain, bool& opaque) {
  using u32x8 = std::uint32_t __attribute__((vector_size(32)));
  typedef std::uint32_t u32x8u __attribute__((vector_size(32), aligned(4)));
  constexpr std::uint32_t exponent = 0x7F800000u, sign = 0x80000000u, one = 0x3F800000u;
  const u32x8 one_alpha = {0, 0, 0, one, 0, 0, 0, one};
  u32x8 hi{}, lo = u32x8{} + ~0u, alpha{};
  std::size_t i = 0;
  for (; i + 2 <= pixels; i += 2) {
    const u32x8 w = *reinterpret_cast<const u32x8u*>(p + 16 * i);
    const u32x8 e = w & exponent;
    hi = hi > e ? hi : e;
    const u32x8 z = w ^ sign;
    lo = lo < z ? lo : z;
    alpha |= w ^ one_alpha;
  }
  std::uint32_t top = 0, bottom = ~0u, off = alpha[3] | alpha[7];
  for (int k = 0; k < 8; ++k) {
    top = std::max(top, hi[k]);
    bottom = std::min(bottom, lo[k]);
  }
  for (; i < pixels; ++i) {
    for (std::size_t c = 0; c < 4; ++c) {
      std::uint32_t w;
      std::memcpy(&w, p + 16 * i + 4 * c, 4);
      top = std::max(top, w & exponent);
      bottom = std::min(bottom, w ^ sign);
      if (c == 3) off |= w ^ one;
    }
  }
  if (top == exponent || bottom == 0) plain = false;
  if (off != 0) opaque = false;
}
}  // namespace

void RowsSeen::look(const std::uint8_t* row, std::uint32_t pixels) {
  const bool plain = plain_.load(std::memory_order_relaxed), opaque = opaque_.load(std::memory_order_relaxed);
  if (!plain && !opaque) return;
  bool p = true, o = true;
  rgba_flags(row, pixels, p, o);
  if (plain && !p) plain_.store(false, std::memory_order_relaxed);
  if (opaque && !o) opaque_.store(false, std::memory_order_relaxed);
}

bool finite_without_negative_zero(const Frame& frame) {
  if (frame.format() != PixelFormat::Rgba32F) return false;
  if (frame.known_plain()) return true;
  auto cpu = frame.cpu();
  if (!cpu) return false;
  const auto& plane = (*cpu)->layout().planes[0];
  const std::uint8_t* base = (*cpu)->data() + plane.offset;
  const std::uint32_t width = frame.size().width;
  std::atomic<bool> plain{true};
  parallel_pieces(frame.size().height, [&](std::uint32_t b, std::uint32_t e) {
    // Row by row, so that one bad row ends the scan early.
    for (std::uint32_t r = b; r < e && plain.load(std::memory_order_relaxed); ++r) {
      bool row_plain = true, row_opaque = true;
      rgba_flags(base + plane.stride * r, width, row_plain, row_opaque);
      if (!row_plain) plain.store(false, std::memory_order_relaxed);
    }
  });
  return plain.load();
}

ScopedArena::ScopedArena(int threads)
    : arena_(new tbb::task_arena(threads < 1 ? 1 : threads)), previous_(nullptr) {
  previous_ = selected.exchange(static_cast<tbb::task_arena*>(arena_), std::memory_order_acq_rel);
}

ScopedArena::~ScopedArena() {
  selected.store(static_cast<tbb::task_arena*>(previous_), std::memory_order_release);
  delete static_cast<tbb::task_arena*>(arena_);
}

}  // namespace te_image::rows
