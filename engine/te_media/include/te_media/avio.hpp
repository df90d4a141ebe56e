#pragma once
// FFmpeg custom I/O over the engine's streams and sinks: FFmpeg never opens a file or URL itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "te_media/error.hpp"
#include "te_media/sink.hpp"
#include "te_media/stream.hpp"

struct AVIOContext;

namespace te_media::avio {

inline constexpr int buffer_size = 32768;

enum class Direction : std::uint8_t { Reading, Writing };

struct Handle {
  Direction direction = Direction::Reading;
  std::unique_ptr<stream::MediaStream> stream;  // reading
  std::unique_ptr<sink::MediaSink> sink;        // writing

  static Handle reading(std::unique_ptr<stream::MediaStream> s);
  static Handle writing(std::unique_ptr<sink::MediaSink> s);
};

// What FFmpeg hands back to every callback as its opaque pointer.
struct Bridge {
  Handle handle;
  std::optional<stream::StreamError> first_error;
  bool aborted = false;
};

// Turns a failed FFmpeg call that may have used the custom I/O into an error: an aborted
// callback first, then the first kept I/O error (taken out), then FFmpeg's own code.
error::MediaError explain(Bridge& bridge, std::string_view step, std::int32_t code);

class Io {
 public:
  // Empty when FFmpeg's allocations fail (the stream or sink is then released).
  static std::optional<Io> make(std::unique_ptr<stream::MediaStream> stream);
  static std::optional<Io> writing(std::unique_ptr<sink::MediaSink> sink);
  static std::optional<Io> wire(Handle handle);

  Io(Io&& other) noexcept;
  Io& operator=(Io&& other) noexcept;
  Io(const Io&) = delete;
  Io& operator=(const Io&) = delete;
  ~Io();

  AVIOContext* context() const { return context_; }
  Bridge& bridge() { return *bridge_; }
  error::MediaError explain(std::string_view step, std::int32_t code) {
    return avio::explain(*bridge_, step, code);
  }

 private:
  Io(AVIOContext* context, std::unique_ptr<Bridge> bridge)
      : context_(context), bridge_(std::move(bridge)) {}
  void release();

  AVIOContext* context_ = nullptr;
  std::unique_ptr<Bridge> bridge_;
};

// FFmpeg's callbacks; opaque is a Bridge.
int read_packet(void* opaque, std::uint8_t* buffer, int size);
int write_packet(void* opaque, std::uint8_t* buffer, int size);
std::int64_t seek(void* opaque, std::int64_t offset, int whence);

}  // namespace te_media::avio
