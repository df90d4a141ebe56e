#pragma once
// Several files of one recording read as one picture sequence and one audio timeline.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "te_image/frame.hpp"
#include "te_image/pool.hpp"
#include "te_media/error.hpp"
#include "te_media/geometry.hpp"
#include "te_media/index.hpp"
#include "te_media/reader.hpp"
#include "te_media/stream.hpp"

namespace te_media::spanned {

using reader::Indexed;
using te_time::time::RationalTime;

struct Part {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  RationalTime start{};
  RationalTime shift{};  // added to the part reader's times to give the source's
};

using Handles = std::vector<std::unique_ptr<stream::MediaStream>>;

// Checks part i against part 0.
std::expected<void, error::MediaError> agree_video(const reader::VideoReader& first, const reader::VideoReader& other,
                                                   std::uint64_t i);

// The index's length of a stream: end of its last entry from its first timestamp.
std::expected<RationalTime, error::MediaError> part_duration(const index::StreamIndex& index);
// Where a stream's first packet lies on its reader's clock, which starts at the file's earliest stream.
std::expected<RationalTime, error::MediaError> part_lead(const index::StreamIndex& index, std::int64_t origin);

class SpannedVideo {
 public:
  static std::expected<SpannedVideo, error::MediaError> open(Handles handles);
  // Joins readers opened elsewhere (for instance with stored indexes).
  static std::expected<SpannedVideo, error::MediaError> joined(std::vector<reader::VideoReader> parts);

  std::expected<te_image::frame::Frame, error::MediaError> frame(std::uint64_t m, const te_image::pool::FramePool& pool);
  std::optional<std::uint64_t> frame_at(const RationalTime& t) const;
  std::vector<Indexed> indexed() const;
  void set_geometry(const geometry::SourceGeometry& g);
  std::expected<void, error::MediaError> relayout();

  std::uint64_t total() const { return total_; }
  const std::vector<Part>& layout() const { return layout_; }
  std::vector<reader::VideoReader>& parts() { return parts_; }

 private:
  explicit SpannedVideo(std::vector<reader::VideoReader> parts) : parts_(std::move(parts)) {}
  std::vector<reader::VideoReader> parts_;
  std::vector<Part> layout_;
  std::uint64_t total_ = 0;
};

class SpannedAudio {
 public:
  static std::expected<SpannedAudio, error::MediaError> open(Handles handles);
  static std::expected<SpannedAudio, error::MediaError> joined(std::vector<reader::AudioReader> parts);

  std::expected<std::optional<reader::AudioBlock>, error::MediaError> next_block();
  std::expected<void, error::MediaError> seek_to(const RationalTime& t);
  std::vector<index::MediaIndex> indexes() const;

  const std::vector<RationalTime>& starts() const { return starts_; }

 private:
  SpannedAudio(std::vector<reader::AudioReader> parts, std::vector<RationalTime> starts,
               std::vector<RationalTime> shifts)
      : parts_(std::move(parts)), starts_(std::move(starts)), shifts_(std::move(shifts)) {}
  std::vector<reader::AudioReader> parts_;
  std::vector<RationalTime> starts_;
  std::vector<RationalTime> shifts_;  // added to each part reader's times
  std::uint64_t current_ = 0;
};

}  // namespace te_media::spanned
