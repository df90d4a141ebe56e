#include "te_media/reader.hpp"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

#include "te_media/messages.hpp"

namespace te_media::reader {

namespace m = messages;
using te_time::rational::Rational;
using te_time::time::Rounding;
using te_time::time::TimeError;

namespace {

constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();

int seekable_stream_number(std::uint32_t stream) {
  return stream > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ? -1 : static_cast<int>(stream);
}

// Where the packets read next lie in the index, so that they can carry the timestamps the index
// read from the start: after a byte seek some demuxers (Ogg) know no timestamps until much later.
struct Relabel {
  const index::StreamIndex* index = nullptr;
  std::optional<std::size_t> next;
};

// Whether a still picture holds its whole picture: a JPEG's end marker after its first scan (inside
// the coded data a marker byte is always escaped), a PNG's closing chunk. A file cut short is
// refused before the decoder makes up the rest from nothing.
bool whole_still(AVCodecID codec, const AVPacket* p) {
  const std::string_view data(reinterpret_cast<const char*>(p->data), p->size < 0 ? 0 : static_cast<std::size_t>(p->size));
  if (codec == AV_CODEC_ID_MJPEG) {
    const auto scan = data.find("\xff\xda");
    return scan != std::string_view::npos && data.find("\xff\xd9", scan + 2) != std::string_view::npos;
  }
  if (codec == AV_CODEC_ID_PNG) return data.find("IEND") != std::string_view::npos;
  return true;
}

// Reads packets of one stream into the decoder; at end of file sends the flush and sets drained.
// Packets shown before `unseen_before` (a presentation timestamp) are on the way to a later picture:
// the decoder may leave out those that no other picture refers to, which changes no picture it
// does decode and saves the run-in of a seek much of its work.
std::expected<void, error::MediaError> feed(container::Container& c, decode::Decoder& d, AVPacket* p,
                                            std::uint32_t stream, bool& drained, Relabel* relabel = nullptr,
                                            std::int64_t unseen_before = i64_min, bool still = false) {
  for (;;) {
    av_packet_unref(p);
    const int r = c.read(p);
    if (r == AVERROR_EOF) {
      const int s = avcodec_send_packet(d.context(), nullptr);
      if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_EOF)
        return std::unexpected(error::Ffmpeg{m::step_send_packet, s, error::strerror(s)});
      drained = true;
      return {};
    }
    if (r < 0) return std::unexpected(c.explain(m::step_read_packet, r));
    if (p->stream_index < 0 || static_cast<std::uint32_t>(p->stream_index) != stream) continue;
    if (relabel && relabel->next) {
      const auto& entries = relabel->index->entries;
      const std::size_t j = *relabel->next;
      if (j < entries.size() && entries[j].size == p->size) {
        p->pts = p->dts = entries[j].timestamp;
        relabel->next = j + 1;
      } else {
        relabel->next.reset();  // not the packet expected: keep the demuxer's own timestamps
      }
    }
    // Per packet: the decoder (and each of its frame threads) reads the setting as the packet goes in.
    // A packet without a stamp (the second field of a picture) keeps the choice of the one before.
    if (p->pts != AV_NOPTS_VALUE) d.context()->skip_frame = p->pts < unseen_before ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    if (still && !whole_still(d.context()->codec_id, p)) {
      av_packet_unref(p);
      return std::unexpected(error::Ffmpeg{m::step_send_packet, AVERROR_INVALIDDATA, std::string(m::still_cut_short)});
    }
    const int s = avcodec_send_packet(d.context(), p);
    av_packet_unref(p);
    // A packet of damaged data (a NAL unit cut by the end of a file) is left out, as players do:
    // the decoder goes on from the next one, and a picture it never gives is missing, not fatal.
    if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_EOF && s != AVERROR_INVALIDDATA)
      return std::unexpected(error::Ffmpeg{m::step_send_packet, s, error::strerror(s)});
    return {};
  }
}

// Puts the container where reading gives the packet of index entry k (or one before it) next:
// the true start for the first keyframe, the entry's byte position where timestamps are not
// exact, else a backward timestamp seek.
std::expected<bool, error::MediaError> go_to_entry(container::Container& c, const index::StreamIndex& si,
                                                   std::size_t k, std::uint32_t stream) {
  if (!c.seekable()) return std::unexpected(error::NeedsSeeking{m::seeking_keyframe});
  if (k == 0 || (!si.keyframes.empty() && k <= si.keyframes.front())) {
    if (auto r = c.rewind(); !r) return std::unexpected(r.error());
    return true;
  }
  const auto& e = si.entries[k];
  if (c.seeks_by_bytes() && e.byte_position && *e.byte_position <= static_cast<std::uint64_t>(i64_max)) {
    const int r = c.seek_bytes(static_cast<std::int64_t>(*e.byte_position));
    if (r < 0) return std::unexpected(c.explain(m::step_seek_keyframe, r));
    return false;
  }
  const int r = c.seek(seekable_stream_number(stream), i64_min, e.timestamp, e.timestamp, AVSEEK_FLAG_BACKWARD);
  if (r < 0) return std::unexpected(c.explain(m::step_seek_keyframe, r));
  return false;
}

// When the first audible sample of a stream is presented: Matroska states a codec's priming (Opus's
// pre-skip) as a delay that the stream's start still counts, where other containers start the
// stream after what the decoder drops.
std::optional<RationalTime> audible_start(const container::Container& c, const container::StreamInfo& s) {
  if (!s.start || s.start->rate.num() <= 0) return std::nullopt;
  if (!s.audio || s.audio->priming == 0 || c.format_name() != std::optional<std::string>("matroska,webm"))
    return s.start;
  const RationalTime priming{static_cast<std::int64_t>(s.audio->priming),
                             Rational::constant(static_cast<std::int64_t>(s.audio->sample_rate), 1)};
  // Rounded to the stream's ticks as the decoder stamps its first frame.
  auto ticks = priming.rescaled_to_rounded(s.start->rate, Rounding::Nearest);
  std::int64_t at = 0;
  if (!ticks || __builtin_add_overflow(s.start->ticks, ticks->ticks, &at)) return s.start;
  return RationalTime{at, s.start->rate};
}

