/*
 * Lists the packets of chosen streams in timestamp order, in one pass over the container without
 * decoding. build_for gathers raw entries for each stream, and finish sorts them, fills in
 * durations, notes keyframes and estimates the rate. Each of those steps relies on the one before,
 * and count_at_or_before relies on the sorting for its binary search.
 */
#include "te_media/index.hpp"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavformat/avformat.h>
}

#include "te_media/messages.hpp"

namespace te_media::index {

namespace m = messages;

StreamIndex finish(std::uint32_t stream, Building b) {
  StreamIndex s;
  s.stream = stream;
  s.time_base = b.time_base;
  s.kind = b.kind;
  s.corrupt_packets = b.corrupt_packets;
  s.entries = std::move(b.entries);
  auto& e = s.entries;
  // Stable, so packets with equal timestamps keep their file order.
  std::stable_sort(e.begin(), e.end(),
                   [](const IndexEntry& x, const IndexEntry& y) { return x.timestamp < y.timestamp; });
  for (std::size_t i = 0; i < e.size(); ++i) {
    // A missing duration becomes the gap to the next entry, and the last entry copies its
    // neighbour: stamps 0, 40, 100 get 40, 60, 60. Equal stamps give 0, and so does a lone entry.
    if (e[i].duration > 0) continue;
    if (i + 1 < e.size()) {
      // Sorted, so the difference is never negative; it may still overflow on hostile input.
      std::int64_t d = 0;
      if (__builtin_sub_overflow(e[i + 1].timestamp, e[i].timestamp, &d)) d = 0;
      e[i].duration = d < 0 ? 0 : d;
    } else if (i > 0) {
      e[i].duration = e[i - 1].duration;
    }
  }
  // Keyframes are stored as positions in the sorted list, so this must follow the sort.
  for (std::size_t i = 0; i < e.size(); ++i)
    if (e[i].keyframe) s.keyframes.push_back(static_cast<std::uint32_t>(i));
  if (e.size() >= 2) {
    std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
    std::int64_t longest = std::numeric_limits<std::int64_t>::min();
    // The last entry is left out because its duration may be a mere copy.
    for (std::size_t i = 0; i + 1 < e.size(); ++i) {
      shortest = std::min(shortest, e[i].duration);
      longest = std::max(longest, e[i].duration);
    }
    if (shortest > 0) {
      if (shortest == longest) {
        std::int64_t den = 0;
        if (!__builtin_mul_overflow(shortest, s.time_base.den(), &den)) {
          // The time base is in ticks per second, so 90000/1 with a duration of 3600 gives
          // 90000/3600 = 25 pictures a second.
          auto r = Rational::make(s.time_base.num(), den);
          if (r && r->num() > 0) s.rate = RateEstimate{RateEstimate::Kind::Constant, *r, 0, 0};
        }
      } else {
        s.rate = RateEstimate{RateEstimate::Kind::Variable, Rational::constant(1, 1), shortest, longest};
      }
    }
  }
  s.first_timestamp = e.empty() ? 0 : e.front().timestamp;
  return s;
}


// Rewinds before and after the pass, so success leaves the container at its start. Unknown stream
// numbers are skipped, but one failed read abandons the whole index.
std::expected<MediaIndex, error::MediaError> MediaIndex::build_for(
    container::Container& c, std::span<const std::uint32_t> streams) {
  if (!c.seekable()) return std::unexpected(error::NeedsSeeking{m::seeking_index});
  std::map<std::uint32_t, Building> building;
  for (const std::uint32_t i : streams) {
    if (i >= c.streams().size()) continue;
    building[i] = Building{{}, c.streams()[i].time_base, c.streams()[i].kind, 0};
  }
  if (auto r = c.rewind(); !r) return std::unexpected(r.error());
  auto packet = container::Packet::make();
  if (!packet) return std::unexpected(packet.error());
  AVPacket* p = packet->get();
  for (;;) {
    // Releasing at the top of the loop covers every continue below.
    av_packet_unref(p);
    const int r = c.read(p);
    if (r == AVERROR_EOF) break;
    if (r < 0) return std::unexpected(c.explain(m::step_read_packet, r));
    if (p->stream_index < 0) continue;
    auto it = building.find(static_cast<std::uint32_t>(p->stream_index));
    if (it == building.end()) continue;
    // A packet with neither stamp has no place in the order, so it is dropped before even the
    // corrupt count.
    if (p->pts == AV_NOPTS_VALUE && p->dts == AV_NOPTS_VALUE) continue;
    if (p->flags & AV_PKT_FLAG_CORRUPT) ++it->second.corrupt_packets;
    IndexEntry e;
    if (p->pos >= 0) e.byte_position = static_cast<std::uint64_t>(p->pos);
    e.timestamp = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    e.duration = p->duration > 0 ? p->duration : 0;
    e.size = p->size < 0 ? 0 : p->size;
    e.keyframe = (p->flags & AV_PKT_FLAG_KEY) != 0;
    it->second.entries.push_back(e);
  }
  av_packet_unref(p);
  if (auto r = c.rewind(); !r) return std::unexpected(r.error());
  MediaIndex index;
  // A wanted stream that gave no packets still gets an index, with no entries.
  for (auto& [i, b] : building) index.insert(finish(i, std::move(b)));
  return index;
}

// The pointer refers into this object's own map, so it must not outlive the index.
const StreamIndex* MediaIndex::stream(std::uint32_t index) const {
  auto it = streams_.find(index);
  return it == streams_.end() ? nullptr : &it->second;
}

// Stamps 0, 40, 80 with t = 40 give 2. The entry current at t is the result minus one, so callers
// must rule out 0 first.
std::size_t count_at_or_before(const StreamIndex& index, std::int64_t t) {
  auto it = std::upper_bound(index.entries.begin(), index.entries.end(), t,
                             [](std::int64_t v, const IndexEntry& e) { return v < e.timestamp; });
  return static_cast<std::size_t>(it - index.entries.begin());
}

}  // namespace te_media::index
