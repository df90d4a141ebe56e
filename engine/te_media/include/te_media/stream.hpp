#pragma once
// The readable byte stream every media byte of a source arrives through.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace te_media::stream {

// The I/O error of streams and sinks: an operating-system error number, or a kind with a message.
struct StreamError {
  std::optional<std::int32_t> os_error;
  std::string kind;
  std::string message;

  static StreamError os(std::int32_t number);
  static StreamError other(std::string kind, std::string message);

  // The code FFmpeg is given for this error: -errno for an OS error, else AVERROR(EINVAL).
  std::int32_t ffmpeg_code() const;
  // The text that follows "odczyt materiału nie powiódł się: ".
  std::string display() const;

  bool operator==(const StreamError&) const = default;
};

struct SeekOrigin {
  enum class Kind : std::uint8_t { Start, End, Current };
  Kind kind = Kind::Start;
  std::uint64_t start = 0;  // Start
  std::int64_t offset = 0;  // End and Current

  static SeekOrigin from_start(std::uint64_t position) { return {Kind::Start, position, 0}; }
  static SeekOrigin from_end(std::int64_t offset) { return {Kind::End, 0, offset}; }
  static SeekOrigin from_current(std::int64_t offset) { return {Kind::Current, 0, offset}; }

  bool operator==(const SeekOrigin&) const = default;
};

class MediaStream {
 public:
  virtual ~MediaStream() = default;
  // Bytes placed at the start of buffer; 0 means end of stream.
  virtual std::expected<std::size_t, StreamError> read(std::span<std::byte> buffer) = 0;
  virtual std::expected<std::uint64_t, StreamError> seek(SeekOrigin origin) = 0;
  virtual std::expected<std::optional<std::uint64_t>, StreamError> size() = 0;
  virtual bool is_seekable() = 0;
};

}  // namespace te_media::stream
