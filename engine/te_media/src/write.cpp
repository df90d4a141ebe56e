/*
 * Encodes pictures and sound, and muxes them with optional subtitles, tags and chapters into a
 * sink through FFmpeg. Opening builds the I/O context, encoders and streams and writes the header,
 * after which the tick rates the muxer settled on can be read. Each picture or audio block then
 * goes to its encoder, and drain() moves finished packets to the muxer; pictures also release the
 * subtitle cues that have come due. Finishing flushes queued sound, ends both encoders, writes the
 * remaining cues and then the trailer. Everything is shared through one State that the writer
 * owns.
 */
#include "te_media/write.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include "te_media/avio.hpp"
#include "te_media/log.hpp"
#include "te_media/messages.hpp"
#include "te_media/version.hpp"

namespace te_media::write {

namespace m = messages;
using error::MediaError;
using te_image::format::PixelFormat;
using te_time::rational::Rational;
using Fail = std::unexpected<MediaError>;

namespace {

// Tick rates in these structs are ticks per second, the inverse of FFmpeg's time bases: 1000/1
// here matches a time base of 1/1000.
constexpr Rational milliseconds = Rational::constant(1000, 1);

// One encoder with the stream it feeds. The tick rates start as placeholders: add_stream fills in
// the encoder's, and open fills in the stream's once the header is written.
struct Track {
  encode::Encoder encoder;
  int stream = 0;
  Rational encoder_ticks = Rational::constant(1, 1);
  Rational stream_ticks = Rational::constant(1, 1);
  std::optional<std::int64_t> last;  // video: the last frame's time in encoder ticks
  bool frame_ready = false;          // video: the reused AVFrame has its buffers
  bool sent = false;                 // some frame reached the encoder
  // Audio: ticks added to every packet's time. Matroska states Opus's priming as a codec delay
  // that players take off the packet times, so the packets go in with their audible times.
  std::int64_t lead = 0;
};

// Cues wait in the order they were given. Just the front one is tested against the picture time,
// so a cue that starts early but sits behind a later one waits with it.
struct TextTrack {
  std::deque<SubtitleCue> pending;
  Rational stream_ticks = milliseconds;
  int stream = 0;
  SoftFormat format = SoftFormat::SubRip;
};

// A cue taken from the queue, in milliseconds.
struct TimedCue {
  std::int64_t start = 0;
  std::int64_t duration = 1;
  std::vector<std::byte> payload;
};

// Number of planes write_frame copies: luma alone, luma with interleaved chroma, or three separate
// planes. A format with another plane count needs its own case, or the default will ask for three.
std::uint32_t copied_planes(PixelFormat f) {
  switch (f) {
    case PixelFormat::Grey8: return 1;
    case PixelFormat::Nv12:
    case PixelFormat::P010: return 2;
    default: return 3;
  }
}

MediaError refuse(std::string_view step, int code) { return error::Ffmpeg{step, code, error::strerror(code)}; }

Rational stream_ticks(const AVFormatContext* context, int index) {
  // A negative index falls back to the first stream, so at least one stream must exist.
  const AVStream* s = context->streams[index < 0 ? 0 : index];
  // Turns the time base upside down: 1/90000 seconds per tick becomes 90000 ticks per second. If
  // that makes no valid rational, microseconds are used.
  if (auto r = Rational::make(s->time_base.den, s->time_base.num); r) return *r;
  return Rational::constant(1000000, 1);
}

// Chooses no rounding, unlike nearest_ms, so a time that rescaled_to cannot convert is an error
// for the caller.
std::expected<std::int64_t, MediaError> exact_ms(const RationalTime& t) {
  auto r = t.rescaled_to(milliseconds);
  if (!r) return Fail(error::Time{r.error()});
  return r->ticks;
}

// Chapter marks come from frame-based times (24, 25, 29.97, 60 fps) that rarely fall on a whole
// millisecond; they are placed at the nearest one.
std::expected<std::int64_t, MediaError> nearest_ms(const RationalTime& t) {
  auto r = t.rescaled_to_rounded(milliseconds, te_time::time::Rounding::Nearest);
  if (!r) return Fail(error::Time{r.error()});
  return r->ticks;
}

// A fragment of a fragmented MP4 begins at a key frame, which may come seconds later, and the
// muxer writes each stream's samples of a fragment as one run unless told to write them in
// chunks: this many samples keeps a chunk of either stream under 0.4 s, so that a player
// streaming the file meets the two streams together. Sound sent without a fixed encoder frame
// goes in the export's blocks (8192 samples, under 0.2 s at 44.1 kHz and above).
std::int64_t fragment_chunk(const encode::VideoSettings& video, const Track& audio) {
  double longest = 0;
  if (video.rate_num > 0 && video.rate_den > 0)
    longest = static_cast<double>(video.rate_den) / static_cast<double>(video.rate_num);
  const auto frame = audio.encoder.frame_size();
  const int rate = audio.encoder.context()->sample_rate;
  // Takes the longer of one picture and one audio frame, because the chunk limit applies to both
  // streams.
  longest = std::max(longest, frame && rate > 0 ? static_cast<double>(*frame) / rate : 0.2);
  // At 24 fps with 1024-sample frames at 48 kHz, the longest is about 0.0417 s and the result is
  // 9; with sound counted as 0.2 s it is 2. At 2 fps the division gives 0, which is raised to 1.
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(0.4 / longest));
}

}  // namespace

