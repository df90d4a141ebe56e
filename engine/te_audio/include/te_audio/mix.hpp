#pragma once
// Summing, gain ramps and crossfades over windows of planar blocks. Nothing here allocates.
#include <cstddef>
#include <cstdint>
#include <expected>

#include "te_audio/block.hpp"
#include "te_audio/error.hpp"

namespace te_audio::mix {

using te_audio::block::BlockBuf;
using te_audio::block::BlockView;
using te_audio::error::AudioError;

enum class FadeShape : std::uint8_t { Linear = 0, EqualPower = 1 };

// Gain at a window's first frame and the gain its end reaches.
struct GainRamp {
  float g0;
  float g1;
  bool operator==(const GainRamp&) const = default;
};

std::expected<void, AudioError> sum_window_into(BlockBuf& dest, const BlockView& source, std::size_t start,
                                                std::size_t length, float g0, float g1);
std::expected<void, AudioError> sum_into(BlockBuf& dest, const BlockView& source, float g0, float g1);
std::expected<void, AudioError> apply_gain_window(BlockBuf& block, std::size_t start, std::size_t length, float g0,
                                                  float g1);
std::expected<void, AudioError> crossfade_window_into(BlockBuf& dest, const BlockView& outgoing,
                                                      const BlockView& incoming, FadeShape shape, std::size_t start,
                                                      float p0, float p1, std::size_t length);

}  // namespace te_audio::mix
