/*
 * Carries one failure of a media operation as a tagged union, where a case struct holds the values
 * that its message needs. Code that fails can return such a struct directly, because it converts
 * implicitly into MediaError; the caller then tests the case with is() or get(), or asks display()
 * for the text. Time and image errors from the neighbouring libraries are wrapped on the way in.
 * Several cases hold string views, so the text they point at must outlive the error.
 */
#pragma once
// The error of every media operation, with its Polish display text.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "te_image/error.hpp"
#include "te_media/stream.hpp"
#include "te_time/time.hpp"
#include "te_types/codec.hpp"

namespace te_media::error {

struct LibraryVersion {
  std::string_view library;
  std::uint16_t expected = 0;
  std::uint16_t found = 0;
  bool operator==(const LibraryVersion&) const = default;
};
struct Io {
  stream::StreamError error;
  bool operator==(const Io&) const = default;
};
struct CallbackAborted {
  bool operator==(const CallbackAborted&) const = default;
};
// The step is a view, which suits a constant with static storage, while the text is owned and may
// be built at run time. Equality covers the text too, so one code with two different texts gives
// two different errors.
struct Ffmpeg {
  std::string_view step;
  std::int32_t code = 0;
  std::string text;
  bool operator==(const Ffmpeg&) const = default;
};
struct OutOfMemory {
  std::string_view what;
  bool operator==(const OutOfMemory&) const = default;
};
struct NoReadableStream {
  bool operator==(const NoReadableStream&) const = default;
};
struct NeedsSeeking {
  std::string_view what;
  bool operator==(const NeedsSeeking&) const = default;
};
struct Time {
  te_time::time::TimeError error{};
  bool operator==(const Time&) const = default;
};
struct NoDecoder {
  std::string codec;
  bool operator==(const NoDecoder&) const = default;
};
struct UnsupportedPixelLayout {
  std::string name;
  bool operator==(const UnsupportedPixelLayout&) const = default;
};
struct UnsupportedSampleFormat {
  std::string description;
  bool operator==(const UnsupportedSampleFormat&) const = default;
};
struct Image {
  te_image::error::ImageError error;
  bool operator==(const Image&) const = default;
};
struct NoEncoder {
  te_types::codec::Codec codec;
  te_types::codec::Implementation implementation{};
  bool operator==(const NoEncoder&) const = default;
};
struct NoQualityControl {
  std::string_view encoder;
  bool operator==(const NoQualityControl&) const = default;
};
struct UnrecognisedOptions {
  std::string_view encoder;
  std::uint64_t count = 0;
  bool operator==(const UnrecognisedOptions&) const = default;
};
struct LayoutMismatch {
  std::string frame;
  std::string encoder;
  bool operator==(const LayoutMismatch&) const = default;
};
struct SizeMismatch {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const SizeMismatch&) const = default;
};
struct Unwritable {
  std::string what;
  bool operator==(const Unwritable&) const = default;
};
struct NoMuxer {
  te_types::codec::Container container{};
  bool operator==(const NoMuxer&) const = default;
};
struct TimestampBackwards {
  std::int64_t timestamp = 0;
  std::int64_t previous = 0;
  bool operator==(const TimestampBackwards&) const = default;
};
struct NoParts {
  bool operator==(const NoParts&) const = default;
};
struct PartMismatch {
  std::uint64_t part = 0;
  std::string_view reason;
  bool operator==(const PartMismatch&) const = default;
};
struct NoSuchFrame {
  std::uint64_t frame = 0;
  std::uint64_t count = 0;
  bool operator==(const NoSuchFrame&) const = default;
};
struct IndexOvershoot {
  std::int64_t timestamp = 0;
  bool operator==(const IndexOvershoot&) const = default;
};

struct MediaError {
  using Variant =
      std::variant<LibraryVersion, Io, CallbackAborted, Ffmpeg, OutOfMemory, NoReadableStream,
                   NeedsSeeking, Time, NoDecoder, UnsupportedPixelLayout, UnsupportedSampleFormat,
                   Image, NoEncoder, NoQualityControl, UnrecognisedOptions, LayoutMismatch,
                   SizeMismatch, Unwritable, NoMuxer, TimestampBackwards, NoParts, PartMismatch,
                   NoSuchFrame, IndexOvershoot>;
  Variant value;

  // The constraint removes this overload for types the variant cannot hold, so a wrong argument is
  // rejected at the call and not inside the constructor body.
  template <class Case>
    requires std::is_constructible_v<Variant, Case>
  MediaError(Case c) : value(std::move(c)) {}  // NOLINT: every case converts implicitly
  // A non-template constructor wins over the template on an equal match, so a bare TimeError is
  // stored as the Time case.
  MediaError(te_time::time::TimeError e) : value(Time{e}) {}
  MediaError(te_image::error::ImageError e) : value(Image{std::move(e)}) {}

  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value);
  }
  // Null when another case is held. Otherwise the pointer leads into this object, so it must not
  // be used after the error is destroyed or assigned to.
  template <class Case>
  const Case* get() const {
    return std::get_if<Case>(&value);
  }
  // The position in the Variant list, counted from 0: LibraryVersion gives 0, Io gives 1 and
  // IndexOvershoot gives 23. Inserting or reordering cases shifts these numbers.
  std::size_t index() const { return value.index(); }

  // The held case is compared before its fields, so SizeMismatch{2, 2} differs from NoSuchFrame{2,
  // 2}, while two NoParts are equal.
  bool operator==(const MediaError&) const = default;

  // The Polish message.
  std::string display() const;
};

// The text of an FFmpeg error code.
std::string strerror(std::int32_t code);

// Bytes from FFmpeg as UTF-8, invalid sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace te_media::error
