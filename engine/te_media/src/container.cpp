/*
 * Opens a media stream as an FFmpeg input and describes its streams in the engine's own types.
 * Container::open checks the library versions, wraps the stream in an avio::Io, opens the format
 * context and runs describe once; read, seek and rewind then work on that context. The context
 * reads through the Io, so it is always closed before the Io is released. The at_start_ flag
 * records whether packets have been taken or a seek tried since the last open, which lets rewind
 * skip needless work. The free functions translate FFmpeg's rotation, colour, channel and
 * time-base values.
 */
#include "te_media/container.hpp"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include "te_media/log.hpp"
#include "te_media/messages.hpp"
#include "te_media/sys.hpp"
#include "te_media/version.hpp"
#include "te_time/numeric.hpp"

namespace te_media::container {

namespace colour = te_image::colour;
namespace channels = te_types::channels;
namespace m = messages;

std::uint16_t rotation_from_angle(double a) {
  if (!std::isfinite(a)) return 0;
  double r = std::fmod(-a, 360.0);
  if (r < 0) r += 360.0;
  const auto d = te_time::numeric::round_half_away<std::int64_t>(r);
  if (d >= 45 && d < 135) return 90;
  if (d >= 135 && d < 225) return 180;
  if (d >= 225 && d < 315) return 270;
  return 0;
}

// Unspecified is returned only when primaries, transfer and matrix are all unstated. If just some
// are, the gaps are filled with the BT.709 choices, so BT.709 primaries with an unstated transfer
// give Bt1886. One value outside the tables makes the whole guess Unrecognised.
ColourGuess guess_colour(int primaries, int transfer, int matrix, int range) {
  ColourGuess unrecognised{ColourGuess::Kind::Unrecognised, {}};
  if (primaries == AVCOL_PRI_UNSPECIFIED && transfer == AVCOL_TRC_UNSPECIFIED &&
      matrix == AVCOL_SPC_UNSPECIFIED)
    return ColourGuess{ColourGuess::Kind::Unspecified, {}};
  colour::ColourSpace space{};
  switch (primaries) {
    case AVCOL_PRI_BT709:
    case AVCOL_PRI_UNSPECIFIED: space.primaries = colour::Primaries::Bt709; break;
    case AVCOL_PRI_BT2020: space.primaries = colour::Primaries::Bt2020; break;
    case AVCOL_PRI_SMPTE431: space.primaries = colour::Primaries::DciP3; break;
    case AVCOL_PRI_SMPTE432: space.primaries = colour::Primaries::DisplayP3; break;
    default: return unrecognised;
  }
  switch (transfer) {
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_UNSPECIFIED:
    case AVCOL_TRC_SMPTE170M: space.transfer = colour::TransferFunction::Bt1886; break;
    case AVCOL_TRC_LINEAR: space.transfer = colour::TransferFunction::Linear; break;
    case AVCOL_TRC_IEC61966_2_1: space.transfer = colour::TransferFunction::Srgb; break;
    case AVCOL_TRC_SMPTE2084: space.transfer = colour::TransferFunction::Pq; break;
    case AVCOL_TRC_ARIB_STD_B67: space.transfer = colour::TransferFunction::Hlg; break;
    default: return unrecognised;
  }
  switch (matrix) {
    case AVCOL_SPC_RGB: space.matrix = colour::MatrixCoefficients::Identity; break;
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_UNSPECIFIED: space.matrix = colour::MatrixCoefficients::Bt709; break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: space.matrix = colour::MatrixCoefficients::Bt601; break;
    case AVCOL_SPC_BT2020_NCL: space.matrix = colour::MatrixCoefficients::Bt2020Ncl; break;
    default: return unrecognised;
  }
  // An unstated range counts as limited.
  space.range = range == AVCOL_RANGE_JPEG ? colour::SignalRange::Full : colour::SignalRange::Limited;
  return ColourGuess{ColourGuess::Kind::Space, space};
}

// Succeeds only if the known positions account for all channels. Mask 0x3 with count 2 gives left
// and right, but a mask with an unlisted speaker yields fewer positions than count and so no
// layout.
std::optional<channels::ChannelLayout> layout_from_mask(std::uint64_t mask, int count) {
  using P = channels::ChannelPosition;
  // Kept in rising bit order, which is how FFmpeg orders the channels of a native layout.
  static constexpr std::pair<std::uint64_t, P> order[] = {
      {AV_CH_FRONT_LEFT, P::FrontLeft},     {AV_CH_FRONT_RIGHT, P::FrontRight},
      {AV_CH_FRONT_CENTER, P::FrontCentre}, {AV_CH_LOW_FREQUENCY, P::Lfe},
      {AV_CH_BACK_LEFT, P::BackLeft},       {AV_CH_BACK_RIGHT, P::BackRight},
      {AV_CH_SIDE_LEFT, P::SideLeft},       {AV_CH_SIDE_RIGHT, P::SideRight}};
  std::vector<P> positions;
  for (const auto& [bit, position] : order)
    if (mask & bit) positions.push_back(position);
  if (positions.empty() || static_cast<int>(positions.size()) != count) return std::nullopt;
  auto layout = channels::ChannelLayout::from_positions(positions);
  if (!layout) return std::nullopt;
  return *layout;
}

// A time base is seconds per tick, so it is inverted: 1/90000 becomes 90000 ticks per second. One
// that cannot be inverted falls back to microseconds.
Rational ticks_per_second(int num, int den) {
  auto r = Rational::make(den, num);
  if (!r) return Rational::constant(1000000, 1);
  return *r;
}

// ---- Packet

std::expected<Packet, error::MediaError> Packet::make() {
  AVPacket* p = av_packet_alloc();
  if (p == nullptr) return std::unexpected(error::OutOfMemory{m::oom_packet});
  return Packet(p);
}

// The source is left null, which av_packet_free accepts, so its destructor does nothing.
Packet::Packet(Packet&& other) noexcept : packet_(std::exchange(other.packet_, nullptr)) {}

Packet& Packet::operator=(Packet&& other) noexcept {
  if (this != &other) {
    av_packet_free(&packet_);
    packet_ = std::exchange(other.packet_, nullptr);
  }
  return *this;
}

Packet::~Packet() { av_packet_free(&packet_); }

// ---- Container

namespace {

// The decoder copies these enum-typed fields from the bitstream unchecked, and a value outside an
// enum's range is undefined once loaded as that enum: the bytes are read as the integer they are.
template <class Enum>
int as_int(const Enum& field) {
  // The copy below fills an int from the enum's bytes, so both must have the same size.
  static_assert(sizeof(Enum) == sizeof(int));
  int value = 0;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

std::optional<std::string> name_of(const char* s) {
  if (s == nullptr) return std::nullopt;
  return error::lossy_utf8(s);
}

StreamKind kind_of(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return StreamKind::Video;
    case AVMEDIA_TYPE_AUDIO: return StreamKind::Audio;
    case AVMEDIA_TYPE_SUBTITLE: return StreamKind::Subtitle;
    case AVMEDIA_TYPE_DATA: return StreamKind::Data;
    case AVMEDIA_TYPE_ATTACHMENT: return StreamKind::Attachment;
    default: return StreamKind::Other;
  }
}

// FFmpeg reports an unknown rate with a zero numerator or denominator, which becomes an empty
// result here.
std::optional<Rational> positive_rate(AVRational r) {
  if (r.num < 1 || r.den < 1) return std::nullopt;
  auto v = Rational::make(r.num, r.den);
  if (!v || v->num() <= 0) return std::nullopt;
  return *v;
}

}  // namespace

Container::Container(Container&& o) noexcept
    : duration_(std::move(o.duration_)),
      start_(std::move(o.start_)),
      streams_(std::move(o.streams_)),
      format_name_(std::move(o.format_name_)),
      context_(std::exchange(o.context_, nullptr)),
      io_(std::move(o.io_)),
      metadata_(std::move(o.metadata_)),
      seekable_(o.seekable_),
      at_start_(o.at_start_) {
  // Moving from an optional leaves it engaged, so it is emptied by hand. The format context's
  // pointer to the AVIOContext stays valid, as only the owner changes.
  o.io_.reset();
}

Container& Container::operator=(Container&& o) noexcept {
  if (this != &o) {
    // Closes the context and I/O held so far; without this, the assignments below would lose the
    // old context pointer.
    release();
    duration_ = std::move(o.duration_);
    start_ = std::move(o.start_);
    streams_ = std::move(o.streams_);
    format_name_ = std::move(o.format_name_);
    context_ = std::exchange(o.context_, nullptr);
    io_ = std::move(o.io_);
    o.io_.reset();
    metadata_ = std::move(o.metadata_);
    seekable_ = o.seekable_;
    at_start_ = o.at_start_;
  }
  return *this;
}

Container::~Container() { release(); }

void Container::release() {
  // The format context goes first: it must not outlive the custom I/O it reads through.
  if (context_ != nullptr) avformat_close_input(&context_);
  io_.reset();
}

AVStream* Container::av_stream(std::uint32_t index) const {
  if (context_ == nullptr || index >= context_->nb_streams) return nullptr;
  return context_->streams[index];
}

// Reads from the stream's current position and leaves it advanced, so the caller must seek back
// before opening the same stream.
bool recognised(stream::MediaStream& stream) {
  // As much as the readers' own probe first looks at; the padding stays zero, as probes expect.
  constexpr std::size_t look = 4096;
  std::vector<std::byte> head(look + AVPROBE_PADDING_SIZE);
  std::size_t filled = 0;
  // A stream may return fewer bytes than asked, so reading goes on until the window is full. An
  // error or the end stops it, and what has arrived is still probed.
  while (filled < look) {
    auto got = stream.read(std::span(head).subspan(filled, look - filled));
    if (!got || *got == 0) break;
    filled += *got;
  }
  if (filled == 0) return false;
  AVProbeData data{};
  data.filename = "";
  data.buf = reinterpret_cast<unsigned char*>(head.data());
  data.buf_size = static_cast<int>(filled);
  // A guess no better than the readers' retry threshold is not a recognised format.
  int score = AVPROBE_SCORE_RETRY;
  // Only a format scoring above the value passed in is returned.
  return av_probe_input_format2(&data, 1, &score) != nullptr;
}

std::expected<Container, error::MediaError> Container::open(
    std::unique_ptr<stream::MediaStream> stream) {
  // Comes before other FFmpeg work, since the code below reads struct fields laid out by the
  // headers it was compiled with.
  if (auto v = version::require_matching_libraries(); !v) return std::unexpected(v.error());
  log::quieten_ffmpeg_once();
  Container c;
  // Must be asked before the stream is moved into the Io.
  c.seekable_ = stream && stream->is_seekable();
  auto io = avio::Io::make(std::move(stream));
  if (!io) return std::unexpected(error::OutOfMemory{m::oom_io_context});
  c.io_ = std::move(io);
  if (auto o = c.open_context(); !o) return std::unexpected(o.error());
  if (auto d = c.describe(); !d) return std::unexpected(d.error());
  if (c.streams_.empty()) return std::unexpected(error::NoReadableStream{});
  return c;
}

std::expected<void, error::MediaError> Container::open_context() {
  AVFormatContext* context = avformat_alloc_context();
  if (context == nullptr) return std::unexpected(error::OutOfMemory{m::oom_format_context});
  context->pb = io_->context();
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Custom I/O only: no protocol may be opened on FFmpeg's own behalf (playlists, references).
  context->protocol_whitelist = av_strdup("");
  // On failure FFmpeg frees the context itself, so there is nothing to release and context_ stays
  // null.
  const int opened = avformat_open_input(&context, nullptr, nullptr, nullptr);
  if (opened < 0) return std::unexpected(explain(m::step_open_container, opened));
  // Stored before the stream search, so that release closes the context if the search fails.
  context_ = context;
  const int found = avformat_find_stream_info(context, nullptr);
  if (found < 0) return std::unexpected(explain(m::step_find_streams, found));
  // Packets read during the search are queued by FFmpeg and come out of the first reads, so the
  // input still counts as being at its start.
  at_start_ = true;
  return {};
}

int Container::read(AVPacket* packet) {
  // Cleared even if the read fails, as bytes may already have been consumed.
  at_start_ = false;
  // A failed reopen leaves no context; reads then fail instead of crashing.
  if (context_ == nullptr) return AVERROR(EIO);
  return av_read_frame(context_, packet);
}

// FFmpeg looks for a point as near ts as it can within min_ts to max_ts, in the time base of the
// given stream.
int Container::seek(int stream, std::int64_t min_ts, std::int64_t ts, std::int64_t max_ts, int flags) {
  at_start_ = false;
  if (context_ == nullptr) return AVERROR(EIO);
  return avformat_seek_file(context_, stream, min_ts, ts, max_ts, flags);
}

int Container::seek_bytes(std::int64_t position) {
  at_start_ = false;
  if (context_ == nullptr) return AVERROR(EIO);
  return av_seek_frame(context_, -1, position, AVSEEK_FLAG_BYTE);
}

// The whole format name must match. An unknown name matches none of them.
bool Container::seeks_by_bytes() const { return format_name_ == "mpegts" || format_name_ == "mpeg" || format_name_ == "ogg"; }

// Reopens the input instead of seeking, so demuxer state starts afresh. AVStream pointers taken
// earlier are invalid afterwards, while the descriptions from describe are kept and not rebuilt.
std::expected<void, error::MediaError> Container::rewind() {
  if (at_start_) return {};
  // The custom I/O flag makes FFmpeg leave the AVIOContext alone, so it can be reused below. If a
  // later step fails, context_ stays null or unusable for normal reading until a rewind succeeds.
  if (context_ != nullptr) avformat_close_input(&context_);
  const std::int64_t to = avio_seek(io_->context(), 0, SEEK_SET);
  if (to < 0) return std::unexpected(explain(m::step_rewind, static_cast<std::int32_t>(to)));
  return open_context();
}

std::expected<void, error::MediaError> Container::describe() {
  format_name_ = context_->iformat ? name_of(context_->iformat->name) : std::nullopt;
  // Container times count in microseconds, so a duration of 2500000 at this rate is 2.5 seconds.
  const Rational micro = Rational::constant(AV_TIME_BASE, 1);
  if (context_->duration != AV_NOPTS_VALUE) duration_ = RationalTime{context_->duration, micro};
  if (context_->start_time != AV_NOPTS_VALUE) start_ = RationalTime{context_->start_time, micro};
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(context_->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    if (entry->key == nullptr || entry->value == nullptr) continue;
    // If two keys are equal after conversion, the later value wins.
    metadata_[error::lossy_utf8(entry->key)] = error::lossy_utf8(entry->value);
  }
  for (unsigned i = 0; i < context_->nb_streams; ++i) {
    const AVStream* s = context_->streams[i];
    const AVCodecParameters* par = s->codecpar;
    StreamInfo info;
    info.kind = kind_of(par->codec_type);
    info.time_base = ticks_per_second(s->time_base.num, s->time_base.den);
    if (s->start_time != AV_NOPTS_VALUE) info.start = RationalTime{s->start_time, info.time_base};
    // This also rejects AV_NOPTS_VALUE, which is negative.
    if (s->duration > 0) info.duration = RationalTime{s->duration, info.time_base};
    // A rate that is not positive matters only if a time was built on it; a stream with neither
    // start nor duration passes.
    if ((info.start || info.duration) && info.time_base.num() <= 0)
      return std::unexpected(error::Time{te_time::time::TimeError::NonPositiveRate});
    info.codec = name_of(avcodec_get_name(par->codec_id));
    info.is_default = (s->disposition & AV_DISPOSITION_DEFAULT) != 0;
    // Zero means the container does not state a frame count.
    if (s->nb_frames > 0) info.frames = static_cast<std::uint64_t>(s->nb_frames);
    info.index = static_cast<std::uint32_t>(s->index);
    if (info.kind == StreamKind::Video) {
      VideoInfo v;
      // Negative dimensions become 0 before the unsigned cast, where they would turn huge. A size
      // that is refused fails the whole open, not just this stream.
      auto size = te_image::size::Size::make(par->width < 0 ? 0u : static_cast<std::uint32_t>(par->width),
                                             par->height < 0 ? 0u : static_cast<std::uint32_t>(par->height));
      if (!size) return std::unexpected(error::NoReadableStream{});
      v.size = *size;
      if (par->format >= 0) v.pixel_layout = name_of(av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)));
      if (par->bits_per_raw_sample >= 1 && par->bits_per_raw_sample <= 255)
        v.bits_per_sample = static_cast<std::uint8_t>(par->bits_per_raw_sample);
      // The container's own aspect ratio wins over the codec's when it is set. An unknown ratio,
      // such as 0/1, leaves the default in place.
      const AVRational sar = s->sample_aspect_ratio.num >= 1 ? s->sample_aspect_ratio : par->sample_aspect_ratio;
      if (auto a = Rational::make(sar.num, sar.den); a && a->num() > 0) v.sample_aspect = *a;
      v.average_rate = positive_rate(s->avg_frame_rate);
      v.real_rate = positive_rate(s->r_frame_rate);
      switch (as_int(par->field_order)) {
        case AV_FIELD_PROGRESSIVE: v.field_order = FieldOrder::Progressive; break;
        case AV_FIELD_TT:
        case AV_FIELD_TB: v.field_order = FieldOrder::TopFieldFirst; break;
        case AV_FIELD_BB:
        case AV_FIELD_BT: v.field_order = FieldOrder::BottomFieldFirst; break;
        default: v.field_order = FieldOrder::Unstated; break;
      }
      const auto matrix = sys::display_matrix(s);
      // A display matrix is nine 32-bit integers, 36 bytes. They are copied out because the byte
      // span need not be aligned for them.
      if (matrix.size() >= 36) {
        std::int32_t values[9];
        std::memcpy(values, matrix.data(), sizeof values);
        v.rotation = rotation_from_angle(av_display_rotation_get(values));
      }
      v.colour = guess_colour(as_int(par->color_primaries), as_int(par->color_trc), as_int(par->color_space),
                              as_int(par->color_range));
      switch (as_int(par->chroma_location)) {
        case AVCHROMA_LOC_LEFT: v.chroma_siting = te_image::format::ChromaSiting::Left; break;
        case AVCHROMA_LOC_CENTER: v.chroma_siting = te_image::format::ChromaSiting::Centre; break;
        case AVCHROMA_LOC_TOPLEFT: v.chroma_siting = te_image::format::ChromaSiting::TopLeft; break;
        default: break;
      }
      info.video = std::move(v);
    }
    // An audio stream without a sample rate stays in the list but gets no audio details.
    if (info.kind == StreamKind::Audio && par->sample_rate >= 1) {
      AudioInfo a;
      a.sample_rate = static_cast<std::uint32_t>(par->sample_rate);
      if (par->format >= 0) a.sample_format = name_of(av_get_sample_fmt_name(static_cast<AVSampleFormat>(par->format)));
      const int count = par->ch_layout.nb_channels;
      // A count that does not fit 16 bits becomes 0, which also rules out a layout below, since no
      // set of positions has size 0.
      a.channels = count >= 0 && count <= 65535 ? static_cast<std::uint16_t>(count) : 0;
      // The mask member of the union is valid only for native order.
      if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        a.channel_layout = layout_from_mask(par->ch_layout.u.mask, a.channels);
      a.priming = par->initial_padding < 0 ? 0 : static_cast<std::uint32_t>(par->initial_padding);
      a.preroll = par->seek_preroll < 0 ? 0 : static_cast<std::uint32_t>(par->seek_preroll);
      info.audio = std::move(a);
    }
    // Entries are added in FFmpeg's stream order without gaps, so a position in streams_ equals
    // the stream index, and best_stream depends on that.
    streams_.push_back(std::move(info));
  }
  return {};
}

std::optional<StreamInfo> Container::best_stream(StreamKind kind) const {
  AVMediaType type;
  switch (kind) {
    case StreamKind::Video: type = AVMEDIA_TYPE_VIDEO; break;
    case StreamKind::Audio: type = AVMEDIA_TYPE_AUDIO; break;
    case StreamKind::Subtitle: type = AVMEDIA_TYPE_SUBTITLE; break;
    default: return std::nullopt;
  }
  if (context_ == nullptr) return std::nullopt;
  // No stream is preferred or related, so the choice is FFmpeg's own. A negative result means
  // there is no stream of this kind.
  const int best = av_find_best_stream(context_, type, -1, -1, nullptr, 0);
  if (best < 0 || static_cast<std::size_t>(best) >= streams_.size()) return std::nullopt;
  return streams_[static_cast<std::size_t>(best)];
}

}  // namespace te_media::container
