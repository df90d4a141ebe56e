#pragma once
// The writable byte sink of one render output.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "te_media/stream.hpp"

namespace te_media::sink {

using stream::SeekOrigin;
using stream::StreamError;

class MediaSink {
 public:
  virtual ~MediaSink() = default;
  virtual std::expected<void, StreamError> write_all(std::span<const std::byte> bytes) = 0;
  virtual std::expected<std::uint64_t, StreamError> seek(SeekOrigin origin) = 0;
  virtual bool is_seekable() = 0;
};

}  // namespace te_media::sink