// Holds raw FFmpeg pointers that the destructor frees, hence no copying. Writer keeps it behind a
// unique_ptr, so moving a writer does not move the state.
struct Writer::State {
  AVFormatContext* context = nullptr;
  std::optional<avio::Io> io;
  std::optional<Track> video;
  std::optional<Track> audio;
  // write_audio pads the channels to one length, which lets the code read the size of queue 0 as
  // the size of each.
  std::vector<std::vector<float>> queues;  // audio samples not yet sent, one per channel
  // Doubles as the timestamp of the next audio frame.
  std::uint64_t samples_sent = 0;
  std::optional<TextTrack> text;
  Counts counts;
  // The muxer options open() chose, kept as text for muxer_options().
  std::vector<std::pair<std::string, std::string>> options;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The format context goes first: it still points at the I/O context; the encoders last.
  ~State() {
    // The context is still null if opening failed before it was allocated.
    if (context) avformat_free_context(context);
    context = nullptr;
    io.reset();
    video.reset();
    audio.reset();
  }

  // Needs io to be set, which open() makes sure of before anything can call this.
  MediaError explain(std::string_view step, int code) { return io->explain(step, code); }

  // Streams have to be added before the header is written. The encoder must already be open,
  // because its parameters are copied into the stream here.
  std::expected<void, MediaError> add_stream(Track& track) {
    AVStream* s = avformat_new_stream(context, nullptr);
    if (!s) return Fail(error::OutOfMemory{m::oom_stream});
    track.stream = s->index;
    track.encoder_ticks = track.encoder.ticks();
    // This is a request: the muxer may replace the time base when it writes the header, so drain()
    // reads it from the stream again.
    s->time_base = track.encoder.context()->time_base;
    if (track.encoder.context()->codec_type == AVMEDIA_TYPE_VIDEO) s->avg_frame_rate = track.encoder.context()->framerate;
    const int r = avcodec_parameters_from_context(s->codecpar, track.encoder.context());
    if (r < 0) return Fail(refuse(m::step_stream_parameters, r));
    return {};
  }

  std::expected<void, MediaError> add_text_stream(const TextSettings& t) {
    AVStream* s = avformat_new_stream(context, nullptr);
    if (!s) return Fail(error::OutOfMemory{m::oom_text_stream});
    // The language goes to FFmpeg as a C string, which would end silently at an embedded NUL.
    if (t.language.find('\0') != std::string::npos) return Fail(error::Unwritable{std::string(m::language_nul)});
    s->time_base = AVRational{1, 1000};
    s->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    switch (t.format) {
      case SoftFormat::Mp4TimedText: s->codecpar->codec_id = AV_CODEC_ID_MOV_TEXT; break;
      case SoftFormat::WebVtt: s->codecpar->codec_id = AV_CODEC_ID_WEBVTT; break;
      case SoftFormat::SubRip: s->codecpar->codec_id = AV_CODEC_ID_SUBRIP; break;
    }
    if (t.is_default) s->disposition |= AV_DISPOSITION_DEFAULT;
    av_dict_set(&s->metadata, "language", t.language.c_str(), 0);
    TextTrack track;
    track.pending.assign(t.cues.begin(), t.cues.end());
    track.stream = s->index;
    track.format = t.format;
    text = std::move(track);
    return {};
  }