// The source's time zero: the first picture's start, moved back by whole picture periods while it
// stays at or after the first audible sample. Clip frame n is then the file's picture n, the
// offset between sound and picture is the file's own, and at most a part of a picture period of
// sound that leads the first picture lies before the zero. Without pictures (or a picture rate) it is
// the first audible sample; without any stated start, the stream's first packet.
std::int64_t time_origin(const container::Container& c, const container::StreamInfo& own,
                         const index::StreamIndex& si) {
  const auto video = c.best_stream(container::StreamKind::Video);
  const auto audio = c.best_stream(container::StreamKind::Audio);
  std::optional<RationalTime> picture;
  if (video && video->start && video->start->rate.num() > 0) picture = video->start;
  const std::optional<RationalTime> sound = audio ? audible_start(c, *audio) : std::nullopt;
  std::optional<RationalTime> zero = picture ? picture : sound;
  if (picture && sound && *sound < *picture) {
    zero = sound;
    const auto period = video->video ? video->video->average_rate : std::nullopt;
    if (period && period->num() > 0) {
      if (auto gap = picture->checked_sub(*sound))
        if (auto whole = gap->rescaled_to_rounded(*period, Rounding::Floor))
          if (auto moved = picture->checked_sub(*whole)) zero = *moved;
    }
  }
  if (!zero) return si.first_timestamp;
  if (zero->rate == own.time_base) return zero->ticks;
  auto local = zero->rescaled_to_rounded(own.time_base, Rounding::Nearest);
  return local ? local->ticks : si.first_timestamp;
}

std::string sample_format_name(int format) {
  const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
  if (name == nullptr) return "#" + std::to_string(format);
  return error::lossy_utf8(name);
}

}  // namespace

AudioReader::AudioReader(container::Container c, container::StreamInfo info, index::MediaIndex index,
                         decode::Decoder decoder, container::Packet packet)
    : container_(std::move(c)),
      info_(std::move(info)),
      index_(std::move(index)),
      decoder_(std::move(decoder)),
      packet_(std::move(packet)),
      stream_(info_.index),
      sample_rate_(info_.audio ? info_.audio->sample_rate : 1),
      origin_(time_origin(container_, info_, stream_index())),
      fixed_frames_(stream_index().rate.kind == index::RateEstimate::Kind::Constant) {}

std::expected<AudioReader, error::MediaError> AudioReader::over(std::unique_ptr<stream::MediaStream> stream,
                                                                std::optional<index::MediaIndex> given) {
  auto c = container::Container::open(std::move(stream));
  if (!c) return std::unexpected(c.error());
  auto best = c->best_stream(container::StreamKind::Audio);
  if (!best || !best->audio) return std::unexpected(error::NoReadableStream{});
  index::MediaIndex idx;
  if (given) {
    const auto* s = given->stream(best->index);
    if (s == nullptr) return std::unexpected(error::PartMismatch{0, m::index_other_stream});
    if (!(s->time_base == best->time_base)) return std::unexpected(error::PartMismatch{0, m::index_other_time_base});
    if (s->entries.empty()) return std::unexpected(error::PartMismatch{0, m::index_empty});
    idx = std::move(*given);
  } else {
    const std::uint32_t wanted[] = {best->index};
    auto built = index::MediaIndex::build_for(*c, wanted);
    if (!built) return std::unexpected(built.error());
    idx = std::move(*built);
  }
  auto decoder = decode::Decoder::open(c->av_stream(best->index), best->time_base);
  if (!decoder) return std::unexpected(decoder.error());
  auto packet = container::Packet::make();
  if (!packet) return std::unexpected(packet.error());
  auto info = *best;
  return AudioReader(std::move(*c), std::move(info), std::move(idx), std::move(*decoder), std::move(*packet));
}

std::expected<std::optional<AudioBlock>, error::MediaError> AudioReader::next_block() {
  AVFrame* f = decoder_.frame();
  for (;;) {
    const int r = avcodec_receive_frame(decoder_.context(), f);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
      if (at_end_) return std::optional<AudioBlock>{};
      bool drained = false;
      Relabel relabel{&stream_index(), relabel_next_};
      auto fed = feed(container_, decoder_, packet_.get(), stream_, drained, &relabel);
      relabel_next_ = relabel.next;
      if (!fed)
        return std::unexpected(fed.error());
      if (drained) at_end_ = true;
      continue;
    }
    if (r < 0) return std::unexpected(error::Ffmpeg{m::step_receive_frame, r, error::strerror(r)});
    std::int64_t s = f->best_effort_timestamp;
    if (s == AV_NOPTS_VALUE) s = f->pts;
    const std::size_t samples = f->nb_samples < 0 ? 0 : static_cast<std::size_t>(f->nb_samples);
    const std::size_t channels = f->ch_layout.nb_channels < 0 ? 0 : static_cast<std::size_t>(f->ch_layout.nb_channels);
    const auto layout = decode::sample_layout(f->format);
    if (layout.reader == nullptr) {
      const std::string name = sample_format_name(f->format);
      av_frame_unref(f);
      return std::unexpected(error::UnsupportedSampleFormat{name});
    }
    AudioBlock block;
    block.channels.assign(channels, std::vector<float>(samples, 0.0f));
    // Every plane the layout needs must exist and hold all its samples before one is read.
    const std::size_t planes_needed = layout.planar ? channels : (channels > 0 ? 1 : 0);
    const std::size_t per_plane = static_cast<std::size_t>(av_get_bytes_per_sample(static_cast<AVSampleFormat>(f->format))) *
                                  samples * (layout.planar ? 1 : channels);
    for (std::size_t plane = 0; plane < planes_needed; ++plane) {
      if (f->extended_data == nullptr || f->extended_data[plane] == nullptr) {
        av_frame_unref(f);
        return std::unexpected(error::UnsupportedSampleFormat{std::string(m::missing_sample_plane) + std::to_string(plane)});
      }
    }
    if (planes_needed > 0 && (f->linesize[0] < 0 || static_cast<std::size_t>(f->linesize[0]) < per_plane)) {
      const std::string name = sample_format_name(f->format);
      av_frame_unref(f);
      return std::unexpected(error::UnsupportedSampleFormat{name});
    }
    if (layout.planar) {
      for (std::size_t c = 0; c < channels; ++c) {
        const void* plane = f->extended_data[c];
        auto& out = block.channels[c];
        for (std::size_t i = 0; i < samples; ++i) out[i] = layout.reader(plane, i);
      }
    } else if (channels > 0) {
      const void* plane = f->extended_data[0];
      for (std::size_t i = 0; i < samples; ++i)
        for (std::size_t c = 0; c < channels; ++c) block.channels[c][i] = layout.reader(plane, i * channels + c);
    }
    av_frame_unref(f);
    bool dropped = false;
    auto placed = place(std::move(block), s, dropped);
    if (!placed) return std::unexpected(placed.error());
    if (dropped) continue;
    return placed;
  }
}

