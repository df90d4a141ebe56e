#pragma once
// Band-limited sample-rate conversion of block streams, and varispeed reading of one channel.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include <te_time/sample_rate.hpp>

#include "te_audio/block.hpp"
#include "te_audio/error.hpp"

namespace te_audio::resample {

using te_audio::block::AudioBlock;
using te_audio::block::BlockPool;
using te_audio::block::BlockView;
using te_audio::error::AudioError;
using te_time::sample_rate::SampleRate;

class Resampler {
 public:
  Resampler(SampleRate from, SampleRate to, std::uint16_t channels);

  // Every output frame the input so far fully supports; possibly none.
  std::expected<AudioBlock, AudioError> process(const BlockView& input, const BlockPool& pool);
  // The last frames at the end of the stream, silence taken beyond the input's end.
  std::expected<AudioBlock, AudioError> flush(const BlockPool& pool);

  std::size_t half() const { return half_; }
  double cutoff() const { return cutoff_; }
  std::int64_t base() const { return base_; }
  std::int64_t total() const { return total_; }
  std::int64_t next_out() const { return next_out_; }
  std::size_t history_len() const { return history_.empty() ? 0 : history_[0].size(); }

 private:
  std::expected<AudioBlock, AudioError> emit(const BlockPool& pool, bool final);

  std::vector<std::vector<float>> history_;
  std::size_t half_;
  double cutoff_;
  std::int64_t base_ = 0;
  std::int64_t total_ = 0;
  std::int64_t next_out_ = 0;
  SampleRate from_;
  SampleRate to_;
  std::uint16_t channels_;
  std::vector<double> weights_;  // per-call scratch: the taps of one output frame
  // The tap weights repeat with the output frame's phase (from × n mod to); for rate pairs with
  // few phases they are kept per phase, taps then their sum, filled when first needed.
  std::size_t phases_ = 0;
  std::vector<double> phase_weights_;
  std::vector<bool> phase_ready_;
};

// The span of one varispeed block in input positions.
struct SpeedSpan {
  double start;  // input position of output sample 0
  double end;    // input position output sample `count` would have
  double speed;  // input samples per output sample at output sample 0
};

// Extra input samples needed beyond each end of a span at that speed.
std::size_t speed_reach(double speed);

void resample_speed(std::span<const float> input, const SpeedSpan& span, std::span<float> output);

}  // namespace te_audio::resample
