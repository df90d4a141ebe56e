/*
 * Supplies the audio tests with time stamps, sample blocks and tones, so that a test can state its
 * input as plain vectors and read results back the same way.
 */
#pragma once
// Small helpers shared by the audio tests.
#include <cmath>
#include <vector>

#include <te_audio/block.hpp>
#include <te_time/time.hpp>

namespace te_audio::test {

inline te_time::time::RationalTime at(std::int64_t sample, std::int64_t rate = 48000) {
  return te_time::time::RationalTime{sample, te_time::rational::Rational::constant(rate, 1)};
}

// A frozen block whose plane c holds planes[c].
inline te_audio::block::AudioBlock block_of(const te_audio::block::BlockPool& pool,
                                            const std::vector<std::vector<float>>& planes) {
  // The first plane sets the length, so the other planes must hold at least as many samples.
  const std::size_t frames = planes.empty() ? 0 : planes[0].size();
  auto buf = pool.acquire(static_cast<std::uint16_t>(planes.size()), frames).value();
  for (std::size_t c = 0; c < planes.size(); ++c)
    for (std::size_t i = 0; i < frames; ++i) buf.plane_ptr(c)[i] = planes[c][i];
  return std::move(buf).freeze(at(0));
}

// Copies the samples, so the result stays valid after the block is gone.
inline std::vector<float> plane_vec(const te_audio::block::AudioBlock& b, std::size_t c) {
  auto p = b.plane(c).value();
  return std::vector<float>(p.begin(), p.end());
}

// Starts at phase zero: sample 0 is 0, and 440 Hz at 48000 repeats about every 109 samples.
inline std::vector<float> sine(std::size_t n, double freq, double rate, double amp = 0.5) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(amp * std::sin(2 * M_PI * freq * i / rate));
  return v;
}

}  // namespace te_audio::test
