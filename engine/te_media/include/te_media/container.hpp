#pragma once
// One opened input media file over a MediaStream, with a plain description of its streams.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "te_image/colour.hpp"
#include "te_image/format.hpp"
#include "te_image/size.hpp"
#include "te_media/avio.hpp"
#include "te_media/error.hpp"
#include "te_media/stream.hpp"
#include "te_time/rational.hpp"
#include "te_time/time.hpp"
#include "te_types/channels.hpp"

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace te_media::container {

using te_time::rational::Rational;
using te_time::time::RationalTime;

enum class StreamKind : std::uint8_t { Video, Audio, Subtitle, Data, Attachment, Other };
enum class FieldOrder : std::uint8_t { Unstated, Progressive, TopFieldFirst, BottomFieldFirst };

struct ColourGuess {
  enum class Kind : std::uint8_t { Space, Unspecified, Unrecognised };
  Kind kind = Kind::Unspecified;
  te_image::colour::ColourSpace space{};  // meaningful for Space only
  bool operator==(const ColourGuess&) const = default;
};

struct VideoInfo {
  std::optional<Rational> average_rate;
  std::optional<Rational> real_rate;
  std::optional<std::string> pixel_layout;
  te_image::size::Size size{};
  Rational sample_aspect = Rational::constant(1, 1);
  ColourGuess colour{};
  std::optional<std::uint8_t> bits_per_sample;
  std::uint16_t rotation = 0;
  FieldOrder field_order = FieldOrder::Unstated;
  std::optional<te_image::format::ChromaSiting> chroma_siting;
};

struct AudioInfo {
  std::optional<std::string> sample_format;
  std::optional<te_types::channels::ChannelLayout> channel_layout;
  std::uint32_t sample_rate = 1;
  std::uint16_t channels = 0;
  std::uint32_t priming = 0;
  std::uint32_t preroll = 0;
};

struct StreamInfo {
  std::optional<RationalTime> start;
  std::optional<RationalTime> duration;
  std::optional<std::uint64_t> frames;
  std::optional<VideoInfo> video;
  std::optional<std::string> codec;
  std::optional<AudioInfo> audio;
  std::uint32_t index = 0;
  Rational time_base = Rational::constant(1000000, 1);
  bool is_default = false;
  StreamKind kind = StreamKind::Other;
};

// The pieces of a stream description that are pure arithmetic on FFmpeg's values.
// Clockwise display rotation (0, 90, 180, 270) from a counter-clockwise angle in degrees.
std::uint16_t rotation_from_angle(double counter_clockwise_degrees);
// From FFmpeg's primaries, transfer, matrix and range values.
ColourGuess guess_colour(int primaries, int transfer, int matrix, int range);
// From a native FFmpeg channel mask and the stated channel count.
std::optional<te_types::channels::ChannelLayout> layout_from_mask(std::uint64_t mask, int channels);
// Ticks per second from FFmpeg's time base; 1000000/1 when it cannot be one.
Rational ticks_per_second(int time_base_num, int time_base_den);

class Packet {
 public:
  static std::expected<Packet, error::MediaError> make();
  Packet(Packet&& other) noexcept;
  Packet& operator=(Packet&& other) noexcept;
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  ~Packet();
  AVPacket* get() const { return packet_; }

 private:
  explicit Packet(AVPacket* p) : packet_(p) {}
  AVPacket* packet_ = nullptr;
};

// Whether a stream's first bytes are of a format some container reader knows: for naming a file
// no reader could open, as damaged media or as no media at all.
bool recognised(stream::MediaStream& stream);

class Container {
 public:
  static std::expected<Container, error::MediaError> open(std::unique_ptr<stream::MediaStream> stream);

  Container(Container&& other) noexcept;
  Container& operator=(Container&& other) noexcept;
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
  ~Container();

  std::optional<StreamInfo> best_stream(StreamKind kind) const;
  error::MediaError explain(std::string_view step, std::int32_t code) { return io_->explain(step, code); }

  AVFormatContext* context() const { return context_; }
  AVStream* av_stream(std::uint32_t index) const;
  const std::vector<StreamInfo>& streams() const { return streams_; }
  const std::map<std::string, std::string>& metadata() const { return metadata_; }
  const std::optional<RationalTime>& duration() const { return duration_; }
  const std::optional<RationalTime>& start() const { return start_; }
  const std::optional<std::string>& format_name() const { return format_name_; }
  bool seekable() const { return seekable_; }
  avio::Bridge& bridge() { return io_->bridge(); }

  // av_read_frame; after it the container is no longer at its true start.
  int read(AVPacket* packet);
  // avformat_seek_file on the context.
  int seek(int stream, std::int64_t min_ts, std::int64_t ts, std::int64_t max_ts, int flags);
  // av_seek_frame by byte position, for containers whose timestamps cannot be sought exactly.
  int seek_bytes(std::int64_t position);
  // MPEG program and transport streams: their timestamp seeks land only near the wanted packet
  // (wrong GOPs), while every indexed packet's byte position is a place the demuxer resyncs at.
  bool seeks_by_bytes() const;
  // Back to the true start, where the next read gives the file's first packet. A seek to the
  // start may skip leading packets (MPEG-TS, MPEG-PS, priming packets), so a container that was
  // read from is opened again over the same stream; one just opened is left as it is.
  std::expected<void, error::MediaError> rewind();

 private:
  Container() = default;
  std::expected<void, error::MediaError> describe();
  std::expected<void, error::MediaError> open_context();
  void release();

  std::optional<RationalTime> duration_;
  std::optional<RationalTime> start_;
  std::vector<StreamInfo> streams_;
  std::optional<std::string> format_name_;
  AVFormatContext* context_ = nullptr;
  std::optional<avio::Io> io_;
  std::map<std::string, std::string> metadata_;
  bool seekable_ = false;
  bool at_start_ = false;
};

}  // namespace te_media::container
