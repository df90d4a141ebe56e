#include "te_image/rows.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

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

bool finite_without_negative_zero(const Frame& frame) {
  if (frame.format() != PixelFormat::Rgba32F) return false;
  auto cpu = frame.cpu();
  if (!cpu) return false;
  const auto& plane = (*cpu)->layout().planes[0];
  const std::uint8_t* base = (*cpu)->data() + plane.offset;
  const std::size_t words = std::size_t{frame.size().width} * 4;
  std::atomic<bool> plain{true};
  parallel_pieces(frame.size().height, [&](std::uint32_t b, std::uint32_t e) {
    // Row by row, so that one bad row ends the scan early.
    for (std::uint32_t r = b; r < e && plain.load(std::memory_order_relaxed); ++r) {
      const std::uint8_t* row = base + plane.stride * r;
      std::uint32_t bad = 0;
      for (std::size_t k = 0; k < words; ++k) {
        std::uint32_t w;
        std::memcpy(&w, row + 4 * k, 4);
        bad |= static_cast<std::uint32_t>((w & 0x7F800000u) == 0x7F800000u) | static_cast<std::uint32_t>(w == 0x80000000u);
      }
      if (bad != 0) plain.store(false, std::memory_order_relaxed);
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
