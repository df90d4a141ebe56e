#include "te_image/pool.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace te_image::pool {

namespace {

// A picture's storage is touched page by page the first time it is written: a 1080p float frame
// in small pages costs eight thousand faults, in 2 MiB pages sixteen. The whole 2 MiB pages inside
// a large block are offered to the system as such (where it hands them out only on request); the
// storage reads as zero either way.
void ask_for_large_pages(void* block, std::size_t bytes) {
  constexpr std::uintptr_t large = std::uintptr_t{2} << 20;
  if (bytes < 2 * large) return;
  const auto from = (reinterpret_cast<std::uintptr_t>(block) + large - 1) & ~(large - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(large - 1);
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace

std::optional<Words> Words::allocate(std::size_t words) {
  Words w;
  if (words == 0) return w;
  // calloc hands out zero pages lazily, so fresh storage costs no clearing pass. Its large blocks
  // start 16 bytes into a page, so one cache line more is taken and the words start on the next
  // line boundary: rows laid out on 64-byte boundaries then really are, and wide loads and
  // stores of a row never straddle two lines.
  constexpr std::size_t line_words = 64 / sizeof(std::uint64_t);
  if (words > std::numeric_limits<std::size_t>::max() / sizeof(std::uint64_t) - line_words) return std::nullopt;
  void* p = std::calloc(words + line_words, sizeof(std::uint64_t));
  if (p == nullptr) return std::nullopt;
  ask_for_large_pages(p, (words + line_words) * sizeof(std::uint64_t));
  const auto at = (reinterpret_cast<std::uintptr_t>(p) + 63) & ~std::uintptr_t{63};
  w.block_ = p;
  w.data_ = reinterpret_cast<std::uint64_t*>(at);
  w.len_ = words;
  return w;
}

Words& Words::operator=(Words&& o) noexcept {
  if (this != &o) {
    std::free(block_);
    block_ = o.block_;
    data_ = o.data_;
    len_ = o.len_;
    o.block_ = nullptr;
    o.data_ = nullptr;
    o.len_ = 0;
  }
  return *this;
}

Words::~Words() { std::free(block_); }

void Words::zero() {
  if (data_ != nullptr) std::memset(data_, 0, len_ * sizeof(std::uint64_t));
}

std::optional<Words> PoolInner::take(std::size_t words) {
  std::lock_guard guard(lock);
  auto it = shelves.lists.find(words);
  if (it == shelves.lists.end() || it->second.empty()) return std::nullopt;
  Words w = std::move(it->second.back());
  it->second.pop_back();
  shelves.shelved_bytes -= 8ull * words;
  return w;
}

void PoolInner::give_back(Words&& words) {
  Words refused;  // freed after the lock is released
  {
    std::lock_guard guard(lock);
    const std::uint64_t after = shelves.shelved_bytes + 8ull * words.len();
    if (after > budget) {
      refused = std::move(words);
    } else {
      shelves.shelved_bytes = after;
      shelves.lists[words.len()].push_back(std::move(words));
    }
  }
}

Buffer::~Buffer() {
  if (auto pool = pool_.lock()) pool->give_back(std::move(words_));
}

std::uint64_t FramePool::shelved_bytes() const {
  std::lock_guard guard(inner_->lock);
  return inner_->shelves.shelved_bytes;
}

namespace {

std::expected<Words, error::ImageError> words_for(const std::shared_ptr<PoolInner>& inner, std::uint64_t bytes,
                                                  bool zeroed) {
  const std::uint64_t words64 = bytes / 8 + (bytes % 8 != 0 ? 1 : 0);
  if (words64 > std::numeric_limits<std::size_t>::max() / 8) return std::unexpected(error::FrameTooLarge{bytes});
  const auto words = static_cast<std::size_t>(words64);
  std::optional<Words> storage = inner->take(words);
  if (storage) {
    if (zeroed) storage->zero();
  } else {
    storage = Words::allocate(words);
    // Storage the system cannot give is reported like a frame that does not fit.
    if (!storage) return std::unexpected(error::FrameTooLarge{bytes});
  }
  return std::move(*storage);
}

std::expected<frame::FrameBuf, error::ImageError> acquire_in(const std::shared_ptr<PoolInner>& inner,
                                                             format::PixelFormat f, size::Size s, bool zeroed) {
  auto layout = layout::FrameLayout::make(f, s);
  if (!layout) return std::unexpected(layout.error());
  auto storage = words_for(inner, layout->total_bytes, zeroed);
  if (!storage) return std::unexpected(storage.error());
  return frame::FrameBuf(Buffer(std::move(*storage), inner, layout->total_bytes), *layout);
}

// Lengths of shared zero storage kept at once: the canvas in its working and delivery formats,
// with room to spare; the oldest goes first.
constexpr std::size_t zero_lengths = 4;

}  // namespace

std::expected<frame::FrameBuf, error::ImageError> FramePool::acquire(format::PixelFormat f, size::Size s) const {
  return acquire_in(inner_, f, s, false);
}

std::expected<frame::FrameBuf, error::ImageError> FramePool::acquire_zeroed(format::PixelFormat f,
                                                                            size::Size s) const {
  return acquire_in(inner_, f, s, true);
}

std::expected<std::shared_ptr<const Buffer>, error::ImageError> FramePool::shared_zeroed(std::uint64_t bytes) const {
  {
    std::lock_guard guard(inner_->lock);
    for (const auto& z : inner_->zeros)
      if (z.bytes == bytes) return z.buffer;
  }
  auto storage = words_for(inner_, bytes, true);
  if (!storage) return std::unexpected(storage.error());
  auto made = std::make_shared<const Buffer>(std::move(*storage), inner_, bytes);
  std::shared_ptr<const Buffer> dropped;  // released after the lock
  std::lock_guard guard(inner_->lock);
  // Another caller may have made the same length meanwhile: theirs is kept, so all share one.
  for (const auto& z : inner_->zeros)
    if (z.bytes == bytes) return z.buffer;
  if (inner_->zeros.size() >= zero_lengths) {
    dropped = std::move(inner_->zeros.front().buffer);
    inner_->zeros.erase(inner_->zeros.begin());
  }
  inner_->zeros.push_back(SharedZero{bytes, made});
  return made;
}

}  // namespace te_image::pool
