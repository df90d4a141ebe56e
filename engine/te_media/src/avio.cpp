/*
 * Lets FFmpeg do its byte I/O on a MediaStream or MediaSink through a custom AVIOContext. Io::wire
 * puts the stream or sink into a heap Bridge, which FFmpeg hands back to read_packet, write_packet
 * and seek as their opaque pointer. Those callbacks can return only integers, so they leave the
 * real error or an abort mark in the Bridge, and explain turns it into a MediaError after the
 * FFmpeg call has failed. Exceptions are caught inside the callbacks because they must not unwind
 * through FFmpeg's C frames.
 */
#include "te_media/avio.hpp"

#include <limits>
#include <utility>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace te_media::avio {

namespace {

constexpr int einval = AVERROR(EINVAL);
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();

// Keeps the first error of a run for the owner; later ones only produce their code.
int retain(Bridge& bridge, stream::StreamError e) {
  // Taken before the move below empties e.
  const int code = e.ffmpeg_code();
  if (!bridge.first_error) bridge.first_error = std::move(e);
  return code;
}

// FFmpeg reads a negative result as an error code, so a position of 2^63 or more is held at 2^63 -
// 1 instead of wrapping below zero.
std::int64_t capped(std::uint64_t position) {
  return position > static_cast<std::uint64_t>(i64_max) ? i64_max
                                                        : static_cast<std::int64_t>(position);
}

}  // namespace

Handle Handle::reading(std::unique_ptr<stream::MediaStream> s) {
  Handle h;
  h.direction = Direction::Reading;
  h.stream = std::move(s);
  return h;
}

Handle Handle::writing(std::unique_ptr<sink::MediaSink> s) {
  Handle h;
  h.direction = Direction::Writing;
  h.sink = std::move(s);
  return h;
}

error::MediaError explain(Bridge& bridge, std::string_view step, std::int32_t code) {
  // An abort outranks a stored error and stays set, while a stored error is handed out once and
  // cleared. The code matters only when the bridge holds neither.
  if (bridge.aborted) return error::CallbackAborted{};
  if (bridge.first_error) {
    auto e = std::move(*bridge.first_error);
    bridge.first_error.reset();
    return error::Io{std::move(e)};
  }
  return error::Ffmpeg{step, code, error::strerror(code)};
}

std::optional<Io> Io::make(std::unique_ptr<stream::MediaStream> stream) {
  return wire(Handle::reading(std::move(stream)));
}

std::optional<Io> Io::writing(std::unique_ptr<sink::MediaSink> sink) {
  return wire(Handle::writing(std::move(sink)));
}

std::optional<Io> Io::wire(Handle handle) {
  const bool writing = handle.direction == Direction::Writing;
  bool seekable = false;
  try {
    // Asked while the handle is still here, as it is moved into the bridge below. A throwing
    // answer counts as not seekable.
    seekable = writing ? (handle.sink && handle.sink->is_seekable())
                       : (handle.stream && handle.stream->is_seekable());
  } catch (...) {
    seekable = false;
  }
  // FFmpeg keeps this raw address, so the Bridge lives on the heap and stays put when the Io is
  // moved.
  auto bridge = std::make_unique<Bridge>(Bridge{std::move(handle), std::nullopt, false});
  // Must come from av_malloc, because FFmpeg may free or replace the buffer itself.
  auto* buffer = static_cast<unsigned char*>(av_malloc(buffer_size));
  if (buffer == nullptr) return std::nullopt;
  // Without a seek callback FFmpeg treats the context as unseekable.
  AVIOContext* context =
      avio_alloc_context(buffer, buffer_size, writing ? 1 : 0, bridge.get(),
                         writing ? nullptr : &read_packet, writing ? &write_packet : nullptr,
                         seekable ? &seek : nullptr);
  if (context == nullptr) {
    // The context never took over the buffer, so it is freed here.
    av_free(buffer);
    return std::nullopt;
  }
  return Io(context, std::move(bridge));
}

Io::Io(Io&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)), bridge_(std::move(other.bridge_)) {}