std::expected<std::optional<std::int64_t>, error::MediaError> AudioReader::approximate(std::int64_t ts) const {
  if (ts == AV_NOPTS_VALUE) return std::optional<std::int64_t>{};
  std::int64_t v = 0;
  if (__builtin_sub_overflow(ts, origin_, &v)) return std::unexpected(error::Time{TimeError::Overflow});
  auto at = RationalTime{v, info_.time_base}.rescaled_to_rounded(Rational::constant(sample_rate_, 1), Rounding::Nearest);
  if (!at) return std::unexpected(error::Time{at.error()});
  return std::optional<std::int64_t>{at->ticks};
}

bool AudioReader::coarse() const {
  // Fewer ticks per second than samples: a timestamp names a sample only to within a tick.
  const Rational tb = info_.time_base;
  return tb.num() < static_cast<std::int64_t>(sample_rate_) * tb.den();
}

std::int64_t AudioReader::slack() const {
  const Rational tb = info_.time_base;
  if (!coarse() || tb.num() <= 0) return 2;
  const std::int64_t per_tick = (static_cast<std::int64_t>(sample_rate_) * tb.den() + tb.num() - 1) / tb.num();
  return 2 * per_tick + 1;
}

std::int64_t AudioReader::snap(std::int64_t approx, std::int64_t samples) const {
  // A coarse timestamp is put on the sample grid of continuous decoding: packets of one size
  // follow the first decoded frame end to end.
  if (!coarse() || !first_position_ || samples <= 0 || !fixed_frames_) return approx;
  std::int64_t base = 0, off = 0;
  if (__builtin_add_overflow(*first_position_, first_count_, &base) || __builtin_sub_overflow(approx, base, &off))
    return approx;
  // The nearest whole number of packets, halves away from the first frame.
  std::int64_t m = off / samples;
  const std::int64_t r = off % samples;
  if (r >= samples - r) ++m;
  if (-r >= samples + r) --m;
  std::int64_t snapped = 0;
  if (__builtin_add_overflow(base, m * samples, &snapped)) return approx;
  return snapped;
}

std::expected<std::optional<AudioBlock>, error::MediaError> AudioReader::place(AudioBlock block, std::int64_t ts,
                                                                               bool& dropped) {
  if (info_.time_base.num() <= 0) return std::unexpected(error::Time{TimeError::NonPositiveRate});
  const auto n = static_cast<std::int64_t>(block.samples());
  auto approx = approximate(ts);
  if (!approx) return std::unexpected(approx.error());
  // Hostile timestamps may lie near the ends of the 64-bit range: every sum is checked.
  std::int64_t gap = 0;
  const bool near_next = next_ && (!*approx || (!__builtin_sub_overflow(**approx, *next_, &gap) &&
                                                gap >= -slack() && gap <= slack()));
  std::int64_t position = 0;
  if (near_next) {
    position = *next_;
  } else if (from_start_) {
    position = approx->value_or(0);
  } else if (*approx) {
    position = snap(**approx, n);
  } else {
    // Without a timestamp and nothing decoded before it, a frame of the run-in has no place.
    dropped = true;
    return std::optional<AudioBlock>{};
  }
  if (from_start_) {
    first_position_ = position;
    first_count_ = n;
    from_start_ = false;
  }
  std::int64_t end = 0;
  if (__builtin_add_overflow(position, n, &end)) return std::unexpected(error::Time{TimeError::Overflow});
  next_ = end;
  if (pending_target_ && *pending_target_ > position) {
    if (*pending_target_ >= end) {
      dropped = true;
      return std::optional<AudioBlock>{};
    }
    const std::int64_t skip = *pending_target_ - position;
    for (auto& ch : block.channels) ch.erase(ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(skip));
    position = *pending_target_;
  }
  pending_target_.reset();
  block.time = RationalTime{position, Rational::constant(sample_rate_, 1)};
  return block;
}

// The stream's seek pre-roll makes the sound converge audibly (Opus asks 80 ms); for the samples
// to come out bit for bit as in a continuous decode, the decoder's energy prediction and filters
// need several times that.
constexpr std::int64_t preroll_factor = 10;

std::size_t AudioReader::run_in_entry(std::int64_t target_ticks) const {
  const auto& si = stream_index();
  const auto& a = info_.audio;
  // The codec's own seek pre-roll (Opus: 80 ms), then whole packets before the one that holds it:
  // two for the overlap of transform codecs and the decoder's delay, one more for frames whose
  // timestamp is only known after them (Ogg pages).
  std::int64_t from = target_ticks;
  if (a && a->preroll > 0) {
    const RationalTime preroll{static_cast<std::int64_t>(a->preroll) * preroll_factor,
                               Rational::constant(sample_rate_, 1)};
    auto ticks = preroll.rescaled_to_rounded(info_.time_base, Rounding::Ceil);
    if (!ticks || __builtin_sub_overflow(target_ticks, ticks->ticks, &from)) from = target_ticks;
  }
  std::size_t p = index::count_at_or_before(si, from);
  std::size_t k = p > 0 ? p - 1 : 0;
  k = k > 3 ? k - 3 : 0;
  // MPEG audio frames take part of their data from up to 511 bytes of the frames before them
  // (the bit reservoir): go back until that many bytes and two frames more were read.
  if (info_.codec == "mp3" || info_.codec == "mp2" || info_.codec == "mp1") {
    std::int64_t bytes = 0;
    while (k > 0 && bytes < 1024) bytes += si.entries[--k].size;
    k = k > 2 ? k - 2 : 0;
  }
  return k;
}

