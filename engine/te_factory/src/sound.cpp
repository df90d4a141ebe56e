/*
 * Turns a clip's sound into blocks of samples on the timeline's sample grid. A Sound maps each
 * requested block to a window of source samples, and its Tape supplies that window from a decoder
 * that is opened on demand, resampled to the output rate and queued per channel. The tape's state
 * (reader, queues, position, flags) is guarded by its lock, which fill holds from ensure_open
 * until the block is written. The stream budget may close an idle tape between blocks, after which
 * the next block reopens it and seeks. Stream facts and indexes go to the pool, so later nodes on
 * the same source do less work.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "te_factory/audio.hpp"

namespace te_factory::audio {

using te_audio::block::BlockPool;
using te_media::spanned::SpannedAudio;
using te_time::sample_rate::SampleRate;
using te_time::time::Rounding;
namespace fail = error::fail;

// Each mask has as many bits set as there are channels, for instance six in 0xCF. Other counts
// give nothing, and built then refuses the source.
std::optional<ChannelLayout> layout_of(std::uint16_t channels) {
  switch (channels) {
    case 1: return ChannelLayout::from_mask(0x04);
    case 2: return ChannelLayout::from_mask(0x03);
    case 6: return ChannelLayout::from_mask(0xCF);
    case 8: return ChannelLayout::from_mask(0xFF);
    default: return std::nullopt;
  }
}

std::expected<OpenedSound, error::FactoryError> open_sound(const te_timeline::source::Source& source,
                                                           const open::OpenMedia& opener, open::Pool& pool) {
  // Indexes kept from an earlier opening are handed back to the readers. They are matched to the
  // parts by position, which is why a different number of parts is an error.
  auto cached = pool.audio(source.id);
  auto streams = open::handles(source, opener);
  if (!streams) return std::unexpected(std::move(streams.error()));
  if (streams->empty()) return std::unexpected(fail::Media{te_media::error::NoParts{}});
  if (cached && streams->size() != cached->size())
    return std::unexpected(fail::Media{te_media::error::PartMismatch{
        streams->size(), "inna liczba części niż przy pierwszym otwarciu źródła"}});
  std::vector<te_media::reader::AudioReader> readers;
  readers.reserve(streams->size());
  for (std::size_t i = 0; i < streams->size(); ++i) {
    std::optional<te_media::index::MediaIndex> index;
    if (cached) index = (*cached)[i];
    auto r = te_media::reader::AudioReader::over(std::move((*streams)[i]), std::move(index));
    if (!r) {
      // A part without a readable stream is reported as a source with no sound, apart from real
      // media failures.
      if (std::holds_alternative<te_media::error::NoReadableStream>(r.error().value))
        return std::unexpected(fail::Unsupported{no_sound});
      return std::unexpected(fail::Media{std::move(r.error())});
    }
    readers.push_back(std::move(*r));
  }
  // The first part speaks for the whole source here, and the empty check above guarantees that it
  // exists.
  auto first = readers[0].stream_info();
  if (!first.audio) return std::unexpected(fail::Unsupported{no_sound});
  // Collected before the readers are moved into the joined audio, and stored once the join has
  // succeeded, so a failed opening leaves no indexes in the pool.
  std::vector<te_media::index::MediaIndex> indexes;
  if (!cached)
    for (const auto& r : readers) indexes.push_back(r.media_index());
  auto joined = SpannedAudio::joined(std::move(readers));
  if (!joined) return std::unexpected(fail::Media{std::move(joined.error())});
  if (!cached)
    pool.store_audio(source.id, std::make_shared<const std::vector<te_media::index::MediaIndex>>(std::move(indexes)));
  return OpenedSound{std::move(*joined), std::move(first)};
}

// ---- tape ----

Tape::Tape(te_timeline::source::Source source, Shared shared, std::optional<SpannedAudio> audio,
           std::uint32_t source_rate, std::uint16_t channels, std::uint32_t rate)
    : held_(channels), source_(std::move(source)), shared_(std::move(shared)), audio_(std::move(audio)),
      source_rate_(source_rate), channels_(channels), rate_(rate) {
  // Equal rates need no resampler, and pull then queues the decoder's samples directly.
  if (source_rate_ != rate_) resampler_.emplace(SampleRate{source_rate_}, SampleRate{rate_}, channels_);
  if (audio_) opens = 1;
}

Tape::~Tape() {
  // A reader that was handed in but not yet registered has no entry in the budget, so there is
  // nothing to give back.
  if (audio_ && registered_) shared_.readers->closed(this, source_.parts.size());
}

// Called by Readers while another tape holds its own lock, so it must not wait: two tapes waiting
// for each other would deadlock. A busy or already closed tape returns 0; otherwise the result is
// the number of streams freed.
std::size_t Tape::close_if_idle() {
  std::unique_lock g(lock, std::try_to_lock);
  if (!g.owns_lock() || !audio_) return 0;
  audio_.reset();
  registered_ = false;
  shared_.readers->closed(this, source_.parts.size());
  // Reopening re-anchors exactly as a seek does.
  for (auto& q : held_) q.clear();
  needs_anchor = true;
  exhausted = false;
  return source_.parts.size();
}

// Must be called with the tape's lock held. An open reader is registered on its first use and
// marked as recently used after that; a closed one is opened again with empty queues, and
// needs_anchor makes fill seek before it reads.
std::expected<void, GraphError> Tape::ensure_open(const NodeId& node) {
  if (audio_) {
    if (!registered_) {
      registered_ = true;
      // The budget keeps a weak reference, so the tape must already be owned by a shared_ptr. That
      // rules out registering in the constructor.
      shared_.readers->opened(shared_from_this(), source_.parts.size());
    } else {
      shared_.readers->used(this);
    }
    return {};
  }
  auto o = open_sound(source_, *shared_.opener, *shared_.pool);
  if (!o) return std::unexpected(GraphError(te_graph::error::NodeFailed{node, o.error().display()}));
  audio_ = std::move(o->audio);
  ++opens;
  registered_ = true;
  shared_.readers->opened(shared_from_this(), source_.parts.size());
  for (auto& q : held_) q.clear();
  needs_anchor = true;
  exhausted = false;
  return {};
}

// Leaves at unchanged; the caller must advance it by the same amount, since at is the sample
// number of the queues' front.
void Tape::drop_front(std::size_t n) {
  for (auto& q : held_) q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(std::min(n, q.size())));
}

void Tape::append(const std::vector<std::vector<float>>& planes) {
  for (std::size_t c = 0; c < held_.size() && c < planes.size(); ++c)
    held_[c].insert(held_[c].end(), planes[c].begin(), planes[c].end());
}

void Tape::append(const te_audio::block::AudioBlock& block) {
  for (std::size_t c = 0; c < held_.size() && c < block.channels(); ++c) {
    auto p = block.plane(c);
    if (p) held_[c].insert(held_[c].end(), p->begin(), p->end());
  }
}

// Needs an open reader. The target is a sample number at the output rate, and the position in at
// stays provisional until a decoded block tells where the reader really landed.
std::expected<void, GraphError> Tape::seek(const NodeId& node, std::int64_t preroll, const BlockPool& pool) {
  auto t = SampleRate{rate_}.sample(preroll);
  if (!t) return std::unexpected(GraphError(te_graph::error::NodeFailed{node, te_media::error::MediaError(t.error()).display()}));
  if (auto s = audio_->seek_to(*t); !s) return std::unexpected(GraphError(te_graph::error::NodeFailed{node, s.error().display()}));
  for (auto& q : held_) q.clear();
  // A fresh resampler, because the old one carries history from samples before the jump that would
  // leak into the new position.
  if (resampler_) resampler_.emplace(SampleRate{source_rate_}, SampleRate{rate_}, channels_);
  at = preroll;
  needs_anchor = true;
  exhausted = false;
  ++seeks;
  return pull(node, pool);
}

// Takes one decoder block and appends it to the queues. The end of the stream sets exhausted and
// flushes the resampler's tail, so callers check that flag before pulling again.
std::expected<void, GraphError> Tape::pull(const NodeId& node, const BlockPool& pool) {
  auto failed = [&](std::string text) { return std::unexpected(GraphError(te_graph::error::NodeFailed{node, std::move(text)})); };
  auto b = audio_->next_block();
  if (!b) return failed(b.error().display());
  if (!*b) {
    exhausted = true;
    if (resampler_) {
      auto f = resampler_->flush(pool);
      if (!f) return failed(f.error().message());
      append(*f);
    }
    return {};
  }
  const auto& block = **b;
  if (needs_anchor) {
    // The first block after a seek fixes the position: a block timed at 0.5 s with a rate of 48000
    // sets at to 24000.
    auto n = SampleRate{rate_}.sample_number(block.time, Rounding::Nearest);
    if (!n) return failed(te_media::error::MediaError(n.error()).display());
    at = *n;
    needs_anchor = false;
  }
  if (!resampler_) {
    append(block.channels);
    return {};
  }
  const std::size_t len = block.samples();
  // The resampler works on a pooled block, so the decoder's planes are copied into one. It starts
  // silent, which covers channels the decoder did not deliver.
  auto buf = pool.acquire_silent(channels_, len);
  if (!buf) return std::unexpected(GraphError(std::move(buf.error())));
  for (std::size_t c = 0; c < channels_ && c < block.channels.size(); ++c) {
    auto p = buf->plane_mut(c);
    if (!p) return std::unexpected(GraphError(std::move(p.error())));
    // Unequal lengths are refused before the copy, which would otherwise run past the plane's end
    // or leave part of it silent.
    if (block.channels[c].size() != len) return failed("blok dekodera o kanałach różnej długości");
    std::copy(block.channels[c].begin(), block.channels[c].end(), p->begin());
  }
  auto r = resampler_->process(te_audio::block::BlockView::of(*buf), pool);
  if (!r) return failed(r.error().message());
  append(*r);
  return {};
}

// ---- Sound ----

namespace {

std::expected<std::shared_ptr<const Sound>, error::FactoryError> built(
    NodeId id, const te_timeline::source::Source& source, Shared shared, const te_media::container::StreamInfo& first,
    std::optional<SpannedAudio> audio, te_time::range::TimeRange range, te_timeline::retime::Retime retime,
    bool pitch_preserve, std::uint32_t rate);

}  // namespace

std::expected<std::shared_ptr<const Sound>, error::FactoryError> Sound::make(
    NodeId id, const te_timeline::source::Source& source, Shared shared, te_time::range::TimeRange range,
    te_timeline::retime::Retime retime, bool pitch_preserve, std::uint32_t rate) {
  // Building the node needs only the stream facts, kept per source so that a recompile opens
  // nothing; otherwise the reader opens on the first block. A reader opened here for the facts is
  // kept under the factory's stream budget, as a picture reader opened for its probe is, so a long
  // timeline does not hold a host stream per clip and the first block does not open the file again.
  if (auto facts = shared.pool->sound_facts(source.id))
    return built(id, source, std::move(shared), *facts, std::nullopt, range, std::move(retime), pitch_preserve, rate);
  auto opened = open_sound(source, *shared.opener, *shared.pool);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The facts are copied into the pool before the reader is moved on, so the next node for this
  // source takes the short path above.
  shared.pool->store_sound_facts(source.id, std::make_shared<const te_media::container::StreamInfo>(opened->first));
  return built(id, source, std::move(shared), opened->first, std::move(opened->audio), range, std::move(retime),
               pitch_preserve, rate);
}

namespace {

std::expected<std::shared_ptr<const Sound>, error::FactoryError> built(
    NodeId id, const te_timeline::source::Source& source, Shared shared, const te_media::container::StreamInfo& first,
    std::optional<SpannedAudio> audio, te_time::range::TimeRange range, te_timeline::retime::Retime retime,
    bool pitch_preserve, std::uint32_t rate) {
  if (!first.audio) return std::unexpected(fail::Unsupported{no_sound});
  const auto& info = *first.audio;
  auto layout = layout_of(info.channels);
  if (!layout) return std::unexpected(fail::Unsupported{unnamed_layout});
  // A resampler from 0 Hz has no ratio to work with.
  if (info.sample_rate == 0 || rate == 0)
    return std::unexpected(fail::Audio{te_audio::error::ImpossibleRatio{info.sample_rate, rate}});
  // Stays 1 for a mapping that is not constant, so such clips get no stretcher.
  double x = 1.0;
  if (const auto* c = std::get_if<te_timeline::retime::mapping::Constant>(&retime.mapping))
    x = static_cast<double>(c->speed.num()) / static_cast<double>(c->speed.den());
  std::optional<te_audio::stretch::Stretcher> stretch;
  // A speed of 3/2 gives 1.5 and uses the stretcher, as does -1, whose distance from 1 is 2. A
  // speed of 8 lies outside 0.25 to 4 and falls back to plain resampling, which shifts the pitch.
  if (pitch_preserve && std::abs(x - 1.0) > 2.220446049250313e-16 && std::isfinite(x) && std::abs(x) >= 0.25 &&
      std::abs(x) <= 4.0)
    stretch.emplace(SampleRate{rate});
  // The clip's first output sample, from which fill measures how far into the clip a block lies.
  auto origin = SampleRate{rate}.sample_number(range.start, Rounding::Nearest);
  if (!origin) return std::unexpected(fail::Unsupported{origin_out_of_range});
  const bool holds_reader = audio.has_value();
  auto tape = std::make_shared<Tape>(source, std::move(shared), std::move(audio), info.sample_rate, info.channels,
                                     rate);
  if (holds_reader) {
    // The open reader joins the stream budget now (with a reader held this only registers it).
    std::lock_guard g(tape->lock);
    (void)tape->ensure_open(id);
  }
  return std::make_shared<const Sound>(id, std::move(tape), range, std::move(retime), *layout, rate, source.content,
                                       std::move(stretch), *origin);
}

}  // namespace

std::string Sound::debug() const {
  return fmt::format("Sound {{ id: {}, rate: {}, channels: {}, stretch: {}, origin: {} }}", id_.to_string(), rate_,
                     channels_.mask(), stretch_.has_value(), origin_);
}

Fingerprinter& Sound::fingerprint(Fingerprinter& fp) const {
  fp.tag("source.sound").bytes(content_.digest()).i64(range_.start.ticks).i64(range_.duration.ticks);
  retime_.fingerprint(fp);
  // The stretcher flag is hashed because two nodes with the same retiming sound different with and
  // without it.
  return fp.u64(stretch_ ? 1 : 0).u64(channels_.channel_count());
}

// Goes from timeline time through the retiming to the nearest source sample, counted at the output
// rate, since that is the grid the tape's queues use.
std::optional<std::int64_t> Sound::source_sample(const RationalTime& t) const {
  auto s = retime_.source_at(t);
  if (!s) return std::nullopt;
  auto n = SampleRate{rate_}.sample_number(*s, Rounding::Nearest);
  if (!n) return std::nullopt;
  return *n;
}

std::expected<te_audio::block::AudioBlock, GraphError> Sound::process(const ProcessContext& ctx) const {
  // The block starts silent and fill writes just the part the clip covers, so gaps, frozen clips
  // and early returns need no clearing.
  auto out = ctx.pool.acquire_silent(static_cast<std::uint16_t>(channels_.channel_count()),
                                     static_cast<std::size_t>(ctx.frames));
  if (!out) return std::unexpected(GraphError(std::move(out.error())));
  if (!std::holds_alternative<te_timeline::retime::mapping::Freeze>(retime_.mapping))
    if (auto f = fill(ctx, *out); !f) return std::unexpected(std::move(f.error()));
  return std::move(*out).freeze(ctx.time);
}

// Works in three stages: find the overlap of block and clip, choose the window [W, W + L) of
// source samples it needs, then bring the tape to W and render each channel from that window.
std::expected<void, GraphError> Sound::fill(const ProcessContext& ctx, te_audio::block::BlockBuf& out) const {
  const SampleRate rate{rate_};
  auto failed = [&](std::string_view text) {
    return std::unexpected(GraphError(te_graph::error::NodeFailed{id_, std::string(text)}));
  };
  // Locating the clip: any conversion that fails leaves the block silent.
  auto bstart = rate.sample(ctx.start);
  auto bdur = rate.sample(static_cast<std::int64_t>(ctx.frames));
  if (!bstart || !bdur || bdur->ticks < 0) return {};
  auto overlap = te_time::range::TimeRange{*bstart, *bdur}.intersection(range_);
  if (!overlap || !*overlap || (*overlap)->duration.ticks == 0) return {};
  const auto& ov = **overlap;
  auto s0 = rate.sample_number(ov.start, Rounding::Nearest);
  auto n = rate.sample_number(ov.duration, Rounding::Nearest);
  if (!s0 || !n) return {};
  const std::int64_t offset = *s0 - ctx.start;
  if (offset < 0 || *n < 0) return {};
  // For a block of 1024 samples at 48000 and a clip covering 48100 to 48600, offset is 100 and
  // count is min(924, 500) = 500. The minimum also keeps a rounded duration from writing past the
  // block.
  const std::int64_t count = std::min(static_cast<std::int64_t>(ctx.frames) - offset, *n);
  if (count <= 0) return {};
  auto src0 = source_sample(ov.start);
  auto end_t = rate.sample(*s0 + count);
  if (!src0 || !end_t) return {};
  auto src1 = source_sample(*end_t);
  if (!src1) return {};

  const auto* constant = std::get_if<te_timeline::retime::mapping::Constant>(&retime_.mapping);
  const bool identity = constant && constant->speed.num() == 1 && constant->speed.den() == 1;
  double speed = 1.0;
  // At normal speed the window is exactly the samples to copy, with no margin.
  std::int64_t W = *src0, L = count;
  if (!identity) {
    speed = retime_.speed_at(ov.start);
    // The larger of the speed at the start and the average over the block sets the margin, so a
    // retiming that speeds up within the block is still covered.
    double r = std::max(std::abs(speed), std::abs(static_cast<double>(*src1 - *src0)) / static_cast<double>(count));
    if (std::isnan(r)) r = std::abs(speed);
    // Tested before the cast below, because converting a NaN, infinite or too large double to an
    // integer is undefined.
    if (!std::isfinite(r) || r > static_cast<double>(window_ceiling)) return failed(window_too_long);
    const auto reach = static_cast<std::int64_t>(stretch_ ? stretch_->reach(r) : te_audio::resample::speed_reach(r));
    // The margin goes on both sides, cut off at sample 0. For 1000 to 2000 with a reach of 32, W
    // is 968 and L is 2032 - 968 = 1064; reverse playback from 2000 to 1000 gives the same window.
    W = std::max<std::int64_t>(std::min(*src0, *src1) - reach, 0);
    L = std::max(*src0, *src1) + reach - W;
    if (L < 0) return {};
  }
  // Bounds the memory for the window and the amount of decoding one block can ask for.
  if (L > window_ceiling) return failed(window_too_long);

  Tape& tape = *tape_;
  std::lock_guard g(tape.lock);
  if (auto o = tape.ensure_open(id_); !o) return o;
  // Signed on purpose, so that the sums and differences with at and W below do not wrap.
  const auto held = [&] { return static_cast<std::int64_t>(tape.held()); };
  // With at 1000 and 500 samples held, a window starting between 1000 and 1500 continues from the
  // queues, while 999 or 1501 needs a seek. Playback in order therefore rarely seeks.
  if (tape.needs_anchor || W < tape.at || W > tape.at + held()) {
    // Aims a tenth of a second early, 4800 samples at 48000, so that decoder and resampler settle
    // before W. Near the start of the source it stops at 0.
    const std::int64_t preroll = std::max<std::int64_t>(W - static_cast<std::int64_t>(rate_ / 10), 0);
    if (auto s = tape.seek(id_, preroll, ctx.pool); !s) return s;
  }
  // Reads that give nothing, in a row, before the decoder counts as stalled.
  int idle = 0;
  auto pull = [&]() -> std::expected<void, GraphError> {
    const auto before = tape.held();
    if (auto p = tape.pull(id_, ctx.pool); !p) return p;
    // Reaching the end of the stream also adds nothing at times, but it is not a stall, so it
    // resets the count.
    if (tape.held() == before && !tape.exhausted) {
      if (++idle >= idle_reads) return failed(decoder_stalled);
    } else {
      idle = 0;
    }
    return {};
  };
  // Discards what lies before W. Held samples are dropped and at moves with them; when the queues
  // are empty more is pulled, and past the end at jumps to W so that the loop finishes.
  while (W > tape.at) {
    if (held() > 0) {
      const std::int64_t d = std::min(held(), W - tape.at);
      tape.drop_front(static_cast<std::size_t>(d));
      tape.at += d;
    } else if (!tape.exhausted) {
      if (auto p = pull(); !p) return p;
    } else {
      tape.at = W;
    }
  }
  // If the tape begins after W, the missing front becomes silence: at 100 with W 0 gives a lead of
  // 100. The cap at L covers a tape that starts beyond the whole window.
  const std::int64_t lead = std::min(std::max<std::int64_t>(tape.at - W, 0), L);
  while (held() + lead < L && !tape.exhausted)
    if (auto p = pull(); !p) return p;

  // The samples are copied and stay queued, because the next window may overlap this one. Whatever
  // the stream could not supply stays zero.
  const std::size_t copied = static_cast<std::size_t>(std::min(L - lead, held()));
  std::vector<float> window(static_cast<std::size_t>(L));
  std::vector<float> reversed;
  for (std::size_t c = 0; c < channels_.channel_count(); ++c) {
    std::fill(window.begin(), window.end(), 0.0f);
    if (c < tape.held_.size())
      std::copy_n(tape.held_[c].begin(), copied, window.begin() + lead);
    auto plane = out.plane_mut(c);
    if (!plane) return std::unexpected(GraphError(std::move(plane.error())));
    auto dst = plane->subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
    if (identity) {
      std::copy_n(window.begin(), static_cast<std::size_t>(count), dst.begin());
    } else if (stretch_) {
      const double step = static_cast<double>(*src1 - *src0) / static_cast<double>(count);
      // Derived from the block's position and not from a running counter, so it comes out the same
      // after a seek.
      const std::int64_t elapsed = *s0 - origin_;
      if (*src1 >= *src0) {
        stretch_->render(window, {static_cast<double>(*src0 - W), step, elapsed}, dst);
      } else {
        reversed.assign(window.rbegin(), window.rend());
        // Finds the source start in the mirrored window: with W 968, L 1064 and a start at 2000,
        // it is 1063 - 1032 = 31. Negating the negative step then lets the stretcher run forwards.
        const double start = static_cast<double>(std::max<std::int64_t>(L - 1, 0) - (*src0 - W));
        stretch_->render(reversed, {start, -step, elapsed}, dst);
      }
    } else {
      te_audio::resample::resample_speed(
          window, {static_cast<double>(*src0 - W), static_cast<double>(*src1 - W), speed}, dst);
    }
  }
  return {};
}

}  // namespace te_factory::audio