Io& Io::operator=(Io&& other) noexcept {
  if (this != &other) {
    release();
    context_ = std::exchange(other.context_, nullptr);
    bridge_ = std::move(other.bridge_);
  }
  return *this;
}

Io::~Io() { release(); }

// The bridge goes last because the context points to it. Output still buffered in the context is
// not flushed here, so a writer must flush before this runs.
void Io::release() {
  if (context_ != nullptr) {
    // FFmpeg may have replaced the buffer it was given: free the one it holds now.
    av_freep(&context_->buffer);
    avio_context_free(&context_);
  }
  bridge_.reset();
}

int read_packet(void* opaque, std::uint8_t* buffer, int size) {
  auto* bridge = static_cast<Bridge*>(opaque);
  if (bridge == nullptr || buffer == nullptr || size <= 0) return einval;
  if (bridge->handle.direction != Direction::Reading || !bridge->handle.stream) return AVERROR_BUG;
  try {
    auto span = std::span<std::byte>(reinterpret_cast<std::byte*>(buffer),
                                     static_cast<std::size_t>(size));
    auto n = bridge->handle.stream->read(span);
    if (!n) return retain(*bridge, std::move(n.error()));
    // FFmpeg marks the end with AVERROR_EOF, not with a count of 0. A short read is passed on as
    // it is.
    if (*n == 0) return AVERROR_EOF;
    // A stream claiming more than the buffer holds has broken its contract (and maybe memory).
    if (*n > static_cast<std::size_t>(size)) {
      bridge->aborted = true;
      return AVERROR_BUG;
    }
    return static_cast<int>(*n);
  } catch (...) {
    bridge->aborted = true;
    return AVERROR_BUG;
  }
}

int write_packet(void* opaque, std::uint8_t* buffer, int size) {
  auto* bridge = static_cast<Bridge*>(opaque);
  // Unlike a read, an empty write is accepted.
  if (bridge == nullptr || buffer == nullptr || size < 0) return einval;
  if (bridge->handle.direction != Direction::Writing || !bridge->handle.sink) return AVERROR_BUG;
  try {
    auto r = bridge->handle.sink->write_all(std::span<const std::byte>(
        reinterpret_cast<const std::byte*>(buffer), static_cast<std::size_t>(size)));
    if (!r) return retain(*bridge, std::move(r.error()));
    return size;
  } catch (...) {
    bridge->aborted = true;
    return AVERROR_BUG;
  }
}

std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
  auto* bridge = static_cast<Bridge*>(opaque);
  if (bridge == nullptr) return einval;
  // AVSEEK_FORCE is a flag added to whence and would keep the switch below from matching.
  whence &= ~AVSEEK_FORCE;
  const bool reading = bridge->handle.direction == Direction::Reading;
  if ((reading && !bridge->handle.stream) || (!reading && !bridge->handle.sink)) return AVERROR_BUG;
  try {
    // A size query, which must not move the position. A sink has no size to give, and a stream may
    // not know its own.
    if (whence == AVSEEK_SIZE) {
      if (!reading) return einval;
      auto size = bridge->handle.stream->size();
      if (!size) return retain(*bridge, std::move(size.error()));
      if (!*size) return einval;
      return capped(**size);
    }
    stream::SeekOrigin origin;
    switch (whence) {
      case SEEK_SET:
        // A negative start is clamped to 0, since casting -1 would ask for position 2^64 - 1.
        origin = stream::SeekOrigin::from_start(offset < 0 ? 0 : static_cast<std::uint64_t>(offset));
        break;
      case SEEK_CUR: origin = stream::SeekOrigin::from_current(offset); break;
      case SEEK_END: origin = stream::SeekOrigin::from_end(offset); break;
      default: return einval;
    }
    auto position = reading ? bridge->handle.stream->seek(origin) : bridge->handle.sink->seek(origin);
    if (!position) return retain(*bridge, std::move(position.error()));
    return capped(*position);
  } catch (...) {
    bridge->aborted = true;
    return AVERROR_BUG;
  }
}

}  // namespace te_media::avio
