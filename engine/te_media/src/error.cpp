/*
 * Turns media errors into readable text and makes foreign bytes valid UTF-8. MediaError::display
 * visits the stored variant and joins the message fragments with the values that the error
 * carries. FFmpeg codes are described by strerror, whose result passes through lossy_utf8 and is
 * stored in the error when it is made, so display only has to print it.
 */
#include "te_media/error.hpp"

#include <fmt/format.h>

extern "C" {
#include <libavutil/error.h>
}

#include "te_media/messages.hpp"

namespace te_media::error {

namespace m = te_media::messages;

namespace {

// Merges several lambdas into one callable by inheriting their call operators, so std::visit picks
// one by the type held. An alternative that no lambda accepts fails to compile, which shows where
// a new error type still needs its text.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets the compiler deduce the lambda types from the braced list, as they cannot be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Length of a valid UTF-8 sequence starting at s[i], or 0.
std::size_t valid_sequence(std::string_view s, std::size_t i) {
  // Goes through unsigned char because plain char may be signed, and a byte such as 0xC3 would
  // then compare as negative.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  // These bounds apply to the second byte only. They narrow after four lead bytes: E0 and F0 to
  // reject overlong forms, ED to reject surrogates, and F4 to stay at or below U+10FFFF.
  unsigned lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms, so they fall through to 0, as do stray continuation
  // bytes and anything above F4.
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) { n = 3; lo = 0xA0; }
  else if (c >= 0xE1 && c <= 0xEC) n = 3;
  else if (c == 0xED) { n = 3; hi = 0x9F; }
  else if (c >= 0xEE && c <= 0xEF) n = 3;
  else if (c == 0xF0) { n = 4; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else if (c == 0xF4) { n = 4; hi = 0x8F; }
  else return 0;
  // Must come before the reads below, which would otherwise run past the end on a cut-off
  // sequence.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

// Copies valid sequences unchanged and replaces each byte that starts none with U+FFFD. The bytes
// 61 E2 82 give the letter a and two replacement characters, as the cut-off sequence fails at E2
// and again at 82. Each replacement takes three bytes, so the result can outgrow the reserved
// size.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t n = valid_sequence(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so a valid character right after a bad byte is still found.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Describes an FFmpeg error code. av_strerror returns non-zero when it has no description, and the
// number itself is then shown. The format adds only the closing parenthesis, so the message
// fragment has to supply the opening one.
std::string strerror(std::int32_t code) {
  char buffer[256] = {};
  if (av_strerror(code, buffer, sizeof buffer) != 0)
    return fmt::format("{}{})", m::unknown_ffmpeg_error, code);
  return lossy_utf8(std::string_view(buffer));
}

// Each lambda handles one error type. The numbered fragments surround the values in order, so a
// change to their wording must still read correctly with the values in between.
std::string MediaError::display() const {
  return std::visit(
      Overloaded{
          [](const LibraryVersion& e) {
            return fmt::format("{}{}{}{}{}{}{}", m::library_version_1, e.library,
                               m::library_version_2, e.found, m::library_version_3, e.expected,
                               m::library_version_4);
          },
          [](const Io& e) { return fmt::format("{}{}", m::io, e.error.display()); },
          [](const CallbackAborted&) { return std::string(m::callback_aborted); },
          [](const Ffmpeg& e) {
            // Names the step that failed, then FFmpeg's text and the raw code; as in strerror, the
            // fragment before the code must open the parenthesis.
            return fmt::format("{}: {}{}{})", e.step, e.text, m::ffmpeg_code, e.code);
          },
          [](const OutOfMemory& e) { return fmt::format("{}{}", m::out_of_memory, e.what); },
          [](const NoReadableStream&) { return std::string(m::no_readable_stream); },
          [](const NeedsSeeking& e) { return fmt::format("{}{}", e.what, m::needs_seeking); },
          [](const Time& e) {
            // The wording comes from te_time, so time errors read the same here as elsewhere.
            return fmt::format("{}{}", m::time, te_time::time::message(e.error));
          },
          [](const NoDecoder& e) {
            return fmt::format("{}{}{}", m::no_decoder_1, e.codec, m::no_decoder_2);
          },
          [](const UnsupportedPixelLayout& e) {
            return fmt::format("{}{}{}", m::pixel_layout_1, e.name, m::pixel_layout_2);
          },
          [](const UnsupportedSampleFormat& e) {
            return fmt::format("{}{}{}", m::sample_format_1, e.description, m::sample_format_2);
          },
          [](const Image& e) { return fmt::format("{}{}", m::image, e.error.display()); },
          [](const NoEncoder& e) {
            // The only separator written here is the space between the codec and the
            // implementation; the one before the codec must be in the fragment.
            return fmt::format("{}{} {}", m::no_encoder, te_types::codec::to_string(e.codec),
                               te_types::codec::to_string(e.implementation));
          },
          [](const NoQualityControl& e) {
            return fmt::format("{}{}{}", m::no_quality_1, e.encoder, m::no_quality_2);
          },
          [](const UnrecognisedOptions& e) {
            return fmt::format("{}{}{}{}{}", m::unrecognised_1, e.encoder, m::unrecognised_2,
                               e.count, m::unrecognised_3);
          },
          [](const LayoutMismatch& e) {
            return fmt::format("{}{}{}{}{}", m::layout_mismatch_1, e.frame, m::layout_mismatch_2,
                               e.encoder, m::layout_mismatch_3);
          },
          [](const SizeMismatch& e) {
            return fmt::format("{}{}{}{}{}", m::size_mismatch_1, e.width, m::size_mismatch_2,
                               e.height, m::size_mismatch_3);
          },
          [](const Unwritable& e) {
            return fmt::format("{}{}{}", m::unwritable_1, e.what, m::unwritable_2);
          },
          [](const NoMuxer& e) {
            return fmt::format("{}{}", m::no_muxer, te_types::codec::to_string(e.container));
          },
          [](const TimestampBackwards& e) {
            return fmt::format("{}{}{}{}{}", m::timestamp_backwards_1, e.timestamp,
                               m::timestamp_backwards_2, e.previous, m::timestamp_backwards_3);
          },
          [](const NoParts&) { return std::string(m::no_parts); },
          [](const PartMismatch& e) {
            return fmt::format("{}{}{}{}{}", m::part_mismatch_1, e.part, m::part_mismatch_2,
                               e.reason, m::part_mismatch_3);
          },
          [](const NoSuchFrame& e) {
            // The frame count ends the message, with no closing fragment after it.
            return fmt::format("{}{}{}{}", m::no_such_frame_1, e.frame, m::no_such_frame_2,
                               e.count);
          },
          [](const IndexOvershoot& e) {
            return fmt::format("{}{}{}", m::index_overshoot_1, e.timestamp, m::index_overshoot_2);
          },
      },
      value);
}

}  // namespace te_media::error