  std::expected<void, MediaError> write_metadata(const OutputSettings& settings) {
    // Values pass through C strings as well, so one with an embedded NUL is refused instead of
    // being cut short.
    for (const auto& [field, value] : settings.metadata) {
      if (value.find('\0') != std::string::npos)
        return Fail(error::Unwritable{std::string(m::metadata_nul_1) + std::string(te_types::output::name(field)) +
                                      std::string(m::metadata_nul_2)});
      const std::string key(ffmpeg_key(field));
      const int r = av_dict_set(&context->metadata, key.c_str(), value.c_str(), 0);
      if (r < 0) return Fail(refuse(m::step_metadata, r));
    }
    return {};
  }

  std::expected<void, MediaError> write_chapters(const OutputSettings& settings) {
    for (const auto& chapter : settings.chapters) {
      auto start = nearest_ms(chapter.start);
      if (!start) return Fail(start.error());
      auto end = nearest_ms(chapter.end);
      if (!end) return Fail(end.error());
      // Tested after rounding, so a very short chapter can fail: 1000.1 ms to 1000.4 ms becomes
      // 1000 to 1000.
      if (*start >= *end)
        return Fail(error::Unwritable{std::string(m::chapter_order_1) + chapter.title + std::string(m::chapter_order_2)});
      if (chapter.title.find('\0') != std::string::npos)
        return Fail(error::Unwritable{std::string(m::chapter_title_nul)});
      // Zeroed memory gives the chapter a null metadata dictionary, which av_dict_set needs in
      // order to create one.
      auto* c = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
      if (!c) return Fail(error::OutOfMemory{m::oom_chapter});
      c->id = static_cast<std::int64_t>(context->nb_chapters);
      c->time_base = AVRational{1, 1000};
      c->start = *start;
      c->end = *end;
      const int r = av_dict_set(&c->metadata, "title", chapter.title.c_str(), 0);
      if (r < 0) {
        // The chapter is not yet in the context's list, so nothing else would release it.
        av_dict_free(&c->metadata);
        av_free(c);
        return Fail(refuse(m::step_chapter_title, r));
      }
      int count = static_cast<int>(context->nb_chapters);
      // The nofree variant leaves the existing array intact when it cannot grow, so chapters added
      // earlier stay with the context and just this one is released.
      if (av_dynarray_add_nofree(&context->chapters, &count, c) < 0) {
        av_dict_free(&c->metadata);
        av_free(c);
        return Fail(error::OutOfMemory{m::oom_chapter});
      }
      context->nb_chapters = static_cast<unsigned>(count);
    }
    return {};
  }

  // Takes packets until the encoder wants more input (EAGAIN) or has ended (EOF); both count as
  // success. An absent track has nothing to drain.
  std::expected<void, MediaError> drain(std::optional<Track>& track) {
    if (!track) return {};
    AVCodecContext* c = track->encoder.context();
    AVPacket* p = track->encoder.packet();
    const AVStream* s = context->streams[track->stream];
    for (;;) {
      const int r = avcodec_receive_packet(c, p);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
      if (r < 0) return Fail(refuse(m::step_receive_packet, r));
      ++counts.packets;
      p->stream_index = track->stream;
      // A picture lasts one frame; without a duration the muxers end the file at the last
      // picture's start and MP4 states a rate from one frame less.
      if (p->duration <= 0 && c->codec_type == AVMEDIA_TYPE_VIDEO && c->framerate.num > 0 && c->framerate.den > 0)
        p->duration = av_rescale_q(1, av_inv_q(c->framerate), c->time_base);
      // The lead is in encoder ticks, so it has to be added before the rescale below. With a lead
      // of 312, a packet at -312 moves to 0.
      if (track->lead != 0) {
        if (p->pts != AV_NOPTS_VALUE) p->pts += track->lead;
        if (p->dts != AV_NOPTS_VALUE) p->dts += track->lead;
      }
      av_packet_rescale_ts(p, c->time_base, s->time_base);
      const int w = av_interleaved_write_frame(context, p);
      // The same packet object is reused on the next turn, so it is emptied whether or not the
      // write succeeded.
      av_packet_unref(p);
      if (w < 0) return Fail(refuse(m::step_write_packet, w));
    }
  }

