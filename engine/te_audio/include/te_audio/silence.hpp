/*
 * Declares a finder that takes audio in pieces through push_planes and gives up its result through
 * finish. finish is rvalue-qualified, so it is called as std::move(finder).finish() and the finder
 * is spent afterwards. The result, Silences, holds sample ranges with a frame count and rate, and
 * goes to bytes and back; only the way back can report an error.
 */
#pragma once
// Silence detection with hysteresis and the "TESL" cache blob.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "te_audio/error.hpp"

namespace te_audio::silence {

using te_audio::error::AudioError;

struct SilenceSettings {
  double threshold_db;
  double rise_db;
  double min_duration;  // seconds

  // "t-40.00r6.00m0.500"
  std::string fingerprint() const;
};

struct Silences {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // [start, end) in samples
  std::uint64_t frames = 0;
  std::uint32_t rate = 0;

  std::vector<std::uint8_t> to_bytes() const;
  static std::expected<Silences, AudioError> from_bytes(std::span<const std::uint8_t> blob);
  bool operator==(const Silences&) const = default;
};

class SilenceFinder {
 public:
  SilenceFinder(std::uint16_t channels, std::uint32_t rate, const SilenceSettings& settings);

  std::expected<void, AudioError> push_planes(std::span<const std::span<const float>> planes);
  Silences finish() &&;

  std::size_t window() const { return window_; }
  std::size_t min_samples() const { return min_samples_; }

 private:
  void close_window();

  std::vector<double> sums_;
  std::size_t window_;
  double enter_;
  double leave_;
  std::size_t min_samples_;
  std::size_t filled_ = 0;
  std::uint64_t consumed_ = 0;
  // A new finder counts as silent with run_start_ at 0, so a run can begin at the very first
  // sample.
  bool silent_ = true;
  bool open_ = true;
  std::uint64_t run_start_ = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;
  std::uint32_t rate_;
  std::uint16_t channels_;
};

}  // namespace te_audio::silence
