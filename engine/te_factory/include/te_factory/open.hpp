#pragma once
// Every byte a node reads arrives through the media opener: the parts of a source opened as
// streams, project assets read whole under a size ceiling, and the packet indexes already built
// per source, kept so that a file is indexed once per factory.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <te_media/container.hpp>
#include <te_media/index.hpp>
#include <te_media/reader.hpp>
#include <te_media/stream.hpp>
#include <te_timeline/source.hpp>
#include <te_types/id.hpp>

#include "te_factory/error.hpp"

namespace te_factory::open {

using te_media::stream::MediaStream;
using te_media::stream::SeekOrigin;
using te_media::stream::StreamError;
using te_types::id::SourceId;

// Opens one locator as a stream; usable from several threads at once.
class OpenMedia {
 public:
  virtual ~OpenMedia() = default;
  virtual std::expected<std::unique_ptr<MediaStream>, StreamError> open(
      const te_timeline::source::SourceLocator& locator) const = 0;
};

// One owned stream, forwarding the four operations unchanged; dropping it closes the stream.
class Boxed final : public MediaStream {
 public:
  explicit Boxed(std::unique_ptr<MediaStream> inner) : inner_(std::move(inner)) {}
  std::expected<std::size_t, StreamError> read(std::span<std::byte> b) override { return inner_->read(b); }
  std::expected<std::uint64_t, StreamError> seek(SeekOrigin o) override { return inner_->seek(o); }
  std::expected<std::optional<std::uint64_t>, StreamError> size() override { return inner_->size(); }
  bool is_seekable() override { return inner_->is_seekable(); }

 private:
  std::unique_ptr<MediaStream> inner_;
};

inline constexpr std::uint64_t asset_ceiling = 67108864;  // 64 MiB
inline constexpr std::size_t read_chunk = 65536;

// Every part of the source, in part order; on the first failure the streams opened so far are
// closed and OpenSource names the source.
std::expected<std::vector<std::unique_ptr<MediaStream>>, error::FactoryError> handles(
    const te_timeline::source::Source& source, const OpenMedia& opener);

// The asset's bytes, whole. A stream that reports more than the ceiling is refused before any
// read; one that reports no size is refused once the bytes read pass it.
std::expected<std::vector<std::uint8_t>, StreamError> read_asset(const te_timeline::source::Asset& asset,
                                                                 const OpenMedia& opener);
// The bytes of the file a locator names, whole, under the same ceiling.
std::expected<std::vector<std::uint8_t>, StreamError> read_whole(const te_timeline::source::SourceLocator& locator,
                                                                 const OpenMedia& opener);

struct SourceIdHash {
  std::size_t operator()(const SourceId& id) const noexcept;
};

// The packet indexes built so far, per source; each map locked only around one look-up or one
// insertion. Entries are never removed.
class Pool {
 public:
  using VideoParts = std::shared_ptr<const std::vector<te_media::reader::Indexed>>;
  using AudioParts = std::shared_ptr<const std::vector<te_media::index::MediaIndex>>;
  // The first part's stream facts of a sound source, so that building its node again opens nothing.
  using SoundFacts = std::shared_ptr<const te_media::container::StreamInfo>;

  VideoParts video(const SourceId& id) const;
  AudioParts audio(const SourceId& id) const;
  // Replaces what is there (a source slot that indexed the file itself).
  void store_video(const SourceId& id, VideoParts parts);
  void store_audio(const SourceId& id, AudioParts parts);
  // Keeps what is there (indexes handed over by import).
  void keep_video(const SourceId& id, VideoParts parts);
  void keep_audio(const SourceId& id, AudioParts parts);
  SoundFacts sound_facts(const SourceId& id) const;
  void store_sound_facts(const SourceId& id, SoundFacts facts);

 private:
  mutable std::mutex video_lock_;
  std::unordered_map<SourceId, VideoParts, SourceIdHash> video_;
  mutable std::mutex audio_lock_;
  std::unordered_map<SourceId, AudioParts, SourceIdHash> audio_;
  std::unordered_map<SourceId, SoundFacts, SourceIdHash> sound_facts_;
};

}  // namespace te_factory::open

namespace te_factory::open {

// A reader that can give its host streams back while nobody uses it.
class Closable {
 public:
  virtual ~Closable() = default;
  // Closes the reader when it is open and idle (its lock free); the streams given back.
  virtual std::size_t close_if_idle() = 0;
};

// How many host streams a factory's readers may keep open at once; the least recently used
// idle reader is closed beyond it and reopens on its next use.
inline constexpr std::size_t stream_budget = 48;

class Readers {
 public:
  explicit Readers(std::size_t budget = stream_budget) : budget_(budget) {}
  // A reader (not locked by the caller's thread other than `self`) opened `streams` streams.
  void opened(const std::shared_ptr<Closable>& self, std::size_t streams);
  // A reader was used: it becomes the most recently used one.
  void used(const Closable* self);
  // A reader closed its streams itself (dropped, or closed on failure).
  void closed(const Closable* self, std::size_t streams);
  std::size_t open_streams() const;
  std::size_t budget() const { return budget_; }

 private:
  struct Entry {
    std::weak_ptr<Closable> reader;
    const Closable* key = nullptr;
    std::size_t streams = 0;
    std::uint64_t last = 0;
  };
  mutable std::mutex lock_;
  std::vector<Entry> open_;
  std::size_t total_ = 0;
  std::uint64_t clock_ = 0;
  std::size_t budget_;
};

}  // namespace te_factory::open