std::expected<void, error::MediaError> AudioReader::seek_to(RationalTime time) {
  const auto& si = stream_index();
  auto wanted = time.rescaled_to_rounded(Rational::constant(sample_rate_, 1), Rounding::Floor);
  if (!wanted) return std::unexpected(error::Time{TimeError::Overflow});
  auto local = RationalTime{wanted->ticks, Rational::constant(sample_rate_, 1)}.rescaled_to_rounded(info_.time_base,
                                                                                                     Rounding::Floor);
  if (!local) return std::unexpected(error::Time{TimeError::Overflow});
  std::int64_t target = 0;
  if (__builtin_add_overflow(local->ticks, origin_, &target)) return std::unexpected(error::Time{TimeError::Overflow});
  if (si.entries.empty()) return std::unexpected(error::NoReadableStream{});
  if (!container_.seekable()) return std::unexpected(error::NeedsSeeking{m::seeking_keyframe});
  if (coarse() && !first_position_) {
    // The sample grid of a coarse time base is learnt from the file's first frame.
    if (auto s = restart(0); !s) return s;
    for (;;) {
      auto b = next_block();
      if (!b) return std::unexpected(b.error());
      if (!*b || first_position_) break;
    }
  }
  if (auto s = restart(run_in_entry(target)); !s) return s;
  pending_target_ = wanted->ticks;
  return {};
}

std::expected<void, error::MediaError> AudioReader::restart(std::size_t k) {
  auto g = go_to_entry(container_, stream_index(), k, stream_);
  if (!g) return std::unexpected(g.error());
  if (*g) {
    // From the true start the decoder is opened afresh, so it skips its start padding again
    // exactly as in one continuous decode.
    auto d = decode::Decoder::open(container_.av_stream(stream_), info_.time_base);
    if (!d) return std::unexpected(d.error());
    decoder_ = std::move(*d);
  } else {
    avcodec_flush_buffers(decoder_.context());
  }
  from_start_ = *g;
  relabel_next_.reset();
  const auto& si = stream_index();
  if (!*g && container_.seeks_by_bytes() && si.entries[k].byte_position) {
    // Audio packets lie in the file in timestamp order: the first read is the first one at that position.
    std::size_t j = k;
    while (j > 0 && si.entries[j - 1].byte_position == si.entries[k].byte_position) --j;
    relabel_next_ = j;
  }
  next_.reset();
  at_end_ = false;
  pending_target_.reset();
  return {};
}

}  // namespace te_media::reader

// ---- Video reader

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "te_image/colour.hpp"
#include "te_image/deinterlace.hpp"
#include "te_image/layout.hpp"
#include "te_image/unpack.hpp"
#include "te_media/sys.hpp"

namespace te_media::reader {

namespace {

using te_image::format::PixelFormat;
using te_time::rational::Rational;
using te_time::time::TimeError;

constexpr std::uint64_t detection_pool_bytes = 64ull * 1024 * 1024;

std::optional<PixelFormat> engine_format(int f) {
  switch (f) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P: return PixelFormat::Yuv420P;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P: return PixelFormat::Yuv422P;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P: return PixelFormat::Yuv444P;
    case AV_PIX_FMT_GRAY8: return PixelFormat::Grey8;
    case AV_PIX_FMT_NV12: return PixelFormat::Nv12;
    case AV_PIX_FMT_P010LE: return PixelFormat::P010;
    // Stills (PNG and the like): straight RGBA premultiplied, RGB made opaque, on the copy.
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_RGB24: return PixelFormat::Rgba8;
    default: return std::nullopt;
  }
}

// One row of a packed RGB or straight RGBA picture as premultiplied RGBA8.
void copy_rgb_row(int from, const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width) {
  if (from == AV_PIX_FMT_RGB24) {
    for (std::uint32_t x = 0; x < width; ++x, src += 3, dst += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = 255;
    }
    return;
  }
  for (std::uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
    const unsigned a = src[3];
    for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>((src[c] * a + 127) / 255);
    dst[3] = static_cast<std::uint8_t>(a);
  }
}

std::string pixel_format_name(int f) {
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(f));
  return name ? error::lossy_utf8(name) : "#" + std::to_string(f);
}


// The rows of a plane, as the decoder left them.
struct Plane {
  const std::uint8_t* data = nullptr;
  int linesize = 0;
  bool wide = false;  // 16-bit samples
  float sample(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * linesize;
    if (!wide) return row[x];
    std::uint16_t v;
    std::memcpy(&v, row + 2 * std::size_t{x}, 2);
    return v;
  }
};

// Where each luma column (or row) falls on the chroma grid: the two nearest chroma samples and the
// weight of the second, as the engine's own unpack places subsampled chroma.
struct Taps {
  std::vector<std::uint32_t> first, second;
  std::vector<float> weight;
  Taps(std::uint32_t luma, std::uint32_t chroma, bool halved, float offset) : first(luma), second(luma), weight(luma) {
    for (std::uint32_t i = 0; i < luma; ++i) {
      const float m = halved ? (static_cast<float>(i) - offset) / 2.0f : static_cast<float>(i);
      const float fl = std::floor(m);
      const auto j = static_cast<std::int64_t>(fl);
      const auto last = static_cast<std::int64_t>(chroma) - 1;
      first[i] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(j, 0, last));
      second[i] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(j + 1, 0, last));
      weight[i] = m - fl;
    }
  }
};

// A planar YCbCr picture the engine's frames cannot hold as it is: 4:2:0 or 4:2:2 of an odd size, or
// more than 8 bits in a layout other than 4:2:0. Its planes, depth and subsampling.
struct Planar {
  std::uint32_t bits = 8;
  bool halved_x = false, halved_y = false;
  bool full_range = false;  // the JPEG formats say so by their name alone
};

std::optional<Planar> planar_layout(int f) {
  switch (f) {
    case AV_PIX_FMT_YUV420P: return Planar{8, true, true, false};
    case AV_PIX_FMT_YUVJ420P: return Planar{8, true, true, true};
    case AV_PIX_FMT_YUV422P: return Planar{8, true, false, false};
    case AV_PIX_FMT_YUVJ422P: return Planar{8, true, false, true};
    case AV_PIX_FMT_YUV420P10LE: return Planar{10, true, true, false};
    case AV_PIX_FMT_YUV422P10LE: return Planar{10, true, false, false};
    case AV_PIX_FMT_YUV444P10LE: return Planar{10, false, false, false};
    default: return std::nullopt;
  }
}

std::string size_text(const AVFrame* f) { return std::to_string(f->width) + "x" + std::to_string(f->height); }

