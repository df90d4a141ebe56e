#pragma once
// Readers of one media file: audio blocks at exact sample times, video pictures by frame number.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "te_media/container.hpp"
#include "te_media/decode.hpp"
#include "te_media/error.hpp"
#include "te_media/index.hpp"
#include "te_media/stream.hpp"
#include "te_time/time.hpp"

namespace te_media::reader {

using te_time::time::RationalTime;

// Planar 32-bit float samples, one array per channel, all of one length.
struct AudioBlock {
  std::vector<std::vector<float>> channels;
  RationalTime time{};  // of the first sample, at the stream's tick rate, from the first packet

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

 private:
  AudioReader(container::Container c, container::StreamInfo info, index::MediaIndex index,
              decode::Decoder decoder, container::Packet packet);
  std::expected<std::optional<AudioBlock>, error::MediaError> place(AudioBlock block, std::int64_t s,
                                                                    bool& dropped);

  container::Container container_;
  container::StreamInfo info_;
  std::optional<std::int64_t> pending_target_;
  index::MediaIndex index_;
  decode::Decoder decoder_;
  container::Packet packet_;
  std::uint32_t stream_ = 0;
  std::uint32_t sample_rate_ = 1;
  bool at_end_ = false;
};

}  // namespace te_media::reader