  // Subtitle times are kept in milliseconds and placed on the stream's own tick rate, which the
  // muxer may have changed when it wrote the header.
  std::expected<void, MediaError> write_text_packet(const TimedCue& cue) {
    auto pts = on_stream_ticks(cue.start, text->stream_ticks);
    if (!pts) return Fail(pts.error());
    auto duration = on_stream_ticks(cue.duration, text->stream_ticks);
    if (!duration) return Fail(duration.error());
    AVPacket* p = av_packet_alloc();
    if (!p) return Fail(error::OutOfMemory{m::oom_packet});
    // av_new_packet takes an int and adds padding to it, so the size is capped to leave room for
    // that padding.
    const int size = static_cast<int>(std::min<std::size_t>(cue.payload.size(), INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE));
    if (const int r = av_new_packet(p, size); r < 0) {
      av_packet_free(&p);
      return Fail(refuse(m::step_text_packet_space, r));
    }
    if (size > 0) std::memcpy(p->data, cue.payload.data(), static_cast<std::size_t>(size));
    p->pts = p->dts = *pts;
    // A short cue can round to zero on a coarse tick rate; it keeps at least one tick.
    p->duration = std::max<std::int64_t>(*duration, 1);
    p->stream_index = text->stream;
    p->flags |= AV_PKT_FLAG_KEY;
    const int w = av_interleaved_write_frame(context, p);
    // Released before the result is checked, so the failure path does not leak it.
    av_packet_free(&p);
    if (w < 0) return Fail(refuse(m::step_write_text_packet, w));
    ++counts.packets;
    return {};
  }

  // Reads text->format, so a text track must exist. A cue with zero duration is given 1 ms.
  std::expected<TimedCue, MediaError> timed(const SubtitleCue& cue) {
    auto start = exact_ms(cue.start);
    if (!start) return Fail(start.error());
    auto duration = exact_ms(cue.duration);
    if (!duration) return Fail(duration.error());
    return TimedCue{*start, std::max<std::int64_t>(*duration, 1), subtitle_payload(text->format, cue.text)};
  }

