/*
 * Opens the decoders behind a timeline source, works out what picture the source holds, and
 * renders graph frames from it or from a nested sequence. Decode::make takes a Probe from the
 * shared cache or opens the source once to measure it. Decode::render then maps timeline time
 * through the retime to a source frame and reads it through a Lazy reader. Lazy opens its decoders
 * on demand, can be closed while idle, and has to be locked around each use of the reader. Nested
 * takes its frames by evaluating another graph.
 */
#include "te_factory/video.hpp"

#include <fmt/format.h>
#include <te_graph/eval.hpp>
#include <te_graph/log.hpp>
#include <te_image/format.hpp>

namespace te_factory::video {

using te_media::container::ColourGuess;
using te_media::spanned::SpannedVideo;
namespace fail = error::fail;

namespace {

error::FactoryError media(te_media::error::MediaError e) {
  if (std::holds_alternative<te_media::error::NoReadableStream>(e.value)) return fail::Unsupported{no_picture};
  return fail::Media{std::move(e)};
}

// The zeroed buffer is stamped with the requested time, so a gap still yields a frame that belongs
// to its place on the timeline.
std::expected<Frame, GraphError> blank(const RenderContext& ctx, PixelFormat format, Size size) {
  auto buf = ctx.pool.acquire_zeroed(format, size);
  if (!buf) return std::unexpected(GraphError(std::move(buf.error())));
  return std::move(*buf).freeze(ctx.time);
}

}  // namespace

std::expected<SpannedVideo, error::FactoryError> open_source(const te_timeline::source::Source& source,
                                                             const open::OpenMedia& opener, open::Pool& pool) {
  // With a stored index each part is rebuilt over its entry. Without one, the parts are opened
  // from scratch and their index is stored for the next open.
  auto cached = pool.video(source.id);
  auto streams = open::handles(source, opener);
  if (!streams) return std::unexpected(std::move(streams.error()));
  // This starting error is a placeholder; both branches assign over it before anything reads it.
  std::expected<SpannedVideo, te_media::error::MediaError> spanned = std::unexpected(te_media::error::NoParts{});
  if (cached) {
    // Tested before the size comparison, so a source with no streams reports NoParts and not a
    // mismatch of 0 against the cached count.
    if (streams->empty()) return std::unexpected(fail::Media{te_media::error::NoParts{}});
    if (streams->size() != cached->size())
      return std::unexpected(fail::Media{te_media::error::PartMismatch{streams->size(), other_part_count}});
    std::vector<te_media::reader::VideoReader> readers;
    readers.reserve(streams->size());
    // Stream i is paired with index entry i, so the handles must come in the same part order as
    // when the index was stored.
    for (std::size_t i = 0; i < streams->size(); ++i) {
      auto r = te_media::reader::VideoReader::over(std::move((*streams)[i]), (*cached)[i]);
      if (!r) return std::unexpected(media(std::move(r.error())));
      readers.push_back(std::move(*r));
    }
    spanned = SpannedVideo::joined(std::move(readers));
    if (!spanned) return std::unexpected(media(std::move(spanned.error())));
  } else {
    spanned = SpannedVideo::open(std::move(*streams));
    if (!spanned) return std::unexpected(media(std::move(spanned.error())));
    // Stored only after a successful open, so a failed attempt leaves no index behind for later
    // opens.
    pool.store_video(source.id, std::make_shared<const std::vector<te_media::reader::Indexed>>(spanned->indexed()));
  }
  const auto& info = spanned->parts()[0].stream_info();
  if (!info.video) return std::unexpected(fail::Unsupported{no_picture});
  // The first part's stream info decides the geometry for the whole joined source.
  spanned->set_geometry(geometry_of(*info.video, source.overrides));
  return std::move(*spanned);
}

te_media::geometry::SourceGeometry geometry_of(const te_media::container::VideoInfo& video,
                                               const te_timeline::source::SourceOverrides& overrides) {
  auto g = te_media::geometry::SourceGeometry::of(video);
  g.aspect_override = overrides.sar;
  g.desqueeze = overrides.desqueeze;
  if (overrides.orientation) {
    // Whole turns drop out: 5 quarter turns become 1, and 4 become 0. Without an orientation
    // override, the turn and mirror read from the stream stay.
    g.turn = te_image::orient::QuarterTurn{static_cast<std::uint8_t>(overrides.orientation->quarter_turns % 4)};
    g.mirror = overrides.orientation->mirrored;
  }
  return g;
}

std::expected<Probe, error::FactoryError> probe(SpannedVideo& r, const te_image::pool::FramePool& frames) {
  const auto& info = r.parts()[0].stream_info();
  if (!info.video) return std::unexpected(fail::Unsupported{no_picture});
  Probe p;
  p.frames = r.total();
  p.declared = info.video->colour.kind;
  if (p.declared == ColourGuess::Kind::Space) p.colour = info.video->colour.space;
  // Size and format come from a decoded frame 0, not from the stream header, so a source whose
  // first frame cannot be read has no probe.
  auto first = r.frame(0, frames);
  if (!first) return std::unexpected(fail::Media{std::move(first.error())});
  p.size = first->size();
  p.format = first->format();
  return p;
}

// ---- probes ----

namespace {
// Just these three overrides separate cache entries; sources that differ in another override share
// one probe.
bool same_geometry(const te_timeline::source::SourceOverrides& a, const te_timeline::source::SourceOverrides& b) {
  return a.sar == b.sar && a.desqueeze == b.desqueeze && a.orientation == b.orientation;
}
}  // namespace

std::optional<Probe> Probes::find(const te_timeline::source::Source& source) const {
  std::lock_guard g(lock_);
  for (const auto& e : entries_)
    if (e.id == source.id && same_geometry(e.overrides, source.overrides)) return e.probe;
  return std::nullopt;
}

// Replaces the probe of a matching entry, whereas keep leaves an existing one alone.
void Probes::store(const te_timeline::source::Source& source, const Probe& probe) {
  std::lock_guard g(lock_);
  for (auto& e : entries_) {
    if (e.id == source.id && same_geometry(e.overrides, source.overrides)) {
      e.probe = probe;
      return;
    }
  }
  entries_.push_back({source.id, source.overrides, probe});
}

void Probes::keep(const te_types::id::SourceId& source, const Probe& probe) {
  const te_timeline::source::SourceOverrides none{};
  std::lock_guard g(lock_);
  // Compares the full overrides with an empty set, so a probe already held for the plain source
  // wins over the new one.
  for (const auto& e : entries_)
    if (e.id == source && e.overrides == none) return;
  entries_.push_back({source, none, probe});
}

// ---- the lazy reader ----

Lazy::~Lazy() {
  // A reader closed earlier by close_if_idle has already been reported, so only one that is still
  // open is announced here.
  if (reader_ && shared_.readers) shared_.readers->closed(this, streams_);
}

std::size_t Lazy::close_if_idle() {
  // Never waits: a reader locked by a render counts as busy, and the answer is 0 streams closed.
  std::unique_lock g(lock_, std::try_to_lock);
  if (!g.owns_lock() || !reader_) return 0;
  reader_.reset();
  // The count is saved before it is cleared. A source of 3 parts returns 3 here, and 0 on a second
  // call.
  const std::size_t n = streams_;
  streams_ = 0;
  shared_.readers->closed(this, n);
  return n;
}

// The caller must hold lock() while calling this and while using the pointer, because
// close_if_idle may destroy the reader once the lock is free. A failed open leaves reader_ empty,
// so the next call tries again.
std::expected<SpannedVideo*, error::FactoryError> Lazy::reader() {
  if (!reader_) {
    auto r = open_source(source_, *shared_.opener, *shared_.pool);
    if (!r) return std::unexpected(std::move(r.error()));
    reader_ = std::move(*r);
    streams_ = source_.parts.size();
    ++opens_;
    // shared_from_this needs this object to be owned by a shared_ptr, which is why Decode::make
    // creates it with make_shared.
    shared_.readers->opened(shared_from_this(), streams_);
  } else {
    shared_.readers->used(this);
  }
  return &*reader_;
}

// ---- Decode ----

std::expected<std::shared_ptr<const Decode>, error::FactoryError> Decode::make(
    NodeId id, const te_timeline::source::Source& source, Shared shared, Retime retime, TimeRange range,
    const te_image::pool::FramePool& frames) {
  // Copied out first because shared is moved into the Lazy on the next line.
  auto probes = shared.probes;
  auto lazy = std::make_shared<Lazy>(source, std::move(shared));
  auto probe = probes->find(source);
  if (!probe) {
    auto lock = lazy->lock();
    auto reader = lazy->reader();
    if (!reader) return std::unexpected(std::move(reader.error()));
    auto p = video::probe(**reader, frames);
    if (!p) return std::unexpected(std::move(p.error()));
    probes->store(source, *p);
    probe = *p;
  }
  if (probe->declared != ColourGuess::Kind::Space && te_graph::log::enabled())
    te_graph::log::emit(te_graph::log::Level::Warning,
                        probe->declared == ColourGuess::Kind::Unspecified ? undeclared_colour : unnamed_colour,
                        {{"node", id.to_string()}});
  return std::make_shared<const Decode>(id, std::move(lazy), std::move(retime), range, source.content, *probe);
}

std::string Decode::debug() const {
  return fmt::format("Decode {{ id: {}, format: {}, size: {}x{}, frames: {} }}", id_.to_string(),
                     te_image::format::display(probe_.format), probe_.size.width, probe_.size.height, probe_.frames);
}

Fingerprinter& Decode::fingerprint(Fingerprinter& fp) const {
  // The node id is left out, so two nodes with the same content, range, retime and format get the
  // same fingerprint. The rate goes in beside the ticks because 24 ticks mean different times at
  // 24 and 25 per second.
  fp.tag("source.decode").bytes(content_.digest());
  fp.i64(range_.start.ticks).i64(range_.duration.ticks).i64(range_.start.rate.num()).i64(range_.start.rate.den());
  retime_.fingerprint(fp);
  return fp.tag(te_image::format::display(probe_.format));
}

std::expected<Frame, GraphError> Decode::render(const RenderContext& ctx) const {
  auto inside = range_.contains(ctx.time);
  std::optional<RationalTime> s;
  if (inside && *inside)
    if (auto m = retime_.source_at(ctx.time)) s = *m;
  // Returns before locking, so times outside the range or without a source time never open a
  // decoder.
  if (!s) return blank(ctx, probe_.format, probe_.size);
  auto lock = lazy_->lock();
  auto reader = lazy_->reader();
  if (!reader) return std::unexpected(GraphError(te_graph::error::NodeFailed{id_, reader.error().display()}));
  std::uint64_t index = 0;
  // Holds the last picture past the end: with 100 frames, index 120 becomes 99. The zero test
  // keeps the unsigned frames - 1 from wrapping round.
  if (auto i = (*reader)->frame_at(*s)) index = probe_.frames == 0 ? 0 : std::min(*i, probe_.frames - 1);
  auto f = (*reader)->frame(index, ctx.pool);
  if (!f) return std::unexpected(GraphError(te_graph::error::NodeFailed{id_, f.error().display()}));
  return f->with_pts(ctx.time);
}

void Decode::prepare(const te_image::pool::FramePool& pool, const TimeRange& span) const {
  // Does nothing unless the clip starts inside the span. Failures below are dropped too, since
  // render opens the reader again and reports them itself.
  const auto begins = span.contains(range_.start);
  if (!begins || !*begins) return;
  const auto s = retime_.source_at(range_.start);
  if (!s) return;
  auto lock = lazy_->lock();
  auto reader = lazy_->reader();
  if (!reader) return;
  std::uint64_t index = 0;
  // Must pick the same index as render does, or the picture read ahead is not the one the first
  // render asks for.
  if (auto i = (*reader)->frame_at(*s)) index = probe_.frames == 0 ? 0 : std::min(*i, probe_.frames - 1);
  // The reader keeps the picture it read last: the first render takes it from there.
  (void)(*reader)->frame(index, pool);
}

// ---- Nested ----

std::string Nested::debug() const {
  return fmt::format("Nested {{ id: {}, sequence: {}, size: {}x{} }}", id_.to_string(), sequence_.to_string(),
                     size_.width, size_.height);
}

Fingerprinter& Nested::fingerprint(Fingerprinter& fp) const {
  fp.tag("source.sequence").u64(sequence_.ulid().low).u64(graph_->version.generation).i64(range_.start.ticks);
  retime_.fingerprint(fp);
  return fp;
}

std::int64_t Nested::frame_of(const RationalTime& s) const {
  // Rounds to the nearest frame: 0.51 s at 25 frames per second is 12.75, so frame 13. A time that
  // cannot be rescaled falls back to frame 0.
  auto n = s.rescaled_to_rounded(rate_, te_time::time::Rounding::Nearest);
  return n ? n->ticks : 0;
}

std::expected<Frame, GraphError> Nested::render(const RenderContext& ctx) const {
  auto inside = range_.contains(ctx.time);
  if (!inside || !*inside) return blank(ctx, PixelFormat::Rgba32F, size_);
  auto s = retime_.source_at(ctx.time);
  // Unlike Decode, a retime without an answer inside the range fails the node here and does not
  // give a blank frame.
  if (!s) return std::unexpected(GraphError(te_graph::error::NodeFailed{id_, s.error().display()}));
  te_graph::eval::Reference ref{*graph_, ctx.pool, seed_, rate_};
  auto f = ref.frame(frame_of(*s));
  if (!f) return std::unexpected(std::move(f.error()));
  return f->with_pts(ctx.time);
}

}  // namespace te_factory::video