// Every plane of the decoder's picture holds its rows at their full length.
bool planes_present(const AVFrame* f, const Planar& p) {
  const std::uint64_t bytes = p.bits > 8 ? 2 : 1;
  const auto w = static_cast<std::uint64_t>(f->width), h = static_cast<std::uint64_t>(f->height);
  for (int plane = 0; plane < 3; ++plane) {
    const std::uint64_t width = plane > 0 && p.halved_x ? (w + 1) / 2 : w;
    if (f->data[plane] == nullptr || f->linesize[plane] <= 0 || static_cast<std::uint64_t>(f->linesize[plane]) < width * bytes)
      return false;
  }
  return h > 0 && w > 0;
}

// 4:2:0 of 10 bits at an even size as P010: the same codes in the high bits, Cb and Cr side by side.
std::expected<te_image::frame::FrameBuf, error::MediaError> as_p010(const AVFrame* f, te_image::size::Size size,
                                                                   const te_image::pool::FramePool& pool) {
  auto buf = pool.acquire(PixelFormat::P010, size);
  if (!buf) return std::unexpected(error::Image{buf.error()});
  const auto& layout = buf->layout();
  const Plane y{f->data[0], f->linesize[0], true}, cb{f->data[1], f->linesize[1], true}, cr{f->data[2], f->linesize[2], true};
  auto put = [](std::uint8_t* at, float code) {
    const auto v = static_cast<std::uint16_t>((static_cast<unsigned>(code) & 0x3ffu) << 6);
    std::memcpy(at, &v, 2);
  };
  std::uint8_t* base = buf->data();
  const auto& luma = layout.planes[0];
  for (std::uint32_t row = 0; row < luma.height; ++row) {
    std::uint8_t* out = base + luma.offset + row * luma.stride;
    for (std::uint32_t x = 0; x < luma.width; ++x) put(out + 2 * std::size_t{x}, y.sample(x, row));
  }
  const auto& chroma = layout.planes[1];
  for (std::uint32_t row = 0; row < chroma.height; ++row) {
    std::uint8_t* out = base + chroma.offset + row * chroma.stride;
    for (std::uint32_t x = 0; x < chroma.width; ++x) {
      put(out + 4 * std::size_t{x}, cb.sample(x, row));
      put(out + 4 * std::size_t{x} + 2, cr.sample(x, row));
    }
  }
  return buf;
}

// A planar picture the frames cannot hold as it is, at its own size with every row and column:
// 8 bits as 4:4:4 with the chroma interpolated at its stated siting, so that the source's matrix
// and range still apply downstream; more bits as RGBA16 through the source's matrix and range,
// which keeps their depth.
std::expected<te_image::frame::FrameBuf, error::MediaError> widened(const AVFrame* f, const Planar& p,
                                                                   const container::VideoInfo& video,
                                                                   te_image::size::Size size,
                                                                   const te_image::pool::FramePool& pool) {
  const bool deep = p.bits > 8;
  auto buf = pool.acquire(deep ? PixelFormat::Rgba16 : PixelFormat::Yuv444P, size);
  if (!buf) return std::unexpected(error::Image{buf.error()});
  const auto siting = video.chroma_siting.value_or(te_image::format::ChromaSiting::Left);
  const std::uint32_t cw = p.halved_x ? (size.width + 1) / 2 : size.width;
  const std::uint32_t ch = p.halved_y ? (size.height + 1) / 2 : size.height;
  const Taps across(size.width, cw, p.halved_x, siting == te_image::format::ChromaSiting::Centre ? 0.5f : 0.0f);
  const Taps down(size.height, ch, p.halved_y, siting != te_image::format::ChromaSiting::TopLeft ? 0.5f : 0.0f);
  const Plane luma{f->data[0], f->linesize[0], deep}, cb{f->data[1], f->linesize[1], deep},
      cr{f->data[2], f->linesize[2], deep};
  auto at = [&](const Plane& c, std::uint32_t x, std::uint32_t y) {
    const float w = down.weight[y], v = across.weight[x];
    const std::uint32_t x0 = across.first[x], x1 = across.second[x], y0 = down.first[y], y1 = down.second[y];
    const float top = c.sample(x0, y0) + v * (c.sample(x1, y0) - c.sample(x0, y0));
    const float bottom = c.sample(x0, y1) + v * (c.sample(x1, y1) - c.sample(x0, y1));
    return top + w * (bottom - top);
  };
  const auto& layout = buf->layout();
  std::uint8_t* base = buf->data();
  if (!deep) {
    for (std::uint32_t y = 0; y < size.height; ++y) {
      std::uint8_t* out[3];
      for (std::uint32_t k = 0; k < 3; ++k) out[k] = base + layout.planes[k].offset + y * layout.planes[k].stride;
      for (std::uint32_t x = 0; x < size.width; ++x) {
        out[0][x] = static_cast<std::uint8_t>(luma.sample(x, y));
        out[1][x] = static_cast<std::uint8_t>(std::lround(at(cb, x, y)));
        out[2][x] = static_cast<std::uint8_t>(std::lround(at(cr, x, y)));
      }
    }
    return buf;
  }
  te_image::colour::ColourSpace space{};
  if (video.colour.kind == container::ColourGuess::Kind::Space) space = video.colour.space;
  if (p.full_range) space.range = te_image::colour::SignalRange::Full;
  const auto rc = te_image::unpack::range_constants(space.range, p.bits);
  const bool identity = space.matrix == te_image::colour::MatrixCoefficients::Identity;
  const auto weights = te_image::colour::luma_weights(identity ? te_image::colour::MatrixCoefficients::Bt709 : space.matrix);
  const auto kr = static_cast<float>(weights.kr), kb = static_cast<float>(weights.kb), kg = 1.0f - kr - kb;
  auto code = [](float v) { return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); };
  for (std::uint32_t y = 0; y < size.height; ++y) {
    std::uint8_t* out = base + layout.planes[0].offset + y * layout.planes[0].stride;
    for (std::uint32_t x = 0; x < size.width; ++x) {
      const float yy = (luma.sample(x, y) - rc.luma_offset) / rc.luma_span;
      const float pb = (at(cb, x, y) - rc.chroma_centre) / rc.chroma_span;
      const float pr = (at(cr, x, y) - rc.chroma_centre) / rc.chroma_span;
      float r = 0, g = 0, b = 0;
      if (identity) {
        // GBR coded as YCbCr: the luma plane is green.
        g = luma.sample(x, y) / rc.largest_code;
        b = at(cb, x, y) / rc.largest_code;
        r = at(cr, x, y) / rc.largest_code;
      } else {
        r = yy + 2.0f * (1.0f - kr) * pr;
        b = yy + 2.0f * (1.0f - kb) * pb;
        g = (yy - kr * r - kb * b) / kg;
      }
      const std::uint16_t rgba[4] = {code(r), code(g), code(b), 65535};
      std::memcpy(out + 8 * std::size_t{x}, rgba, 8);
    }
  }
  return buf;
}

