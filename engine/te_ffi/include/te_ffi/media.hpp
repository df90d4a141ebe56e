#pragma once
// The host tables as the engine calls them: the media host opening streams by
// locator, its streams, the render sink, the analysis-cache table, and the
// application's {"root", "path"} locator.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "te_engine.h"
#include "te_factory/open.hpp"
#include "te_media/sink.hpp"
#include "te_media/stream.hpp"
#include "te_timeline/source.hpp"

namespace te_ffi::media {

using te_media::stream::MediaStream;
using te_media::stream::SeekOrigin;
using te_media::stream::StreamError;

struct Rooted {
  std::string root;
  std::string path;
  friend bool operator==(const Rooted&, const Rooted&) = default;
};

// The application's locator object; all-or-nothing.
std::optional<Rooted> locator_of(const nlohmann::json& value);

// The compact JSON the host's `open` is given.
std::expected<std::string, StreamError> host_json(const te_timeline::source::SourceLocator& locator);

// The engine's media opener: every byte a node reads comes through the host's table.
class Host final : public te_factory::open::OpenMedia {
 public:
  explicit Host(const TeMediaHost& table) : table_(table) {}
  std::expected<std::unique_ptr<MediaStream>, StreamError> open(
      const te_timeline::source::SourceLocator& locator) const override;
  const TeMediaHost& table() const { return table_; }

 private:
  TeMediaHost table_;
};

// One opened host stream; closes its key once, when dropped.
class Stream final : public MediaStream {
 public:
  Stream(const TeMediaHost& table, std::uint64_t key, bool seekable) : table_(table), key_(key), seekable_(seekable) {}
  ~Stream() override;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  std::expected<std::size_t, StreamError> read(std::span<std::byte> buffer) override;
  std::expected<std::uint64_t, StreamError> seek(SeekOrigin origin) override;
  std::expected<std::optional<std::uint64_t>, StreamError> size() override;
  bool is_seekable() override { return seekable_; }

 private:
  TeMediaHost table_;
  std::uint64_t key_;
  bool seekable_;
  bool closed_ = false;
};

class Sink final : public te_media::sink::MediaSink {
 public:
  explicit Sink(const TeMediaSink& table) : table_(table) {}
  std::expected<void, StreamError> write_all(std::span<const std::byte> bytes) override;
  std::expected<std::uint64_t, StreamError> seek(SeekOrigin origin) override;
  bool is_seekable() override { return table_.seekable != 0; }

 private:
  TeMediaSink table_;
};

// Hands an owned stream to routines that take a concrete one.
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

// The installed analysis-cache table; the cache built over it comes with the analysis exports.
struct Cache {
  TeCacheHost table;
};

}  // namespace te_ffi::media
