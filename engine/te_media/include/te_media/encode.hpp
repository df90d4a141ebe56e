#pragma once
// Choosing and opening the FFmpeg encoders of an export, and the offer of this FFmpeg build.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "te_image/colour.hpp"
#include "te_image/format.hpp"
#include "te_media/error.hpp"
#include "te_time/rational.hpp"
#include "te_time/sample_rate.hpp"
#include "te_types/channels.hpp"
#include "te_types/codec.hpp"

struct AVCodecContext;
struct AVDictionary;
struct AVFrame;
struct AVPacket;

namespace te_media::encode {

using te_time::rational::Rational;
using te_types::codec::AudioCodec;
using te_types::codec::Codec;
using te_types::codec::Implementation;
using te_types::codec::VideoCodec;

struct Backend {
  std::string_view name;
  std::optional<std::string_view> quality_key;
  bool operator==(const Backend&) const = default;
};

// What the encoder registry says about one encoder name; the seam lets tests stand in other builds.
struct EncoderFacts {
  bool declares_pixel_formats = false;
  std::vector<int> pixel_formats;  // FFmpeg AVPixelFormat values
};

class Registry {
 public:
  virtual ~Registry() = default;
  virtual std::optional<EncoderFacts> find(std::string_view name) const = 0;
  // Whether the encoder opens on this machine: a hardware encoder is in the registry whether or not
  // its device is there.
  virtual bool opens(std::string_view name) const {
    (void)name;
    return true;
  }
};

// The registry of the FFmpeg build this process runs on.
const Registry& ffmpeg_registry();

std::span<const Backend> candidates(const Codec& codec, Implementation implementation);
std::optional<Backend> first_present(std::span<const Backend> list, const Registry& registry = ffmpeg_registry());

// The picture sizes an encoder takes (the engine names few; the others take what the engine writes).
struct SizeLimits {
  std::uint32_t least = 1;
  std::uint32_t widest = 65536;
  std::uint32_t tallest = 65536;
};
SizeLimits size_limits(std::string_view encoder);

// The candidate an export of that implementation uses: present, opening (hardware) and, with a
// size, taking it.
std::optional<Backend> first_usable(std::span<const Backend> list, Implementation implementation,
                                    std::optional<std::pair<std::uint32_t, std::uint32_t>> size = std::nullopt,
                                    const Registry& registry = ffmpeg_registry());
// Whether some encoder of the codec, of any implementation, takes pictures of that size (true when
// the codec has no usable encoder at all: that is refused as the codec, not the size).
bool takes_size(const Codec& codec, std::uint32_t width, std::uint32_t height,
                const Registry& registry = ffmpeg_registry());

struct EncoderOffer {
  Codec codec;
  Implementation implementation{};
  bool operator==(const EncoderOffer&) const = default;
};
std::vector<EncoderOffer> offered_encoders(const Registry& registry = ffmpeg_registry());

struct RateControl {
  enum class Kind : std::uint8_t { Average, Constant, Quality };
  Kind kind = Kind::Average;
  std::uint64_t bits_per_second = 0;        // Average, Constant
  std::optional<std::uint64_t> maximum;     // Average
  std::uint32_t quality = 0;                // Quality
};

struct VideoSettings {
  VideoCodec codec = VideoCodec::Av1;
  Implementation implementation = Implementation::Software;
  RateControl rate{};
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t rate_num = 25;
  std::int64_t rate_den = 1;
  Rational sample_aspect = Rational::constant(1, 1);
  te_image::colour::ColourSpace colour{};
  te_image::format::ChromaSiting siting = te_image::format::ChromaSiting::Left;
  te_image::format::PixelFormat delivery = te_image::format::PixelFormat::Yuv420P;
};

struct AudioSettings {
  AudioCodec codec = AudioCodec::Opus;
  Implementation implementation = Implementation::Software;
  std::optional<std::uint64_t> bit_rate;
  te_time::sample_rate::SampleRate sample_rate{48000};
  te_types::channels::ChannelLayout layout = te_types::channels::ChannelLayout::from_mask(0b11);
};

// An owned FFmpeg option dictionary.
class Options {
 public:
  Options() = default;
  Options(Options&& o) noexcept;
  Options& operator=(Options&& o) noexcept;
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  ~Options();
  std::expected<void, error::MediaError> set(const char* key, const char* value, std::string_view step);
  AVDictionary** get() { return &dict_; }
  std::size_t count() const;

 private:
  AVDictionary* dict_ = nullptr;
};

void write_s16(void* plane, std::size_t element, float sample);
void write_s32(void* plane, std::size_t element, float sample);
void write_f32(void* plane, std::size_t element, float sample);
using SampleWriter = void (*)(void*, std::size_t, float);

// The FFmpeg native channel mask of an engine layout (positions in the same order).
std::uint64_t ffmpeg_mask(te_types::channels::ChannelLayout layout);

class Encoder {
 public:
  static std::expected<Encoder, error::MediaError> video(const VideoSettings& settings, bool global_header);
  static std::expected<Encoder, error::MediaError> audio(const AudioSettings& settings, bool global_header);

  Encoder(Encoder&& o) noexcept;
  Encoder& operator=(Encoder&& o) noexcept;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder();

  AVCodecContext* context() const { return context_; }
  AVFrame* frame() const { return frame_; }
  AVPacket* packet() const { return packet_; }
  Rational ticks() const { return ticks_; }
  std::string_view name() const { return name_; }
  // Audio only.
  int sample_format() const { return sample_format_; }
  bool planar() const { return planar_; }
  SampleWriter writer() const { return writer_; }
  std::size_t channels() const { return channels_; }
  std::optional<std::size_t> frame_size() const { return frame_size_; }
  // The writer's finish has drained the encoder itself.
  void mark_drained() { opened_ = false; }
  void mark_sent() { sent_ = true; }

 private:
  Encoder() = default;
  void release();
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  Rational ticks_ = Rational::constant(1, 1);
  std::string_view name_;
  int sample_format_ = -1;
  bool planar_ = false;
  SampleWriter writer_ = nullptr;
  std::size_t channels_ = 0;
  std::optional<std::size_t> frame_size_;
  bool opened_ = false;
  bool sent_ = false;
};

// The FFmpeg pixel format (AVPixelFormat value) of a delivery format an encoder can take.
std::optional<int> ffmpeg_pixel_format(te_image::format::PixelFormat f);

}  // namespace te_media::encode