  // Cuts the queues into encoder frames. With a fixed size of 1024 and 2500 samples queued, it
  // sends two frames and leaves 452, which go out as a short last frame when final is true. An
  // encoder without a fixed size gets the whole queue at once.
  std::expected<void, MediaError> flush_audio(bool final) {
    if (!audio) return {};
    for (;;) {
      const std::size_t n = queues.empty() ? 0 : queues[0].size();
      std::size_t take = 0;
      if (const auto fixed = audio->encoder.frame_size()) {
        if (n >= *fixed) take = *fixed;
        else if (final && n > 0) take = n;
        else return {};
      } else {
        if (n == 0) return {};
        take = n;
      }
      AVCodecContext* c = audio->encoder.context();
      AVFrame* f = audio->encoder.frame();
      // Lets go of the previous buffers, which the encoder may still be using; fresh ones are
      // allocated below for this frame.
      av_frame_unref(f);
      f->format = audio->encoder.sample_format();
      f->nb_samples = take >= (1ull << 31) ? 0 : static_cast<int>(take);
      f->sample_rate = c->sample_rate;
      if (const int r = av_channel_layout_copy(&f->ch_layout, &c->ch_layout); r < 0)
        return Fail(refuse(m::step_copy_layout, r));
      if (const int r = av_frame_get_buffer(f, 0); r < 0) return Fail(refuse(m::step_sample_buffer, r));
      // Timestamps are a running sample count, so sound is laid down without gaps from zero.
      f->pts = static_cast<std::int64_t>(samples_sent);
      const std::size_t channels = queues.size();
      const bool planar = audio->encoder.planar();
      const auto write = audio->encoder.writer();
      for (std::size_t i = 0; i < channels; ++i) {
        const std::size_t k = i;  // engine positions and FFmpeg's bits share one order
        // Planar formats have one plane per channel, and extended_data reaches them all even when
        // there are more than the data array can hold. Packed formats share plane 0.
        void* plane = planar ? static_cast<void*>(f->extended_data[k]) : static_cast<void*>(f->extended_data[0]);
        if (!plane) return Fail(error::OutOfMemory{m::oom_sample_plane});
        const auto& q = queues[i];
        // In a packed plane the channels alternate: with 2 channels, sample 3 of channel 1 goes to
        // slot 3 * 2 + 1 = 7.
        for (std::size_t j = 0; j < take; ++j) write(plane, planar ? j : j * channels + k, q[j]);
      }
      const int r = avcodec_send_frame(c, f);
      if (r < 0 && r != AVERROR(EAGAIN)) return Fail(refuse(m::step_send_samples, r));
      audio->encoder.mark_sent();
      audio->sent = true;
      samples_sent += take;
      for (auto& q : queues) q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(std::min(take, q.size())));
      // Draining after each frame makes room in the encoder for the next one.
      if (auto d = drain(audio); !d) return d;
    }
  }

  // Ends an encoder's stream and writes what it still holds.
  std::expected<void, MediaError> close(std::optional<Track>& track) {
    if (!track) return {};
    // An encoder that never got a frame has nothing to give, and SVT-AV1 would never return from
    // ending such a stream; the encoder's release settles it.
    if (!track->sent) return {};
    // A null frame tells the encoder that no more input follows. EOF means it was told already,
    // which is not a failure.
    const int r = avcodec_send_frame(track->encoder.context(), nullptr);
    if (r < 0 && r != AVERROR_EOF) return Fail(refuse(m::step_close_encoder, r));
    if (auto d = drain(track); !d) return d;
    track->encoder.mark_drained();
    return {};
  }
};

// Rounds to the nearest tick: 1500 ms on a 90000-tick stream becomes 135000.
std::expected<std::int64_t, MediaError> on_stream_ticks(std::int64_t milliseconds_count, Rational stream_ticks) {
  auto r = RationalTime{milliseconds_count, milliseconds}.rescaled_to_rounded(stream_ticks,
                                                                            te_time::time::Rounding::Nearest);
  if (!r) return Fail(error::Time{r.error()});
  return r->ticks;
}

std::string_view muxer_name(Container container) {
  switch (container) {
    case Container::Mp4: return "mp4";
    case Container::Mov: return "mov";
    case Container::Mkv: return "matroska";
    case Container::WebM: return "webm";
  }
  // Reached just when the value matches no enumerator; the switch has no default, so compilers can
  // warn about a missing case.
  return "matroska";
}

std::string_view ffmpeg_key(MetadataField field) {
  switch (field) {
    case MetadataField::Title: return "title";
    case MetadataField::Author: return "artist";
    case MetadataField::Comment: return "comment";
    case MetadataField::Copyright: return "copyright";
    case MetadataField::Date: return "date";
  }
  return "comment";
}

// MP4 timed text begins each sample with its length as two bytes, high byte first: 300 bytes of
// text start with 0x01 0x2C. The other formats carry the bare text.
std::vector<std::byte> subtitle_payload(SoftFormat format, std::string_view text) {
  std::vector<std::byte> out;
  if (format == SoftFormat::Mp4TimedText) {
    // The largest length two bytes can state.
    const std::size_t n = std::min<std::size_t>(text.size(), 65535);
    out.reserve(n + 2);
    out.push_back(static_cast<std::byte>(n >> 8));
    out.push_back(static_cast<std::byte>(n & 0xFF));
    text = text.substr(0, n);
  }
  for (char c : text) out.push_back(static_cast<std::byte>(c));
  return out;
}

Writer::Writer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
// Defined here, where State is complete, because destroying the unique_ptr needs the full type.
Writer::~Writer() = default;

// For callers that do not need to know which stage failed; the stage is dropped.
std::expected<Writer, MediaError> Writer::open(std::unique_ptr<sink::MediaSink> sink, const OutputSettings& settings) {
  OpenStage failed = OpenStage::Output;
  return open(std::move(sink), settings, failed);
}

