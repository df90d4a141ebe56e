#include "te_media/stream.hpp"

#include <cstring>

#include <fmt/format.h>

#include "te_media/messages.hpp"

namespace te_media::stream {

StreamError StreamError::os(std::int32_t number) { return StreamError{number, {}, {}}; }

StreamError StreamError::other(std::string kind, std::string message) {
  return StreamError{std::nullopt, std::move(kind), std::move(message)};
}

std::int32_t StreamError::ffmpeg_code() const {
  if (os_error && *os_error > 0) return -*os_error;
  return -22;
}

std::string StreamError::display() const {
  if (os_error) {
    char buffer[256] = {};
    // The GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = ::strerror_r(*os_error, buffer, sizeof buffer);
    return fmt::format("{}{} ({})", messages::os_error, *os_error, text ? text : "");
  }
  return message;
}

}  // namespace te_media::stream
