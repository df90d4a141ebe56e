/*
 * Supplies display names for codecs, containers and implementations, and checks whether a subtitle
 * format can carry a language tag. Codec and container names are literals, while implementation
 * names come from the shared Polish messages. The stream operators print the same text as
 * to_string.
 */
#include "te_types/codec.hpp"

#include <ostream>

#include "te_types/messages.hpp"

namespace te_types::codec {

std::string_view to_string(VideoCodec codec) noexcept {
  switch (codec) {
    case VideoCodec::H264: return "H.264";
    case VideoCodec::Hevc: return "HEVC";
    case VideoCodec::Av1: return "AV1";
    case VideoCodec::Vp9: return "VP9";
  }
  // Reached only by a value outside the enum; the other name switches end the same way.
  return "";
}

std::string_view to_string(AudioCodec codec) noexcept {
  switch (codec) {
    case AudioCodec::Aac: return "AAC";
    case AudioCodec::Opus: return "Opus";
    case AudioCodec::Mp3: return "MP3";
    case AudioCodec::Flac: return "FLAC";
    case AudioCodec::Pcm: return "PCM";
  }
  return "";
}

std::string_view to_string(const Codec& codec) noexcept {
  // The generic lambda lets overload resolution pick the video or audio version, so a new
  // alternative in the variant needs its own to_string overload.
  return std::visit([](auto c) { return to_string(c); }, codec);
}

std::string_view to_string(Implementation implementation) noexcept {
  switch (implementation) {
    case Implementation::Software: return messages::implementation_software;
    case Implementation::Hardware: return messages::implementation_hardware;
    case Implementation::System: return messages::implementation_system;
  }
  return "";
}

std::string_view to_string(Container container) noexcept {
  switch (container) {
    case Container::Mp4: return "MP4";
    case Container::Mov: return "MOV";
    case Container::Mkv: return "MKV";
    case Container::WebM: return "WebM";
  }
  return "";
}

std::ostream& operator<<(std::ostream& out, VideoCodec codec) { return out << to_string(codec); }
std::ostream& operator<<(std::ostream& out, AudioCodec codec) { return out << to_string(codec); }
std::ostream& operator<<(std::ostream& out, Implementation implementation) { return out << to_string(implementation); }
std::ostream& operator<<(std::ostream& out, Container container) { return out << to_string(container); }

// For MP4 timed text "pol" passes, "pl" fails on length and "POL" fails on the letter range.
bool carries_language(SoftFormat format, std::string_view language) noexcept {
  if (format != SoftFormat::Mp4TimedText || language.empty()) {
    return true;
  }
  if (language.size() != 3) {
    return false;
  }
  for (char c : language) {
    if (c < 'a' || c > 'z') {
      return false;
    }
  }
  return true;
}

}  // namespace te_types::codec
