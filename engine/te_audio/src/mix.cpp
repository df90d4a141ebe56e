/*
 * Adds, scales and crossfades windows of planar float blocks, with gains that move linearly across
 * the window. Channel counts and bounds are checked before a sample is touched, so a refused call
 * leaves the destination as it was. Summing and crossfading add to what the destination already
 * holds, while the plain gain function multiplies in place. A window sits at the same offset in
 * source and destination.
 */
#include "te_audio/mix.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <te_time/numeric.hpp>

namespace te_audio::mix {

using te_audio::error::WrongChannelCount;
using te_audio::error::WrongLength;

namespace {

// Compares with the room left above start, so the sum cannot wrap. A wrapped end could be small
// and pass the bounds check; the saturated one is refused by any block shorter than the maximum.
std::size_t saturating_end(std::size_t start, std::size_t length) {
  return length > std::numeric_limits<std::size_t>::max() - start ? std::numeric_limits<std::size_t>::max()
                                                                   : start + length;
}

// Gain at position i of a window of the given length; defined in single precision.
inline float ramp(std::size_t i, float len, float g0, float g1) {
  // The end gain is not reached inside the window: 4 frames from 0 to 1 give 0, 0.25, 0.5 and
  // 0.75, and a following window can start at 1 without repeating a step. With length 0 the
  // callers' loops do not run, so there is no division by zero.
  return (static_cast<float>(i) / len) * (g1 - g0) + g0;
}

}  // namespace

std::expected<void, AudioError> sum_window_into(BlockBuf& dest, const BlockView& source, std::size_t start,
                                                std::size_t length, float g0, float g1) {
  if (dest.channels() != source.channels)
    return std::unexpected(AudioError(WrongChannelCount{dest.channels(), source.channels}));
  if (dest.frames() != source.frames) return std::unexpected(AudioError(WrongLength{dest.frames(), source.frames}));
  const std::size_t end = saturating_end(start, length);
  if (end > dest.frames()) return std::unexpected(AudioError(WrongLength{end, dest.frames()}));
  const float len = static_cast<float>(length);
  for (std::size_t c = 0; c < dest.channels(); ++c) {
    float* d = dest.plane_ptr(c) + start;
    const float* s = source.plane_ptr(c) + start;
    // Exact comparison is intended: unity gain needs no multiplication, and equal gains need no
    // ramp.
    if (g0 == 1.0f && g1 == 1.0f) {
      for (std::size_t i = 0; i < length; ++i) d[i] += s[i];
    } else if (g0 == g1) {
      for (std::size_t i = 0; i < length; ++i) d[i] += s[i] * g0;
    } else {
      for (std::size_t i = 0; i < length; ++i) d[i] += s[i] * ramp(i, len, g0, g1);
    }
  }
  return {};
}

// The window is the whole destination; a source of another length is refused by the callee.
std::expected<void, AudioError> sum_into(BlockBuf& dest, const BlockView& source, float g0, float g1) {
  return sum_window_into(dest, source, 0, dest.frames(), g0, g1);
}

std::expected<void, AudioError> apply_gain_window(BlockBuf& block, std::size_t start, std::size_t length, float g0,
                                                  float g1) {
  const std::size_t end = saturating_end(start, length);
  if (end > block.frames()) return std::unexpected(AudioError(WrongLength{end, block.frames()}));
  // Unity gain returns early only after the bounds check, so a bad window is an error whatever the
  // gains are.
  if (g0 == 1.0f && g1 == 1.0f) return {};
  const float len = static_cast<float>(length);
  for (std::size_t c = 0; c < block.channels(); ++c) {
    float* d = block.plane_ptr(c) + start;
    if (g0 == g1) {
      for (std::size_t i = 0; i < length; ++i) d[i] *= g0;
    } else {
      for (std::size_t i = 0; i < length; ++i) d[i] *= ramp(i, len, g0, g1);
    }
  }
  return {};
}

// p0 and p1 are positions within the fade, where 0 is all outgoing and 1 all incoming. One window
// may cover just a part, such as 0.25 to 0.5, so a long fade can be spread over several blocks.
std::expected<void, AudioError> crossfade_window_into(BlockBuf& dest, const BlockView& outgoing,
                                                      const BlockView& incoming, FadeShape shape, std::size_t start,
                                                      float p0, float p1, std::size_t length) {
  if (outgoing.channels != incoming.channels)
    return std::unexpected(AudioError(WrongChannelCount{outgoing.channels, incoming.channels}));
  if (dest.channels() != outgoing.channels)
    return std::unexpected(AudioError(WrongChannelCount{dest.channels(), outgoing.channels}));
  // Reports the shorter source: for a destination of 512 with sources of 512 and 256 the error
  // names 256.
  if (dest.frames() != outgoing.frames || dest.frames() != incoming.frames)
    return std::unexpected(AudioError(WrongLength{dest.frames(), std::min(outgoing.frames, incoming.frames)}));
  const std::size_t end = saturating_end(start, length);
  if (end > dest.frames()) return std::unexpected(AudioError(WrongLength{end, dest.frames()}));
  const float len = static_cast<float>(length);
  for (std::size_t c = 0; c < dest.channels(); ++c) {
    float* d = dest.plane_ptr(c) + start;
    const float* o = outgoing.plane_ptr(c) + start;
    const float* n = incoming.plane_ptr(c) + start;
    for (std::size_t i = 0; i < length; ++i) {
      // Clamping keeps positions outside the fade at its ends, so neither weight turns negative.
      const float p = te_time::numeric::clamp_crossing(ramp(i, len, p0, p1), 0.0f, 1.0f);
      if (shape == FadeShape::Linear) {
        d[i] += p * n[i] + (1.0f - p) * o[i];
      } else {
        // Scales the position to a quarter turn. Halfway, both weights are about 0.707 and their
        // squares add to 1, which holds the power of unrelated signals steady; the linear shape
        // gives 0.5 and 0.5, which holds the sum of amplitudes.
        const float a = p * 1.5707964f;
        d[i] += std::sin(a) * n[i] + std::cos(a) * o[i];
      }
    }
  }
  return {};
}

}  // namespace te_audio::mix
