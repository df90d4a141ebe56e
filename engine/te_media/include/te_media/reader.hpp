#pragma once
// Readers of one media file: audio blocks at exact sample times, video pictures by frame number.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "te_image/frame.hpp"
#include "te_image/pool.hpp"
#include "te_media/cache.hpp"
#include "te_media/container.hpp"
#include "te_media/decode.hpp"
#include "te_media/error.hpp"
#include "te_media/fields.hpp"
#include "te_media/geometry.hpp"
#include "te_media/index.hpp"
#include "te_media/stream.hpp"
#include "te_time/time.hpp"

namespace te_media::reader {

using te_time::time::RationalTime;

// Planar 32-bit float samples, one array per channel, all of one length.
struct AudioBlock {
  std::vector<std::vector<float>> channels;
  RationalTime time{};  // of the first sample, in samples from the source's time zero

  std::size_t samples() const { return channels.empty() ? 0 : channels.front().size(); }
};

class AudioReader {
 public:
  static std::expected<AudioReader, error::MediaError> over(std::unique_ptr<stream::MediaStream> stream,
                                                            std::optional<index::MediaIndex> index);

  // The next block, empty at the end of the stream.
  std::expected<std::optional<AudioBlock>, error::MediaError> next_block();
  std::expected<void, error::MediaError> seek_to(RationalTime time);

  const container::StreamInfo& stream_info() const { return info_; }
  const index::MediaIndex& media_index() const { return index_; }
  const index::StreamIndex& stream_index() const { return *index_.stream(stream_); }
  // Stream ticks of the time zero: the earliest start of the file's pictures and sound.
  std::int64_t origin() const { return origin_; }

 private:
  AudioReader(container::Container c, container::StreamInfo info, index::MediaIndex index,
              decode::Decoder decoder, container::Packet packet);
  std::expected<std::optional<AudioBlock>, error::MediaError> place(AudioBlock block, std::int64_t s,
                                                                    bool& dropped);
  // A frame timestamp as a sample position from the time zero, rounded; absent without one.
  std::expected<std::optional<std::int64_t>, error::MediaError> approximate(std::int64_t ts) const;
  bool coarse() const;
  std::int64_t slack() const;
  std::int64_t snap(std::int64_t approx, std::int64_t samples) const;
  // The entry to start decoding at so that the samples from target_ticks on come out as in
  // one continuous decode.
  std::size_t run_in_entry(std::int64_t target_ticks) const;
  // Positions the container at entry k and makes the decoder ready to decode from there.
  std::expected<void, error::MediaError> restart(std::size_t k);

  container::Container container_;
  container::StreamInfo info_;
  std::optional<std::int64_t> pending_target_;  // sample position the next block starts at
  index::MediaIndex index_;
  decode::Decoder decoder_;
  container::Packet packet_;
  std::uint32_t stream_ = 0;
  std::uint32_t sample_rate_ = 1;
  std::int64_t origin_ = 0;                      // stream ticks of the time zero
  std::optional<std::int64_t> next_;             // sample position of the next decoded sample
  std::optional<std::int64_t> first_position_;   // of the first frame of a decode from the start
  std::int64_t first_count_ = 0;                 // its samples
  std::optional<std::size_t> relabel_next_;      // index entry of the next packet after a byte seek
  bool from_start_ = true;                       // decoding from the true start, nothing placed yet
  bool fixed_frames_ = false;                    // every packet but the last lasts as long
  bool at_end_ = false;
};

// An index with the cadence found for it, kept to reopen a file without reading it through.
struct Indexed {
  index::MediaIndex index;
  fields::Cadence cadence;
};

class VideoReader {
 public:
  static std::expected<VideoReader, error::MediaError> over(std::unique_ptr<stream::MediaStream> stream,
                                                            std::optional<Indexed> stored);

  // Output frame m, after cadence, geometry and cache.
  std::expected<te_image::frame::Frame, error::MediaError> frame(std::uint64_t m, const te_image::pool::FramePool& pool);
  // The output frame shown at t (from the file's time zero, the earliest start of its pictures
  // and sound), if any.
  std::optional<std::uint64_t> frame_at(const RationalTime& t) const;
  // The decoded picture of index entry n, stamped with the entry's time.
  std::expected<te_image::frame::Frame, error::MediaError> source_frame(std::uint64_t n,
                                                                        const te_image::pool::FramePool& pool);
  std::expected<RationalTime, error::MediaError> half_step(std::uint64_t n) const;
  std::expected<fields::Cadence, error::MediaError> detect_cadence(const te_image::pool::FramePool& pool);

  std::uint64_t output_count() const;
  std::uint64_t entry_count() const { return stream_index().entries.size(); }
  const fields::Cadence& cadence() const { return cadence_; }
  const geometry::SourceGeometry& source_geometry() const { return geometry_; }
  void set_geometry(geometry::SourceGeometry g);
  void clear_cache() { cache_.clear(); }
  Indexed indexed() const { return Indexed{index_, cadence_}; }
  const container::StreamInfo& stream_info() const { return info_; }
  const index::StreamIndex& stream_index() const { return *index_.stream(info_.index); }
  // Stream ticks of the time zero: the earliest start of the file's pictures and sound.
  std::int64_t origin() const { return origin_; }

 private:
  VideoReader(container::Container c, container::StreamInfo info, index::MediaIndex index, decode::Decoder d,
              container::Packet p, geometry::SourceGeometry g);
  std::expected<te_image::frame::Frame, error::MediaError> output(std::uint64_t m,
                                                                  const te_image::pool::FramePool& pool);
  // The entry a decoded picture of a decode-times-only stream shows, by its place in presentation
  // order; none for a picture whose place is not known (the first one after a seek without a stamp).
  std::optional<std::uint64_t> entry_in_order(const AVFrame* f);

  container::Container container_;
  container::StreamInfo info_;
  index::MediaIndex index_;
  decode::Decoder decoder_;
  container::Packet packet_;
  std::int64_t origin_ = 0;  // stream ticks of the file's time zero
  std::optional<std::uint64_t> decode_position_;
  bool drained_ = false;
  std::uint64_t flushed_ = 0;  // pictures without a releasing packet let out since the drain
  bool decode_times_ = false;  // the container stores decode times only: pictures are matched by order
  bool still_ = false;         // a picture file: each packet is one whole picture
  std::optional<std::pair<std::uint64_t, te_image::frame::Frame>> last_;
  std::optional<fields::FieldParity> last_parity_;
  fields::Cadence cadence_{};
  geometry::SourceGeometry geometry_{};
  cache::FrameCache cache_{0};
};

// Output frames of a stream of `entries` pictures under a cadence.
std::uint64_t output_count(const fields::Cadence& cadence, std::uint64_t entries);

}  // namespace te_media::reader
