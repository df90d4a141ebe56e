/*
 * Joins several media parts into one continuous video or audio stream. Opening wraps each handle
 * in a reader, checks that the later parts match the first, then walks the parts in order to give
 * each a start on the joined timeline and a shift from its own time to that timeline. Lookups
 * binary-search those starts, hand the request to the part's reader in local terms, and add the
 * shift to the times that come back. Audio also keeps a current part, which reading advances and
 * seeking sets.
 */
#include "te_media/spanned.hpp"

#include <algorithm>

#include "te_media/messages.hpp"

namespace te_media::spanned {

namespace m = messages;
using te_time::time::TimeError;

// Length in the part's own ticks, from its first timestamp to the end of its last entry: a last
// entry at 900 lasting 100, with a first timestamp of 50, gives 950. The entries must not be
// empty, since back() is read unchecked; both layout loops test for that before calling.
std::expected<RationalTime, error::MediaError> part_duration(const index::StreamIndex& s) {
  if (s.time_base.num() <= 0) return std::unexpected(error::Time{TimeError::NonPositiveRate});
  const auto& last = s.entries.back();
  std::int64_t v = 0;
  // The builtins report 64-bit overflow instead of wrapping, so extreme timestamps become an error
  // rather than a wrong length.
  if (__builtin_add_overflow(last.timestamp, last.duration, &v) || __builtin_sub_overflow(v, s.first_timestamp, &v))
    return std::unexpected(error::Time{TimeError::Overflow});
  return RationalTime{v, s.time_base};
}

// How far the part's first timestamp lies after the given origin, in the part's ticks. It is
// negative when the stream starts before the origin.
std::expected<RationalTime, error::MediaError> part_lead(const index::StreamIndex& s, std::int64_t origin) {
  if (s.time_base.num() <= 0) return std::unexpected(error::Time{TimeError::NonPositiveRate});
  std::int64_t v = 0;
  if (__builtin_sub_overflow(s.first_timestamp, origin, &v)) return std::unexpected(error::Time{TimeError::Overflow});
  return RationalTime{v, s.time_base};
}

namespace {

// Two absent rates count as equal; one absent and one present do not. The second test dereferences
// b just when both are present.
bool same_rate(const std::optional<te_time::rational::Rational>& a, const std::optional<te_time::rational::Rational>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

}  // namespace

// Reports the first difference found, with i as the index of the offending part. Presence is
// tested first because the later checks dereference the video info of both sides.
std::expected<void, error::MediaError> agree_video(const reader::VideoReader& first, const reader::VideoReader& other,
                                                   std::uint64_t i) {
  const auto& a = first.stream_info();
  const auto& b = other.stream_info();
  auto mismatch = [&](std::string_view reason) { return std::unexpected(error::PartMismatch{i, reason}); };
  if (!a.video || !b.video) return mismatch(m::part_video_presence);
  if (!(a.video->size == b.video->size)) return mismatch(m::part_size);
  if (a.video->pixel_layout != b.video->pixel_layout) return mismatch(m::part_pixel_layout);
  if (a.codec != b.codec) return mismatch(m::part_codec);
  if (!same_rate(a.video->average_rate, b.video->average_rate)) return mismatch(m::part_frame_rate);
  if (a.video->field_order != b.video->field_order) return mismatch(m::part_field_order);
  if (!(a.video->sample_aspect == b.video->sample_aspect)) return mismatch(m::part_sample_aspect);
  return {};
}

std::expected<SpannedVideo, error::MediaError> SpannedVideo::open(Handles handles) {
  if (handles.empty()) return std::unexpected(error::NoParts{});
  std::vector<reader::VideoReader> parts;
  for (auto& h : handles) {
    auto r = reader::VideoReader::over(std::move(h), std::nullopt);
    if (!r) return std::unexpected(r.error());
    parts.push_back(std::move(*r));
  }
  return joined(std::move(parts));
}

// Each later part is compared with part 0, which is enough to make them agree with one another. A
// single part skips the comparison.
std::expected<SpannedVideo, error::MediaError> SpannedVideo::joined(std::vector<reader::VideoReader> parts) {
  if (parts.empty()) return std::unexpected(error::NoParts{});
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (auto a = agree_video(parts[0], parts[i], i); !a) return std::unexpected(a.error());
  SpannedVideo v(std::move(parts));
  if (auto l = v.relayout(); !l) return std::unexpected(l.error());
  return v;
}

// Builds the layout in locals and stores it at the end, so a failure halfway leaves layout_ and
// total_ as they were.
std::expected<void, error::MediaError> SpannedVideo::relayout() {
  // The first part keeps its offset between sound and picture; each later one follows the
  // end of the one before.
  auto start = part_lead(parts_[0].stream_index(), parts_[0].origin());
  if (!start) return std::unexpected(start.error());
  std::vector<Part> layout;
  std::uint64_t total = 0;
  RationalTime at = *start;
  for (const auto& r : parts_) {
    const auto& si = r.stream_index();
    const std::uint64_t count = r.output_count();
    auto lead = part_lead(si, r.origin());
    if (!lead) return std::unexpected(lead.error());
    // Shift is what turns a part's local time into joined time. With equal time bases, a first
    // part with lead 10 and length 1000 gets shift 0 and ends at 1010; a second part with lead 5
    // then gets shift 1005, so its first picture, locally at 5, lands on 1010.
    auto shift = at.checked_sub(*lead);
    if (!shift) return std::unexpected(error::Time{shift.error()});
    layout.push_back(Part{total, count, at, *shift});
    // Must stay ahead of part_duration, which reads the last entry.
    if (si.entries.empty()) return std::unexpected(error::NoReadableStream{});
    auto d = part_duration(si);
    if (!d) return std::unexpected(d.error());
    auto next = at.checked_add(*d);
    if (!next) return std::unexpected(error::Time{next.error()});
    at = *next;
    total += count;
  }
  layout_ = std::move(layout);
  total_ = total;
  return {};
}

std::expected<te_image::frame::Frame, error::MediaError> SpannedVideo::frame(std::uint64_t m,
                                                                             const te_image::pool::FramePool& pool) {
  // Finds the first part that begins after m; the one before it holds m. With counts 10 and 5 the
  // parts begin at 0 and 10, so m = 12 picks the second part and its local frame 2. A part with no
  // frames shares its first number with the next part and is passed over.
  auto it = std::upper_bound(layout_.begin(), layout_.end(), m, [](std::uint64_t v, const Part& p) { return v < p.first; });
  if (it == layout_.begin()) return std::unexpected(error::NoSuchFrame{m, total_});
  const Part& part = *(it - 1);
  // Catches numbers past the end: with 15 frames in total, m = 15 still lands on the last part and
  // is refused here.
  if (m >= part.first + part.count) return std::unexpected(error::NoSuchFrame{m, total_});
  auto f = parts_[static_cast<std::size_t>(it - 1 - layout_.begin())].frame(m - part.first, pool);
  if (!f) return f;
  // The reader stamps the frame in the part's own time, so the shift is added before the frame
  // leaves.
  auto t = f->pts().checked_add(part.shift);
  if (!t) return std::unexpected(error::Time{t.error()});
  return f->with_pts(*t);
}

// Inverse direction of frame(): joined time to joined frame number. Times before the first start,
// times that cannot be shifted and times the part's reader has no frame for all give nullopt.
std::optional<std::uint64_t> SpannedVideo::frame_at(const RationalTime& t) const {
  if (layout_.empty() || t < layout_.front().start) return std::nullopt;
  auto it = std::upper_bound(layout_.begin(), layout_.end(), t, [](const RationalTime& v, const Part& p) { return v < p.start; });
  const Part& part = *(it - 1);
  auto local = t.checked_sub(part.shift);
  if (!local) return std::nullopt;
  auto k = parts_[static_cast<std::size_t>(it - 1 - layout_.begin())].frame_at(*local);
  if (!k) return std::nullopt;
  return part.first + *k;
}

std::vector<Indexed> SpannedVideo::indexed() const {
  std::vector<Indexed> out;
  for (const auto& r : parts_) out.push_back(r.indexed());
  return out;
}

void SpannedVideo::set_geometry(const geometry::SourceGeometry& g) {
  for (auto& r : parts_) r.set_geometry(g);
}

// ---- audio

std::expected<SpannedAudio, error::MediaError> SpannedAudio::open(Handles handles) {
  if (handles.empty()) return std::unexpected(error::NoParts{});
  std::vector<reader::AudioReader> parts;
  for (auto& h : handles) {
    auto r = reader::AudioReader::over(std::move(h), std::nullopt);
    if (!r) return std::unexpected(r.error());
    parts.push_back(std::move(*r));
  }
  return joined(std::move(parts));
}

// Lays the parts out by the same rule as SpannedVideo::relayout, but keeps the starts and shifts
// as two parallel vectors indexed by part.
std::expected<SpannedAudio, error::MediaError> SpannedAudio::joined(std::vector<reader::AudioReader> parts) {
  if (parts.empty()) return std::unexpected(error::NoParts{});
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const auto& a = parts[0].stream_info();
    const auto& b = parts[i].stream_info();
    auto mismatch = [&](std::string_view reason) { return std::unexpected(error::PartMismatch{i, reason}); };
    if (!a.audio || !b.audio) return mismatch(m::part_audio_presence);
    if (a.audio->sample_rate != b.audio->sample_rate) return mismatch(m::part_sample_rate);
    if (a.audio->channels != b.audio->channels) return mismatch(m::part_channels);
    if (a.codec != b.codec) return mismatch(m::part_codec);
  }
  auto start = part_lead(parts[0].stream_index(), parts[0].origin());
  if (!start) return std::unexpected(start.error());
  std::vector<RationalTime> starts, shifts;
  RationalTime at = *start;
  for (const auto& r : parts) {
    starts.push_back(at);
    const auto& si = r.stream_index();
    auto lead = part_lead(si, r.origin());
    if (!lead) return std::unexpected(lead.error());
    auto shift = at.checked_sub(*lead);
    if (!shift) return std::unexpected(error::Time{shift.error()});
    shifts.push_back(*shift);
    if (si.entries.empty()) return std::unexpected(error::NoReadableStream{});
    auto d = part_duration(si);
    if (!d) return std::unexpected(d.error());
    auto next = at.checked_add(*d);
    if (!next) return std::unexpected(error::Time{next.error()});
    at = *next;
  }
  return SpannedAudio(std::move(parts), std::move(starts), std::move(shifts));
}

// An empty optional from a part means that part is used up, and the loop moves to the next one. An
// empty optional from here means the whole span has ended, and it repeats until seek_to moves
// back. An error leaves current_ where it was.
std::expected<std::optional<reader::AudioBlock>, error::MediaError> SpannedAudio::next_block() {
  for (;;) {
    if (current_ >= parts_.size()) return std::optional<reader::AudioBlock>{};
    auto b = parts_[current_].next_block();
    if (!b) return b;
    if (*b) {
      auto t = (*b)->time.checked_add(shifts_[current_]);
      if (!t) return std::unexpected(error::Time{t.error()});
      (*b)->time = *t;
      return b;
    }
    ++current_;
    if (current_ >= parts_.size()) return std::optional<reader::AudioBlock>{};
    const auto& si = parts_[current_].stream_index();
    if (si.time_base.num() <= 0) return std::unexpected(error::Time{TimeError::NonPositiveRate});
    // The next part may have been read before an earlier seek went back, so it is rewound to its
    // local zero before its first block is taken.
    if (auto s = parts_[current_].seek_to(RationalTime{0, si.time_base}); !s) return std::unexpected(s.error());
  }
}

std::expected<void, error::MediaError> SpannedAudio::seek_to(const RationalTime& t) {
  auto it = std::upper_bound(starts_.begin(), starts_.end(), t, [](const RationalTime& v, const RationalTime& s) { return v < s; });
  // A time before the first start goes to part 0 and is left to that reader as an earlier local
  // time; a time past the end goes to the last part.
  const std::size_t part = it == starts_.begin() ? 0 : static_cast<std::size_t>(it - 1 - starts_.begin());
  auto local = t.checked_sub(shifts_[part]);
  if (!local) return std::unexpected(error::Time{local.error()});
  if (auto s = parts_[part].seek_to(*local); !s) return s;
  // Set after the part's own seek succeeds, so a failed seek does not change which part is read
  // next.
  current_ = part;
  return {};
}

std::vector<index::MediaIndex> SpannedAudio::indexes() const {
  std::vector<index::MediaIndex> out;
  for (const auto& r : parts_) out.push_back(r.media_index());
  return out;
}

}  // namespace te_media::spanned
