#pragma once
// Names of codecs, containers, encoder implementations and soft subtitle formats.

#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <variant>

namespace te_types::codec {

enum class VideoCodec : std::uint8_t { H264, Hevc, Av1, Vp9 };
enum class AudioCodec : std::uint8_t { Aac, Opus, Mp3, Flac, Pcm };

// Video codecs order before audio codecs (variant index first), as the encoder catalogue keys them.
using Codec = std::variant<VideoCodec, AudioCodec>;

enum class Implementation : std::uint8_t { Software, Hardware, System };
enum class Container : std::uint8_t { Mp4, Mov, Mkv, WebM };
enum class SoftFormat : std::uint8_t { Mp4TimedText, WebVtt, SubRip };

std::string_view to_string(VideoCodec codec) noexcept;
std::string_view to_string(AudioCodec codec) noexcept;
std::string_view to_string(const Codec& codec) noexcept;
std::string_view to_string(Implementation implementation) noexcept;
std::string_view to_string(Container container) noexcept;

std::ostream& operator<<(std::ostream& out, VideoCodec codec);
std::ostream& operator<<(std::ostream& out, AudioCodec codec);
std::ostream& operator<<(std::ostream& out, Implementation implementation);
std::ostream& operator<<(std::ostream& out, Container container);

// MP4 timed text takes only an empty or a three-letter lower-case language tag; the other
// formats take any tag.
bool carries_language(SoftFormat format, std::string_view language) noexcept;

}  // namespace te_types::codec
