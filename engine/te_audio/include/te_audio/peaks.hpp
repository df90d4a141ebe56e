/*
 * Boils sound down to minimum, maximum and RMS per bucket, at ever coarser levels. Planes go into
 * a PeakBuilder through push_planes; finish then gives the PeakPyramid, which to_bytes and
 * from_bytes carry to and from a blob.
 */
#pragma once
// Waveform peak pyramids and their "TEPK" cache blob.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "te_audio/error.hpp"

namespace te_audio::peaks {

using te_audio::error::AudioError;

inline constexpr std::size_t bucket_samples = 256;

struct Bucket {
  float min;
  float max;
  float rms;
  bool operator==(const Bucket&) const = default;
};

struct PeakPyramid {
  // Each level time-major, channel-minor; level k has buckets of 256 × 2^k samples.
  std::vector<std::vector<Bucket>> levels;
  std::uint64_t frames = 0;
  std::uint32_t rate = 0;
  // Also the step between one channel's buckets in a level: with 2 channels, bucket 3 of channel 1
  // sits at 3 × 2 + 1 = 7.
  std::uint16_t channels = 0;

  std::size_t bucket_count(std::size_t level) const;
  std::vector<Bucket> window(std::size_t level, std::size_t first, std::size_t last) const;
  std::vector<std::uint8_t> to_bytes() const;
  static std::expected<PeakPyramid, AudioError> from_bytes(std::span<const std::uint8_t> blob);
};

class PeakBuilder {
 public:
  PeakBuilder(std::uint16_t channels, std::uint32_t rate);

  std::expected<void, AudioError> push_planes(std::span<const std::span<const float>> planes);
  // Callable only on an rvalue, as in std::move(builder).finish(), which marks the builder as used
  // up.
  PeakPyramid finish() &&;

 private:
  void close_bucket();

  struct Acc {
    float min;
    float max;
    double squares;
  };
  std::vector<Bucket> buckets_;
  std::vector<Acc> acc_;
  std::uint64_t total_ = 0;
  std::size_t filled_ = 0;
  std::uint32_t rate_;
  std::uint16_t channels_;
};

}  // namespace te_audio::peaks