std::expected<Writer, MediaError> Writer::open(std::unique_ptr<sink::MediaSink> sink, const OutputSettings& settings,
                                               OpenStage& failed) {
  // Stays at Output for each failure except creating an encoder, which sets its own stage.
  failed = OpenStage::Output;
  if (!settings.video && !settings.audio) return Fail(error::NoReadableStream{});
  // Comes before other FFmpeg use, since a different major version may lay out its structs
  // differently.
  if (auto v = version::require_matching_libraries(); !v) return Fail(v.error());
  log::quieten_ffmpeg_once();

  auto state = std::make_unique<State>();
  // Asked now because the next line gives the sink away.
  const bool seekable = sink->is_seekable();
  state->io = avio::Io::writing(std::move(sink));
  if (!state->io) return Fail(error::OutOfMemory{m::oom_io_context});

  const std::string muxer(muxer_name(settings.container));
  const AVOutputFormat* format = av_guess_format(muxer.c_str(), nullptr, nullptr);
  if (!format) return Fail(error::NoMuxer{settings.container});
  if (const int r = avformat_alloc_output_context2(&state->context, format, nullptr, nullptr); r < 0)
    return Fail(refuse(m::step_prepare_output, r));
  // Marks the I/O context as the caller's own, so libavformat does not close it; State frees it
  // after the format context.
  state->context->flags |= AVFMT_FLAG_CUSTOM_IO;
  state->context->pb = state->io->context();
  // Some containers keep codec setup data in the file header instead of the packets, and an
  // encoder has to know this before it is opened.
  const bool global_header = (format->flags & AVFMT_GLOBALHEADER) != 0;

  if (settings.video) {
    auto e = encode::Encoder::video(*settings.video, global_header);
    if (!e) {
      failed = OpenStage::VideoEncoder;
      return Fail(e.error());
    }
    state->video.emplace(Track{std::move(*e), 0, Rational::constant(1, 1), Rational::constant(1, 1), std::nullopt, false, false});
    if (auto r = state->add_stream(*state->video); !r) return Fail(r.error());
  }
  if (settings.audio) {
    auto e = encode::Encoder::audio(*settings.audio, global_header);
    if (!e) {
      failed = OpenStage::AudioEncoder;
      return Fail(e.error());
    }
    state->queues.assign(settings.audio->layout.channel_count(), {});
    const bool matroska = settings.container == Container::Mkv || settings.container == Container::WebM;
    const std::int64_t lead =
        matroska && settings.audio->codec == encode::AudioCodec::Opus ? std::max(e->context()->initial_padding, 0) : 0;
    state->audio.emplace(Track{std::move(*e), 0, Rational::constant(1, 1), Rational::constant(1, 1), std::nullopt, false, false, lead});
    if (auto r = state->add_stream(*state->audio); !r) return Fail(r.error());
  }
  if (settings.text)
    if (auto r = state->add_text_stream(*settings.text); !r) return Fail(r.error());
  if (auto r = state->write_metadata(settings); !r) return Fail(r.error());
  if (auto r = state->write_chapters(settings); !r) return Fail(r.error());

  // The muxer would shift every stream by the lowest time it has queued when the first packet
  // leaves, which, with sound arriving beside the first pictures, depends on the encoders' delays:
  // every packet keeps the time it was given.
  state->context->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
  encode::Options options;
  const bool mp4_like = settings.container == Container::Mp4 || settings.container == Container::Mov;
  // A plain MP4 or MOV goes back to fill in sizes and its index, which a sink that cannot seek
  // does not allow. Fragments can be written straight through.
  if (mp4_like && (!seekable || settings.fragmented)) {
    if (auto r = options.set("movflags", "frag_keyframe+empty_moov+default_base_moof", m::step_muxer_option); !r)
      return Fail(r.error());
    if (state->video && state->audio) {
      const std::string chunk = std::to_string(fragment_chunk(*settings.video, *state->audio));
      if (auto r = options.set("frag_interleave", chunk.c_str(), m::step_muxer_option); !r) return Fail(r.error());
      state->options.emplace_back("frag_interleave", chunk);
    }
    state->options.emplace_back("movflags", "frag_keyframe+empty_moov+default_base_moof");
  }
  // Streams, tags and chapters have to be in place by now. The muxer takes the options it knows
  // out of the dictionary and leaves the rest, which the count below turns into an error.
  if (const int r = avformat_write_header(state->context, options.get()); r < 0)
    return Fail(state->explain(m::step_write_header, r));
  if (options.count() > 0) return Fail(error::UnrecognisedOptions{muxer_name(settings.container), options.count()});
  // The header leaves the muxer's buffer now, so a sink that refuses writes fails the open, not
  // the frame that happens to fill the buffer.
  avio_flush(state->context->pb);
  // avio_flush returns nothing, so a failed write shows up in the context's error field.
  if (state->context->pb->error < 0) return Fail(state->explain(m::step_write_header, state->context->pb->error));

  // Read after the header, because the muxer may have changed the time bases while writing it.
  if (state->video) state->video->stream_ticks = stream_ticks(state->context, state->video->stream);
  if (state->audio) state->audio->stream_ticks = stream_ticks(state->context, state->audio->stream);
  if (state->text) state->text->stream_ticks = stream_ticks(state->context, state->text->stream);
  return Writer(std::move(state));
}