// The decoder's picture in a layout the engine's frames hold.
std::expected<te_image::frame::FrameBuf, error::MediaError> picture_of(const AVFrame* f,
                                                                      const container::VideoInfo& video,
                                                                      const te_image::pool::FramePool& pool) {
  auto size = te_image::size::Size::make(f->width < 0 ? 0u : static_cast<std::uint32_t>(f->width),
                                         f->height < 0 ? 0u : static_cast<std::uint32_t>(f->height));
  if (!size) return std::unexpected(error::Image{size.error()});
  const auto format = engine_format(f->format);
  const bool holds = format && te_image::layout::FrameLayout::make(*format, *size).has_value();
  if (!holds) {
    const auto planar = planar_layout(f->format);
    if (!planar) return std::unexpected(error::UnsupportedPixelLayout{pixel_format_name(f->format) + " " + size_text(f)});
    if (!planes_present(f, *planar))
      return std::unexpected(error::UnsupportedPixelLayout{pixel_format_name(f->format) + " " + size_text(f) +
                                                           std::string(messages::missing_picture_plane)});
    const bool even = size->width % 2 == 0 && size->height % 2 == 0;
    if (planar->bits > 8 && planar->halved_y && even) return as_p010(f, *size, pool);
    return widened(f, *planar, video, *size, pool);
  }
  auto buf = pool.acquire(*format, *size);
  if (!buf) return std::unexpected(error::Image{buf.error()});
  const auto& layout = buf->layout();
  const bool packed = f->format == AV_PIX_FMT_RGBA || f->format == AV_PIX_FMT_RGB24;
  if (packed) {
    const auto& pl = layout.planes[0];
    const std::uint64_t line = static_cast<std::uint64_t>(size->width) * (f->format == AV_PIX_FMT_RGB24 ? 3 : 4);
    if (f->data[0] == nullptr || f->linesize[0] <= 0 || static_cast<std::uint64_t>(f->linesize[0]) < line)
      return std::unexpected(error::UnsupportedPixelLayout{pixel_format_name(f->format)});
    for (std::uint32_t row = 0; row < pl.height; ++row)
      copy_rgb_row(f->format, f->data[0] + static_cast<std::ptrdiff_t>(row) * f->linesize[0],
                   buf->data() + pl.offset + row * pl.stride, size->width);
  }
  for (std::uint32_t plane = 0; !packed && plane < layout.plane_count; ++plane) {
    const auto& pl = layout.planes[plane];
    // A decoder line shorter than the row would make the copy read past its plane.
    if (f->data[plane] == nullptr || f->linesize[plane] <= 0 ||
        static_cast<std::uint64_t>(f->linesize[plane]) < pl.row_length())
      return std::unexpected(error::UnsupportedPixelLayout{std::string(te_image::format::case_name(*format)) +
                                                           std::string(messages::missing_picture_plane) +
                                                           std::to_string(plane)});
  }
  std::uint8_t* dst = buf->data();
  for (std::uint32_t plane = 0; !packed && plane < layout.plane_count; ++plane) {
    const auto& pl = layout.planes[plane];
    const std::uint8_t* src = f->data[plane];
    for (std::uint32_t row = 0; row < pl.height; ++row) {
      std::memcpy(dst + pl.offset + row * pl.stride, src, pl.row_length());
      src += f->linesize[plane];
    }
  }
  return buf;
}

}  // namespace

std::uint64_t output_count(const fields::Cadence& c, std::uint64_t e) {
  switch (c.kind) {
    case fields::Cadence::Kind::Progressive: return e;
    case fields::Cadence::Kind::Interlaced: return 2 * e;
    case fields::Cadence::Kind::Pulldown: return e < c.phase ? 0 : 4 * ((e - c.phase) / 5);
  }
  return e;
}

VideoReader::VideoReader(container::Container c, container::StreamInfo info, index::MediaIndex index,
                         decode::Decoder d, container::Packet p, geometry::SourceGeometry g)
    : container_(std::move(c)),
      info_(std::move(info)),
      index_(std::move(index)),
      decoder_(std::move(d)),
      packet_(std::move(p)),
      origin_(time_origin(container_, info_, stream_index())),
      decode_times_(container_.format_name() == std::optional<std::string>("avi")),
      still_(container_.format_name().has_value() && (container_.format_name()->starts_with("image2") ||
                                                       container_.format_name()->ends_with("_pipe"))),
      geometry_(g) {}

std::uint64_t VideoReader::output_count() const { return reader::output_count(cadence_, entry_count()); }

void VideoReader::set_geometry(geometry::SourceGeometry g) {
  geometry_ = g;
  cache_.clear();
}

std::expected<VideoReader, error::MediaError> VideoReader::over(std::unique_ptr<stream::MediaStream> stream,
                                                                std::optional<Indexed> stored) {
  auto c = container::Container::open(std::move(stream));
  if (!c) return std::unexpected(c.error());
  auto best = c->best_stream(container::StreamKind::Video);
  if (!best) return std::unexpected(error::NoReadableStream{});
  auto info = *best;
  index::MediaIndex idx;
  if (stored) {
    idx = stored->index;
  } else {
    const std::uint32_t wanted[] = {info.index};
    auto built = index::MediaIndex::build_for(*c, wanted);
    if (!built) return std::unexpected(built.error());
    idx = std::move(*built);
  }
  // The reader always holds an index of its own stream, even when a stored one lacked it.
  if (idx.stream(info.index) == nullptr) idx.insert(index::finish(info.index, index::Building{{}, info.time_base, info.kind, 0}));
  if (!info.video) return std::unexpected(error::NoReadableStream{});
  const auto g = geometry::SourceGeometry::of(*info.video);
  auto decoder = decode::Decoder::open(c->av_stream(info.index), info.time_base);
  if (!decoder) return std::unexpected(decoder.error());
  auto packet = container::Packet::make();
  if (!packet) return std::unexpected(packet.error());
  const auto order = info.video->field_order;
  VideoReader r(std::move(*c), std::move(info), std::move(idx), std::move(*decoder), std::move(*packet), g);
  if (stored) {
    r.cadence_ = stored->cadence;
    return r;
  }
  te_image::pool::FramePool pool(detection_pool_bytes);
  bool fields = order == container::FieldOrder::TopFieldFirst || order == container::FieldOrder::BottomFieldFirst;
  if (!fields && r.entry_count() > 0) {
    // Streams that state no field order (or progressive, as H.264 in Matroska does) may still
    // code their pictures as fields: the first decoded picture's flags tell.
    // A picture that cannot be read is reported when it is asked for, not at the open.
    fields = r.source_frame(0, pool).has_value() && r.last_parity_.has_value();
  }
  if (fields) {
    if (auto d = r.detect_cadence(pool); !d) return std::unexpected(d.error());
  }
  return r;
}

