/*
 * Holds frames by number within a byte budget and drops the least recently used first, with get
 * and insert stamping entries from one shared counter.
 */
#include "te_media/cache.hpp"

namespace te_media::cache {

std::uint64_t frame_bytes(const te_image::frame::Frame& frame) {
  auto cpu = frame.cpu();
  return cpu ? (*cpu)->layout().total_bytes : 0;
}

std::optional<te_image::frame::Frame> FrameCache::get(std::uint64_t number) {
  ++tick_;
  auto it = entries_.find(number);
  if (it == entries_.end()) return std::nullopt;
  it->second.last_use = tick_;
  return it->second.frame;
}

void FrameCache::insert(std::uint64_t number, te_image::frame::Frame frame) {
  const std::uint64_t bytes = frame_bytes(frame);
  // Refused before anything is evicted, so an oversized frame cannot empty the cache.
  if (bytes > budget_) return;
  ++tick_;
  if (auto it = entries_.find(number); it != entries_.end()) {
    // The replaced entry's bytes are returned first, so they don't force out others.
    used_ -= it->second.bytes;
    entries_.erase(it);
  }
  // With budget 100 and 90 used, a 30-byte frame evicts until at most 70 remain.
  while (used_ + bytes > budget_)
    if (!evict_oldest()) return;
  used_ += bytes;
  entries_.emplace(number, Entry{bytes, tick_, std::move(frame)});
}

bool FrameCache::evict_oldest() {
  if (entries_.empty()) return false;
  auto oldest = entries_.begin();
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->second.last_use < oldest->second.last_use) oldest = it;
  used_ -= oldest->second.bytes;
  entries_.erase(oldest);
  return true;
}

void FrameCache::clear() {
  entries_.clear();
  used_ = 0;
}

}  // namespace te_media::cache
