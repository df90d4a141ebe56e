#pragma once
// The output writer: encodes frames, audio and subtitle cues of one export and muxes them,
// with metadata and chapters, into a media file over a byte sink.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "te_image/frame.hpp"
#include "te_media/encode.hpp"
#include "te_media/error.hpp"
#include "te_media/sink.hpp"
#include "te_time/time.hpp"
#include "te_types/codec.hpp"
#include "te_types/output.hpp"

namespace te_media::write {

using te_time::time::RationalTime;
using te_types::codec::Container;
using te_types::codec::SoftFormat;
using te_types::output::MetadataField;

struct SubtitleCue {
  std::string text;
  RationalTime start;  // from the start of the output
  RationalTime duration;
};

struct ChapterMark {
  std::string title;
  RationalTime start;  // from the start of the output
  RationalTime end;
};

// The soft-subtitle track of an output.
struct TextSettings {
  std::string language;           // may be empty
  std::vector<SubtitleCue> cues;  // in writing order
  bool is_default = false;
  SoftFormat format = SoftFormat::SubRip;
};

struct OutputSettings {
  Container container = Container::Mkv;
  bool fragmented = false;  // MP4 and MOV only
  std::optional<encode::VideoSettings> video;
  std::optional<encode::AudioSettings> audio;
  std::optional<TextSettings> text;
  std::vector<std::pair<MetadataField, std::string>> metadata;
  std::vector<ChapterMark> chapters;
};

// What finish reports.
struct Counts {
  std::uint64_t frames = 0;   // sent to the video encoder
  std::uint64_t samples = 0;  // per channel, accepted by write_audio
  std::uint64_t packets = 0;  // written to the container, all streams
  bool operator==(const Counts&) const = default;
};

// The FFmpeg muxer of a container: "mp4", "mov", "matroska", "webm".
std::string_view muxer_name(Container container);
// The container key a metadata field is stored under ("author" goes under "artist").
std::string_view ffmpeg_key(MetadataField field);
// A subtitle time in milliseconds on the tick rate the muxer gave the text stream (nearest tick).
std::expected<std::int64_t, error::MediaError> on_stream_ticks(std::int64_t milliseconds,
                                                               te_time::rational::Rational stream_ticks);
// The packet payload of one cue in a soft-subtitle format.
std::vector<std::byte> subtitle_payload(SoftFormat format, std::string_view text);

// What a failed open was doing: the export reports an encoder that does not open as that
// encoder's failure, not the output's.
enum class OpenStage : std::uint8_t { Output, VideoEncoder, AudioEncoder };

class Writer {
 public:
  static std::expected<Writer, error::MediaError> open(std::unique_ptr<sink::MediaSink> sink,
                                                       const OutputSettings& settings);
  static std::expected<Writer, error::MediaError> open(std::unique_ptr<sink::MediaSink> sink,
                                                       const OutputSettings& settings, OpenStage& failed);

  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Without finish the trailer is never written and the sink holds an unfinished file.
  ~Writer();

  // One frame already packed in the delivery format; its time is on the output's timeline.
  std::expected<void, error::MediaError> write_frame(const te_image::frame::Frame& frame);
  // One block of audio: one array per channel, all of one length.
  std::expected<void, error::MediaError> write_audio(std::span<const std::span<const float>> planes);
  std::expected<void, error::MediaError> write_audio(const std::vector<std::vector<float>>& planes);
  // Flushes the encoders and remaining cues and writes the trailer; the writer is released either way.
  std::expected<Counts, error::MediaError> finish() &&;

  // Samples per channel waiting for a full encoder frame.
  std::size_t queued_samples() const;
  // Options the muxer was opened with (key=value, in key order), e.g. the fragmenting flags.
  const std::vector<std::pair<std::string, std::string>>& muxer_options() const;

  struct State;

 private:
  explicit Writer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace te_media::write
