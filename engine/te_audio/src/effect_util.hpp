#pragma once
// Helpers of the effect processors: run edges and sampling at absolute sample indices.
#include <algorithm>
#include <cstdint>

#include <te_time/sample_rate.hpp>
#include <te_types/anim.hpp>

#include "te_audio/effect.hpp"
#include "te_audio/error.hpp"

namespace te_audio::detail {

// Parameters are sampled on a grid of 256 absolute samples.
inline constexpr std::int64_t run_grid = 256;

// Length of the run starting at absolute index a, at most `left` frames.
inline std::size_t run_length(std::int64_t a, std::size_t left) {
  const std::int64_t mod = ((a % run_grid) + run_grid) % run_grid;
  return std::min<std::size_t>(left, static_cast<std::size_t>(run_grid - mod));
}

inline te_time::time::RationalTime time_at(te_time::sample_rate::SampleRate rate, std::int64_t index,
                                           const te_time::time::RationalTime& fallback) {
  auto t = rate.sample(index);
  return t ? *t : fallback;
}

inline double sample_at(const te_types::anim::Animated<double>& v, te_time::sample_rate::SampleRate rate,
                        std::int64_t index, const te_time::time::RationalTime& fallback) {
  if (const double* s = v.static_value()) return *s;
  return v.sample(time_at(rate, index, fallback));
}

// The input must hold every frame the call reads, with the node's channel count.
inline std::expected<void, te_audio::error::AudioError> check_span(const te_audio::effect::ProcessSpan& s,
                                                                  std::uint16_t channels, std::size_t need) {
  if (s.input.channels != channels)
    return std::unexpected(te_audio::error::AudioError(te_audio::error::WrongChannelCount{channels, s.input.channels}));
  if (s.input.frames < need)
    return std::unexpected(te_audio::error::AudioError(te_audio::error::WrongLength{need, s.input.frames}));
  return {};
}

}  // namespace te_audio::detail