// Checks the frame against the encoder, copies it into the reused AVFrame, sends it and drains,
// then writes the cues that start at or before this picture.
std::expected<void, MediaError> Writer::write_frame(const te_image::frame::Frame& frame) {
  State& s = *state_;
  if (!s.video) return Fail(error::NoReadableStream{});
  Track& v = *s.video;
  auto at = frame.pts().rescaled_to(v.encoder_ticks);
  if (!at) return Fail(error::Time{at.error()});
  const std::int64_t ticks = at->ticks;
  // Times must strictly increase in encoder ticks, so two pictures that land on the same tick are
  // refused too.
  if (v.last && ticks <= *v.last) return Fail(error::TimestampBackwards{ticks, *v.last});
  v.last = ticks;

  auto cpu = frame.cpu();
  if (!cpu) return Fail(error::Image{cpu.error()});
  AVCodecContext* c = v.encoder.context();
  const auto pix = encode::ffmpeg_pixel_format(frame.format());
  if (!pix || *pix != c->pix_fmt) {
    // FFmpeg gives no name for a format it does not know; the error then shows the number after a
    // hash sign.
    const char* name = av_get_pix_fmt_name(c->pix_fmt);
    return Fail(error::LayoutMismatch{std::string(te_image::format::case_name(frame.format())),
                                      name ? std::string(name) : "#" + std::to_string(static_cast<int>(c->pix_fmt))});
  }
  if (static_cast<std::int64_t>(frame.size().width) != c->width ||
      static_cast<std::int64_t>(frame.size().height) != c->height)
    return Fail(error::SizeMismatch{frame.size().width, frame.size().height});

  AVFrame* f = v.encoder.frame();
  if (!v.frame_ready) {
    f->format = c->pix_fmt;
    f->width = c->width;
    f->height = c->height;
    if (const int r = av_frame_get_buffer(f, 0); r < 0) return Fail(refuse(m::step_frame_buffer, r));
    v.frame_ready = true;
  }
  // The encoder may still hold a reference to the last picture's buffers. This gives the frame its
  // own copy in that case, so the rows below do not overwrite a picture still being encoded.
  if (const int r = av_frame_make_writable(f); r < 0) return Fail(refuse(m::step_frame_writable, r));

  const auto& layout = (*cpu)->layout();
  for (std::uint32_t i = 0; i < copied_planes(frame.format()); ++i) {
    auto plane = layout.plane(i);
    if (!plane) return Fail(error::Image{plane.error()});
    if (f->linesize[i] <= 0 || !f->data[i]) return Fail(error::OutOfMemory{m::oom_frame_plane});
    const auto line = static_cast<std::size_t>(f->linesize[i]);
    for (std::uint32_t row = 0; row < plane->height; ++row) {
      auto src = (*cpu)->row_bytes(i, row);
      if (!src) return Fail(error::Image{src.error()});
      // The two sides can have different row strides, so rows are copied one by one, with the
      // shorter length as the limit.
      std::memcpy(f->data[i] + row * line, src->data(), std::min(src->size(), line));
    }
  }
  f->pts = ticks;
  const int r = avcodec_send_frame(c, f);
  if (r < 0 && r != AVERROR(EAGAIN)) return Fail(refuse(m::step_send_frame, r));
  v.encoder.mark_sent();
  v.sent = true;
  ++s.counts.frames;
  if (auto d = s.drain(s.video); !d) return d;

  if (!s.text) return {};
  std::vector<TimedCue> due;
  // Cues are converted before the first is written, so a cue whose time cannot be converted stops
  // the batch with none of it in the file.
  while (!s.text->pending.empty() && !(s.text->pending.front().start > frame.pts())) {
    SubtitleCue cue = std::move(s.text->pending.front());
    s.text->pending.pop_front();
    auto t = s.timed(cue);
    if (!t) return Fail(t.error());
    due.push_back(std::move(*t));
  }
  for (const auto& cue : due)
    if (auto w = s.write_text_packet(cue); !w) return w;
  return {};
}

