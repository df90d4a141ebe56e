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

int seekable_stream_number(std::uint32_t stream) {
  return stream > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ? -1 : static_cast<int>(stream);
}

// Reads packets of one stream into the decoder; at end of file sends the flush and sets drained.
std::expected<void, error::MediaError> feed(container::Container& c, decode::Decoder& d, AVPacket* p,
                                            std::uint32_t stream, bool& drained) {
  for (;;) {
    av_packet_unref(p);
    const int r = av_read_frame(c.context(), p);
    if (r == AVERROR_EOF) {
      const int s = avcodec_send_packet(d.context(), nullptr);
      if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_EOF)
        return std::unexpected(error::Ffmpeg{m::step_send_packet, s, error::strerror(s)});
      drained = true;
      return {};
    }
    if (r < 0) return std::unexpected(c.explain(m::step_read_packet, r));
    if (p->stream_index < 0 || static_cast<std::uint32_t>(p->stream_index) != stream) continue;
    const int s = avcodec_send_packet(d.context(), p);
    av_packet_unref(p);
    if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_EOF)
      return std::unexpected(error::Ffmpeg{m::step_send_packet, s, error::strerror(s)});
    return {};
  }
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
      sample_rate_(info_.audio ? info_.audio->sample_rate : 1) {}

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
      if (auto fed = feed(container_, decoder_, packet_.get(), stream_, drained); !fed)
        return std::unexpected(fed.error());
      if (drained) at_end_ = true;
      continue;
    }
    if (r < 0) return std::unexpected(error::Ffmpeg{m::step_receive_frame, r, error::strerror(r)});
    std::int64_t s = f->best_effort_timestamp;
    if (s == AV_NOPTS_VALUE) s = f->pts;
    if (s == AV_NOPTS_VALUE) s = 0;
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

std::expected<std::optional<AudioBlock>, error::MediaError> AudioReader::place(AudioBlock block, std::int64_t s,
                                                                               bool& dropped) {
  const Rational tb = info_.time_base;
  if (tb.num() <= 0) return std::unexpected(error::Time{TimeError::NonPositiveRate});
  const std::int64_t first = stream_index().first_timestamp;
  auto stamp = [&](std::int64_t t) -> std::expected<RationalTime, error::MediaError> {
    std::int64_t v = 0;
    if (__builtin_sub_overflow(t, first, &v)) return std::unexpected(error::Time{TimeError::Overflow});
    return RationalTime{v, tb};
  };
  if (!pending_target_ || *pending_target_ <= s) {
    pending_target_.reset();
    auto t = stamp(s);
    if (!t) return std::unexpected(t.error());
    block.time = *t;
    return block;
  }
  const std::int64_t target = *pending_target_;
  std::int64_t diff = 0;
  if (__builtin_sub_overflow(target, s, &diff)) return std::unexpected(error::Time{TimeError::Overflow});
  auto skip = RationalTime{diff, tb}.rescaled_to_rounded(Rational::constant(sample_rate_, 1), Rounding::Nearest);
  if (!skip) return std::unexpected(error::Time{skip.error()});
  const std::size_t n = skip->ticks < 0 ? 0 : static_cast<std::size_t>(skip->ticks);
  if (n >= block.samples()) {
    dropped = true;
    return std::optional<AudioBlock>{};
  }
  for (auto& ch : block.channels) ch.erase(ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(n));
  pending_target_.reset();
  auto t = stamp(target);
  if (!t) return std::unexpected(t.error());
  block.time = *t;
  return block;
}

std::expected<void, error::MediaError> AudioReader::seek_to(RationalTime time) {
  const auto& si = stream_index();
  auto local = time.rescaled_to_rounded(info_.time_base, Rounding::Floor);
  if (!local) return std::unexpected(error::Time{TimeError::Overflow});
  std::int64_t target = 0;
  if (__builtin_add_overflow(local->ticks, si.first_timestamp, &target))
    return std::unexpected(error::Time{TimeError::Overflow});
  if (si.entries.empty()) return std::unexpected(error::NoReadableStream{});
  const std::size_t p = index::count_at_or_before(si, target);
  const std::size_t k = p > 2 ? p - 3 : 0;
  if (!container_.seekable()) return std::unexpected(error::NeedsSeeking{m::seeking_keyframe});
  const std::int64_t t = si.entries[k].timestamp;
  const int r = avformat_seek_file(container_.context(), seekable_stream_number(stream_), i64_min, t, t,
                                   AVSEEK_FLAG_BACKWARD);
  if (r < 0) return std::unexpected(container_.explain(m::step_seek_keyframe, r));
  avcodec_flush_buffers(decoder_.context());
  at_end_ = false;
  pending_target_ = target;
  return {};
}

}  // namespace te_media::reader
