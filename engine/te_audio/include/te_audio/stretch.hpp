#pragma once
// Pitch-preserving time-stretch of one channel by phase-aligned overlapping grains.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <te_time/sample_rate.hpp>

namespace te_audio::stretch {

struct StretchRequest {
  double start;           // input position of the first output sample
  double speed;           // input samples per output sample
  std::int64_t out_start; // absolute index of the first output sample
};

class Stretcher {
 public:
  explicit Stretcher(te_time::sample_rate::SampleRate rate);

  std::size_t reach(double speed) const;
  void render(std::span<const float> input, const StretchRequest& request, std::span<float> output) const;

  std::size_t hop() const { return hop_; }
  std::size_t window() const { return window_; }
  std::size_t search() const { return search_; }

 private:
  std::size_t hop_;
  std::size_t window_;
  std::size_t search_;
  std::vector<float> hann_;  // the grain window's factors, one per grain sample
};

}  // namespace te_audio::stretch