// Queues one block, one span per channel in the order of the queues, and sends what now fills
// encoder frames. A block with a different channel count is refused before the queues change.
std::expected<void, MediaError> Writer::write_audio(std::span<const std::span<const float>> planes) {
  State& s = *state_;
  if (!s.audio) return Fail(error::NoReadableStream{});
  if (planes.size() != s.queues.size())
    return Fail(error::Unwritable{std::string(m::block_channels_1) + std::to_string(planes.size()) +
                                  std::string(m::block_channels_2) + std::to_string(s.queues.size())});
  // A channel the caller could not render arrives shorter (even empty): it is made up with
  // silence to the longest, so the channels stay in step and no frame carries unset samples.
  std::size_t longest = 0;
  for (const auto& p : planes) longest = std::max(longest, p.size());
  for (std::size_t i = 0; i < planes.size(); ++i) {
    s.queues[i].insert(s.queues[i].end(), planes[i].begin(), planes[i].end());
    // With blocks of 8192 and 0 samples, the second channel gets 8192 zeros.
    s.queues[i].resize(s.queues[i].size() + (longest - planes[i].size()), 0.0f);
  }
  // Counts samples per channel, not the total over the channels.
  s.counts.samples += longest;
  return s.flush_audio(false);
}

std::expected<void, MediaError> Writer::write_audio(const std::vector<std::vector<float>>& planes) {
  // The spans view the caller's vectors, which outlive this call, so nothing is copied here.
  std::vector<std::span<const float>> spans(planes.begin(), planes.end());
  return write_audio(std::span<const std::span<const float>>(spans));
}

// Uses up the writer: the state moves into a local and is freed on return, whether finishing
// worked or not. Sound is flushed before the encoders are closed, because an encoder takes no
// frames after its end is signalled, and the trailer comes after the last packet.
std::expected<Counts, MediaError> Writer::finish() && {
  const std::unique_ptr<State> owned = std::move(state_);
  State& s = *owned;
  if (auto r = s.flush_audio(true); !r) return Fail(r.error());
  if (auto r = s.close(s.video); !r) return Fail(r.error());
  if (auto r = s.close(s.audio); !r) return Fail(r.error());
  if (s.text) {
    // Cues that start after the last picture were not released by write_frame, so they are written
    // here.
    while (!s.text->pending.empty()) {
      SubtitleCue cue = std::move(s.text->pending.front());
      s.text->pending.pop_front();
      auto t = s.timed(cue);
      if (!t) return Fail(t.error());
      if (auto w = s.write_text_packet(*t); !w) return Fail(w.error());
    }
  }
  if (const int r = av_write_trailer(s.context); r < 0) return Fail(s.explain(m::step_write_trailer, r));
  return s.counts;
}

// Samples per channel still waiting for a full encoder frame. Like muxer_options(), it reads
// state_ and must not be called once finish() or a move has taken it.
std::size_t Writer::queued_samples() const { return state_->queues.empty() ? 0 : state_->queues[0].size(); }

const std::vector<std::pair<std::string, std::string>>& Writer::muxer_options() const { return state_->options; }

}  // namespace te_media::write