std::expected<te_image::frame::Frame, error::MediaError> VideoReader::source_frame(
    std::uint64_t n, const te_image::pool::FramePool& pool) {
  if (last_ && last_->first == n) return last_->second;
  const auto& si = stream_index();
  const std::uint64_t count = si.entries.size();
  if (n >= count) return std::unexpected(error::NoSuchFrame{n, count});
  const std::int64_t target = si.entries[n].timestamp;
  auto kf = std::upper_bound(si.keyframes.begin(), si.keyframes.end(), n,
                             [](std::uint64_t v, std::uint32_t k) { return v < k; });
  if (kf == si.keyframes.begin() || n > 0xffffffffull) return std::unexpected(error::NoSuchFrame{n, count});
  auto key = kf - 1;
  bool seeked = false, stepped_back = false;
  auto seek = [&]() -> std::expected<void, error::MediaError> {
    if (auto g = go_to_entry(container_, si, *key, info_.index); !g) return std::unexpected(g.error());
    avcodec_flush_buffers(decoder_.context());
    decoder_.context()->skip_frame = AVDISCARD_DEFAULT;
    decode_position_.reset();
    drained_ = false;
    flushed_ = 0;
    seeked = true;
    return {};
  };
  if (!(decode_position_ && *decode_position_ >= *key && *decode_position_ <= n)) {
    if (auto g = seek(); !g) return std::unexpected(g.error());
  }
  AVFrame* f = decoder_.frame();
  std::int64_t time = 0;
  std::optional<std::uint64_t> shown;  // the entry the picture shows, for a decode-times-only stream
  for (;;) {
    const int r = avcodec_receive_frame(decoder_.context(), f);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
      if (drained_) return std::unexpected(error::IndexOvershoot{target});
      bool drained = false;
      // Decode times only (AVI): a packet's stamp does not say when its picture is shown.
      const std::int64_t unseen_before = decode_times_ ? i64_min : target;
      if (auto fed = feed(container_, decoder_, packet_.get(), info_.index, drained, nullptr, unseen_before, still_); !fed)
        return std::unexpected(fed.error());
      if (drained) drained_ = true;
      continue;
    }
    if (r < 0) return std::unexpected(error::Ffmpeg{messages::step_receive_frame, r, error::strerror(r)});
    if (decode_times_) {
      shown = entry_in_order(f);
      // A picture of unknown place after a seek is never taken for the one asked for.
      if (!shown && !(seeked && !stepped_back && key != si.keyframes.begin())) {
        av_frame_unref(f);
        continue;
      }
      const std::uint64_t e = shown.value_or(count);
      if (e < n) {
        av_frame_unref(f);
        continue;
      }
      // Pictures shown before their group's keyframe lean on the group before, which a seek to that
      // keyframe leaves out: the decoder drops them. Start one group earlier, once: a picture that is
      // still missing then is missing from the file.
      if (e > n && seeked && !stepped_back && key != si.keyframes.begin()) {
        av_frame_unref(f);
        --key;
        stepped_back = true;
        if (auto g = seek(); !g) return std::unexpected(g.error());
        continue;
      }
      time = target;
      break;
    }
    time = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (time == AV_NOPTS_VALUE) time = target;
    if (time < target) {
      av_frame_unref(f);
      continue;
    }
    break;
  }
  // From here the decoded picture is released on every path.
  struct Unref {
    AVFrame* f;
    ~Unref() { av_frame_unref(f); }
  } unref{f};
  std::optional<fields::FieldParity> parity;
  if (sys::is_interlaced(f))
    parity = sys::top_field_first(f) ? fields::FieldParity::TopFirst : fields::FieldParity::BottomFirst;
  auto buf = picture_of(f, info_.video ? *info_.video : container::VideoInfo{}, pool);
  if (!buf) return std::unexpected(buf.error());
  const Rational tb = decoder_.time_base();
  if (tb.num() <= 0) return std::unexpected(error::Time{TimeError::NonPositiveRate});
  std::int64_t own = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
  if (own == AV_NOPTS_VALUE) own = 0;
  auto frame = std::move(*buf).freeze(RationalTime{own, tb});
  last_parity_ = parity;
  if (decode_times_) {
    if (shown) decode_position_ = *shown + 1;
    else decode_position_.reset();
  } else {
    auto it = std::lower_bound(si.entries.begin(), si.entries.end(), time,
                               [](const index::IndexEntry& e, std::int64_t v) { return e.timestamp < v; });
    if (it != si.entries.end() && it->timestamp == time)
      decode_position_ = static_cast<std::uint64_t>(it - si.entries.begin()) + 1;
    else
      decode_position_.reset();
  }
  std::int64_t local = 0;
  if (si.time_base.num() > 0 && !__builtin_sub_overflow(target, origin_, &local))
    frame = frame.with_pts(RationalTime{local, si.time_base});
  last_ = std::make_pair(n, frame);
  return frame;
}

// A container of decode times only (AVI) stamps a picture with the decode time of the packet that let it
// out of the decoder's reordering, which is as many entries after the picture's own as the decoder holds
// pictures back. The pictures without that stamp flushed out at the end are the last ones of the stream,
// which a seek near the end may reach without the pictures before them: they count from the entry count.
// Any other picture without the stamp follows the one before it.
std::optional<std::uint64_t> VideoReader::entry_in_order(const AVFrame* f) {
  const auto& entries = stream_index().entries;
  const auto held = static_cast<std::uint64_t>(std::max(0, decoder_.context()->has_b_frames));
  if (f->pkt_dts != AV_NOPTS_VALUE) {
    auto it = std::lower_bound(entries.begin(), entries.end(), f->pkt_dts,
                               [](const index::IndexEntry& e, std::int64_t v) { return e.timestamp < v; });
    const auto i = static_cast<std::uint64_t>(it - entries.begin());
    if (it != entries.end() && it->timestamp == f->pkt_dts && i >= held) return i - held;
  }
  if (drained_ && flushed_ < held && held <= entries.size()) return entries.size() - held + flushed_++;
  return decode_position_;
}

