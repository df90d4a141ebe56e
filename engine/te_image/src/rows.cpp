#include "te_image/rows.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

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

ScopedArena::ScopedArena(int threads)
    : arena_(new tbb::task_arena(threads < 1 ? 1 : threads)), previous_(nullptr) {
  previous_ = selected.exchange(static_cast<tbb::task_arena*>(arena_), std::memory_order_acq_rel);
}

ScopedArena::~ScopedArena() {
  selected.store(static_cast<tbb::task_arena*>(previous_), std::memory_order_release);
  delete static_cast<tbb::task_arena*>(arena_);
}

}  // namespace te_image::rows
