/*
 * Checks that the FFmpeg libraries loaded at run time have the major versions this code was
 * compiled against. One set comes from header macros, the other from calls into the libraries.
 */
#include "te_media/version.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace te_media::version {

Majors built() {
  return Majors{LIBAVUTIL_VERSION_MAJOR, LIBAVCODEC_VERSION_MAJOR, LIBAVFORMAT_VERSION_MAJOR};
}

Majors loaded() {
  // FFmpeg packs a version as major, minor and micro with the major from bit 16 up, so 0x3B2564
  // gives 0x3B, which is 59.
  auto major = [](unsigned v) { return static_cast<std::uint16_t>((v >> 16) & 0xffff); };
  return Majors{major(avutil_version()), major(avcodec_version()), major(avformat_version())};
}

// Stops at the first library that differs, so one error names one library.
std::expected<void, error::MediaError> compare(Majors expected, Majors found) {
  if (found.avutil != expected.avutil)
    return std::unexpected(error::LibraryVersion{"avutil", expected.avutil, found.avutil});
  if (found.avcodec != expected.avcodec)
    return std::unexpected(error::LibraryVersion{"avcodec", expected.avcodec, found.avcodec});
  if (found.avformat != expected.avformat)
    return std::unexpected(error::LibraryVersion{"avformat", expected.avformat, found.avformat});
  return {};
}

std::expected<void, error::MediaError> require_matching_libraries() {
  return compare(built(), loaded());
}

}  // namespace te_media::version
