#pragma once
// The loaded FFmpeg libraries must have the major versions this engine was compiled against.
#include <cstdint>
#include <expected>

#include "te_media/error.hpp"

namespace te_media::version {

struct Majors {
  std::uint16_t avutil = 0;
  std::uint16_t avcodec = 0;
  std::uint16_t avformat = 0;
  bool operator==(const Majors&) const = default;
};

// The majors of the headers the engine was built with.
Majors built();
// The majors of the libraries loaded in this process.
Majors loaded();

// The first library (avutil, avcodec, avformat) whose major differs gives LibraryVersion.
std::expected<void, error::MediaError> compare(Majors expected, Majors found);

std::expected<void, error::MediaError> require_matching_libraries();

}  // namespace te_media::version
