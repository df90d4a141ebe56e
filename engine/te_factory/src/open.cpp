/*
 * Opens the byte streams behind a source's parts, reads whole assets under a size ceiling, and
 * holds two pieces of shared state: tables of facts per source and a budget of open streams. Pool
 * hands out shared pointers under a mutex, so a lookup gives null or an entry that outlives a
 * later overwrite. Readers counts streams as their owners report opening, use and closing, and
 * going over budget makes it ask the least recently used ones to close. Its own lock must be free
 * at that moment, because a reader that closes calls back into it.
 */
#include "te_factory/open.hpp"

#include <algorithm>
#include <random>

#include <fmt/format.h>

namespace te_factory::open {

std::expected<std::vector<std::unique_ptr<MediaStream>>, error::FactoryError> handles(
    const te_timeline::source::Source& source, const OpenMedia& opener) {
  std::vector<std::unique_ptr<MediaStream>> out;
  out.reserve(source.parts.size());
  for (const auto& part : source.parts) {
    auto s = opener.open(part);
    // One part that fails ends the call, and the streams opened so far are released with the
    // vector, so the caller gets the full list in part order or an error.
    if (!s) return std::unexpected(error::fail::OpenSource{source.id, std::move(s.error())});
    out.push_back(std::make_unique<Boxed>(std::move(*s)));
  }
  return out;
}

namespace {
StreamError too_large() {
  return StreamError::other("other", fmt::format("zasób większy niż {} MiB", asset_ceiling / (1024 * 1024)));
}
}  // namespace

std::expected<std::vector<std::uint8_t>, StreamError> read_asset(const te_timeline::source::Asset& asset,
                                                                 const OpenMedia& opener) {
  return read_whole(asset.locator, opener);
}

std::expected<std::vector<std::uint8_t>, StreamError> read_whole(const te_timeline::source::SourceLocator& locator,
                                                                 const OpenMedia& opener) {
  auto stream = opener.open(locator);
  if (!stream) return std::unexpected(std::move(stream.error()));
  auto size = (*stream)->size();
  if (!size) return std::unexpected(std::move(size.error()));
  std::vector<std::uint8_t> bytes;
  if (*size) {
    // A declared size over the ceiling is refused before anything is reserved or read; a stream
    // that reports no size goes straight to the loop.
    if (**size > asset_ceiling) return std::unexpected(too_large());
    bytes.reserve(static_cast<std::size_t>(**size));
  }
  std::vector<std::byte> chunk(read_chunk);
  for (;;) {
    auto n = (*stream)->read(chunk);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    // Checked again for each chunk, since the declared size may be missing or too low. Exactly
    // asset_ceiling bytes still pass.
    if (bytes.size() + *n > asset_ceiling) return std::unexpected(too_large());
    const auto* p = reinterpret_cast<const std::uint8_t*>(chunk.data());
    bytes.insert(bytes.end(), p, p + *n);
  }
  return bytes;
}

std::size_t SourceIdHash::operator()(const SourceId& id) const noexcept {
  // Keyed per process so that crafted ids cannot collide on purpose.
  static const std::uint64_t key = [] {
    std::random_device rd;
    // Two 32-bit draws fill the 64-bit key once, on first use, so hashes differ between runs and
    // must not be stored.
    return (std::uint64_t{rd()} << 32) ^ rd();
  }();
  const auto u = id.ulid();
  std::uint64_t h = (u.high ^ key) * 0x9e3779b97f4a7c15ULL;
  h ^= (u.low + (h << 6) + (h >> 2)) * 0xff51afd7ed558ccdULL;
  return static_cast<std::size_t>(h ^ (h >> 33));
}

namespace {
// The entry kept for a source, or none, looked up under the lock that guards its table.
template <class Table>
typename Table::mapped_type kept_for(std::mutex& lock, const Table& table, const SourceId& id) {
  std::lock_guard g(lock);
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second;
}
}  // namespace

Pool::VideoParts Pool::video(const SourceId& id) const { return kept_for(video_lock_, video_, id); }
Pool::AudioParts Pool::audio(const SourceId& id) const { return kept_for(audio_lock_, audio_, id); }
// Replaces whatever the table holds, while keep_video leaves an existing entry as it is.
void Pool::store_video(const SourceId& id, VideoParts parts) {
  std::lock_guard g(video_lock_);
  video_[id] = std::move(parts);
}
void Pool::store_audio(const SourceId& id, AudioParts parts) {
  std::lock_guard g(audio_lock_);
  audio_[id] = std::move(parts);
}
void Pool::keep_video(const SourceId& id, VideoParts parts) {
  std::lock_guard g(video_lock_);
  video_.try_emplace(id, std::move(parts));
}
void Pool::keep_audio(const SourceId& id, AudioParts parts) {
  std::lock_guard g(audio_lock_);
  audio_.try_emplace(id, std::move(parts));
}
// These facts share audio_lock_ with the audio indexes instead of having a lock of their own.
Pool::SoundFacts Pool::sound_facts(const SourceId& id) const { return kept_for(audio_lock_, sound_facts_, id); }
void Pool::store_sound_facts(const SourceId& id, SoundFacts facts) {
  std::lock_guard g(audio_lock_);
  sound_facts_[id] = std::move(facts);
}

}  // namespace te_factory::open

namespace te_factory::open {

void Readers::opened(const std::shared_ptr<Closable>& self, std::size_t streams) {
  // Declared outside the locked block so that, if this holds the last reference, the reader's
  // destructor and its call to closed run once lock_ is free.
  std::vector<std::shared_ptr<Closable>> candidates;
  std::size_t excess = 0;
  {
    std::lock_guard g(lock_);
    // The raw pointer serves as the key because a reader under destruction can no longer be
    // reached through its weak reference, yet closed still has to find its entry.
    open_.push_back({self, self.get(), streams, ++clock_});
    total_ += streams;
    if (total_ <= budget_) return;
    // With a budget of 8 and 10 streams open the excess is 2; if the oldest reader gives back 3,
    // the loop below stops there.
    excess = total_ - budget_;
    // Oldest first; the caller's own reader is never closed here.
    std::vector<const Entry*> order;
    for (const auto& e : open_)
      if (e.key != self.get()) order.push_back(&e);
    std::sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) { return a->last < b->last; });
    for (const Entry* e : order)
      if (auto r = e->reader.lock()) candidates.push_back(std::move(r));
  }
  // Closing takes each reader's own lock, so it happens outside ours; a busy reader is passed
  // over, and each one closed reports back through `closed`.
  std::size_t freed = 0;
  for (auto& c : candidates) {
    if (freed >= excess) break;
    freed += c->close_if_idle();
  }
}

void Readers::used(const Closable* self) {
  std::lock_guard g(lock_);
  for (auto& e : open_)
    if (e.key == self) e.last = ++clock_;
}

void Readers::closed(const Closable* self, std::size_t streams) {
  std::lock_guard g(lock_);
  for (std::size_t i = 0; i < open_.size(); ++i) {
    if (open_[i].key == self) {
      // Takes off the count recorded at opening, not the argument, so total_ stays the sum of the
      // entries. An unknown reader changes nothing.
      total_ -= open_[i].streams;
      open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
  (void)streams;
}

std::size_t Readers::open_streams() const {
  std::lock_guard g(lock_);
  return total_;
}

}  // namespace te_factory::open