std::expected<RationalTime, error::MediaError> VideoReader::half_step(std::uint64_t n) const {
  const auto& si = stream_index();
  if (n >= si.entries.size()) return std::unexpected(error::NoSuchFrame{n, si.entries.size()});
  const Rational tb = info_.time_base;
  std::int64_t twice = 0;
  if (__builtin_mul_overflow(tb.num(), std::int64_t{2}, &twice)) return std::unexpected(error::Time{TimeError::Overflow});
  auto rate = Rational::make(twice, tb.den());
  if (!rate)
    return std::unexpected(error::Time{rate.error() == te_time::rational::RationalError::Overflow
                                           ? TimeError::Overflow
                                           : TimeError::NonPositiveRate});
  std::int64_t v = 0;
  const auto& e = si.entries[n];
  if (__builtin_sub_overflow(e.timestamp, origin_, &v) || __builtin_mul_overflow(v, std::int64_t{2}, &v) ||
      __builtin_add_overflow(v, e.duration, &v))
    return std::unexpected(error::Time{TimeError::Overflow});
  if (rate->num() <= 0) return std::unexpected(error::Time{TimeError::NonPositiveRate});
  return RationalTime{v, *rate};
}

std::expected<te_image::frame::Frame, error::MediaError> VideoReader::output(std::uint64_t m,
                                                                             const te_image::pool::FramePool& pool) {
  namespace di = te_image::deinterlace;
  const std::uint64_t e = entry_count();
  const std::uint64_t total = output_count();
  if (m >= total) return std::unexpected(error::NoSuchFrame{m, total});
  switch (cadence_.kind) {
    case fields::Cadence::Kind::Progressive: return source_frame(m, pool);
    case fields::Cadence::Kind::Interlaced: {
      auto src = source_frame(m / 2, pool);
      if (!src) return src;
      const int first = cadence_.first_field == fields::FieldParity::TopFirst ? 0 : 1;
      const int field = m % 2 == 0 ? first : 1 - first;
      auto d = di::deinterlace(*src, static_cast<std::uint8_t>(field), di::DeinterlaceMethod::Adaptive, pool);
      if (!d) return std::unexpected(error::Image{d.error()});
      if (m % 2 == 1) {
        auto t = half_step(m / 2);
        if (!t) return std::unexpected(t.error());
        return d->with_pts(*t);
      }
      return *d;
    }
    case fields::Cadence::Kind::Pulldown: {
      const std::uint64_t q = m / 4, r = m % 4, b = 5 * q + cadence_.phase;
      if (r == 0) return source_frame(b, pool);
      if (r == 1) return source_frame(b + 1, pool);
      if (r == 3) return source_frame(b + 4, pool);
      auto two = source_frame(b + 2, pool);
      if (!two) return two;
      auto three = source_frame(b + 3, pool);
      if (!three) return three;
      const bool top = cadence_.first_field == fields::FieldParity::TopFirst;
      auto w = top ? di::weave(*three, *two, pool) : di::weave(*two, *three, pool);
      if (!w) return std::unexpected(error::Image{w.error()});
      return *w;
    }
  }
  (void)e;
  return std::unexpected(error::NoSuchFrame{m, total});
}

std::expected<te_image::frame::Frame, error::MediaError> VideoReader::frame(std::uint64_t m,
                                                                            const te_image::pool::FramePool& pool) {
  if (auto hit = cache_.get(m)) return *hit;
  auto picture = output(m, pool);
  if (!picture) return picture;
  if (!geometry_.is_identity()) {
    auto shaped = geometry_.apply(*picture, te_image::resample::Resampler::CatmullRom, pool);
    if (!shaped) return std::unexpected(shaped.error());
    picture = std::move(*shaped);
  }
  cache_.insert(m, *picture);
  return picture;
}

std::optional<std::uint64_t> VideoReader::frame_at(const RationalTime& t) const {
  const auto& si = stream_index();
  auto local = t.rescaled_to_rounded(si.time_base, Rounding::Floor);
  if (!local) return std::nullopt;
  std::int64_t v = 0;
  if (__builtin_add_overflow(local->ticks, origin_, &v)) return std::nullopt;
  if (si.entries.empty() || v < si.entries.front().timestamp) return std::nullopt;
  const std::uint64_t s = index::count_at_or_before(si, v) - 1;
  switch (cadence_.kind) {
    case fields::Cadence::Kind::Progressive: return s;
    case fields::Cadence::Kind::Interlaced: {
      auto h = half_step(s);
      if (h && !(t < *h)) return 2 * s + 1;
      return 2 * s;
    }
    case fields::Cadence::Kind::Pulldown: {
      const std::uint64_t p = cadence_.phase;
      if (s < p) return 0;
      static constexpr std::uint64_t within[] = {0, 1, 2, 2, 3};
      return 4 * ((s - p) / 5) + within[(s - p) % 5];
    }
  }
  return s;
}

std::expected<fields::Cadence, error::MediaError> VideoReader::detect_cadence(const te_image::pool::FramePool& pool) {
  const std::size_t count = std::min<std::uint64_t>(entry_count(), fields::sample_pictures);
  const auto remembered = cadence_;
  cadence_ = fields::Cadence::progressive();
  std::vector<float> scores;
  std::vector<std::optional<fields::FieldParity>> parities;
  for (std::size_t i = 0; i < count; ++i) {
    auto f = source_frame(i, pool);
    if (!f) {
      cadence_ = remembered;
      return std::unexpected(f.error());
    }
    auto score = te_image::deinterlace::comb_score(*f);
    scores.push_back(score ? *score : 0.0f);
    parities.push_back(last_parity_);
  }
  cadence_ = remembered;
  const auto order = info_.video ? info_.video->field_order : container::FieldOrder::Unstated;
  const auto found = fields::Cadence::detect(scores, parities, order);
  if (!(found == cadence_)) {
    cadence_ = found;
    cache_.clear();
  }
  return found;
}

}  // namespace te_media::reader
