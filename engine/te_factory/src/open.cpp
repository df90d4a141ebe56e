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
  auto stream = opener.open(asset.locator);
  if (!stream) return std::unexpected(std::move(stream.error()));
  auto size = (*stream)->size();
  if (!size) return std::unexpected(std::move(size.error()));
  std::vector<std::uint8_t> bytes;
  if (*size) {
    if (**size > asset_ceiling) return std::unexpected(too_large());
    bytes.reserve(static_cast<std::size_t>(**size));
  }
  std::vector<std::byte> chunk(read_chunk);
  for (;;) {
    auto n = (*stream)->read(chunk);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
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
    return (std::uint64_t{rd()} << 32) ^ rd();
  }();
  const auto u = id.ulid();
  std::uint64_t h = (u.high ^ key) * 0x9e3779b97f4a7c15ULL;
  h ^= (u.low + (h << 6) + (h >> 2)) * 0xff51afd7ed558ccdULL;
  return static_cast<std::size_t>(h ^ (h >> 33));
}

Pool::VideoParts Pool::video(const SourceId& id) const {
  std::lock_guard g(video_lock_);
  auto it = video_.find(id);
  return it == video_.end() ? nullptr : it->second;
}
Pool::AudioParts Pool::audio(const SourceId& id) const {
  std::lock_guard g(audio_lock_);
  auto it = audio_.find(id);
  return it == audio_.end() ? nullptr : it->second;
}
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

}  // namespace te_factory::open
