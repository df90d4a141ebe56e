#pragma once
// Every packet of the chosen streams, read once without decoding, for exact seeking and counting.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "te_media/container.hpp"
#include "te_media/error.hpp"

namespace te_media::index {

using container::StreamKind;
using te_time::rational::Rational;

struct IndexEntry {
  std::optional<std::uint64_t> byte_position;
  std::int64_t timestamp = 0;
  std::int64_t duration = 0;
  std::int32_t size = 0;
  bool keyframe = false;
  bool operator==(const IndexEntry&) const = default;
};

struct RateEstimate {
  enum class Kind : std::uint8_t { Constant, Variable, NoEstimate };
  Kind kind = Kind::NoEstimate;
  Rational rate = Rational::constant(1, 1);  // Constant
  std::int64_t shortest = 0;                 // Variable
  std::int64_t longest = 0;                  // Variable
  bool operator==(const RateEstimate&) const = default;
};

struct StreamIndex {
  RateEstimate rate{};
  std::vector<IndexEntry> entries;
  std::vector<std::uint32_t> keyframes;
  std::uint32_t stream = 0;
  Rational time_base = Rational::constant(1000000, 1);
  std::uint64_t corrupt_packets = 0;
  std::int64_t first_timestamp = 0;
  StreamKind kind = StreamKind::Other;
};

// One stream's packets in reading order, before sorting.
struct Building {
  std::vector<IndexEntry> entries;
  Rational time_base = Rational::constant(1000000, 1);
  StreamKind kind = StreamKind::Other;
  std::uint64_t corrupt_packets = 0;
};

// Sorts, completes durations, lists keyframes and estimates the rate.
StreamIndex finish(std::uint32_t stream, Building building);

class MediaIndex {
 public:
  static std::expected<MediaIndex, error::MediaError> build_for(container::Container& container,
                                                                std::span<const std::uint32_t> streams);
  const StreamIndex* stream(std::uint32_t index) const;
  const std::map<std::uint32_t, StreamIndex>& streams() const { return streams_; }
  void insert(StreamIndex s) { streams_[s.stream] = std::move(s); }

 private:
  std::map<std::uint32_t, StreamIndex> streams_;
};

// Entries whose timestamp is at or before t (a bisection over the sorted entries).
std::size_t count_at_or_before(const StreamIndex& index, std::int64_t t);

}  // namespace te_media::index
