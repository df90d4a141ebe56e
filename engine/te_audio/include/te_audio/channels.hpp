#pragma once
// Mixing matrices between channel layouts.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include <te_types/channels.hpp>

#include "te_audio/block.hpp"
#include "te_audio/error.hpp"

namespace te_audio::channels {

using te_audio::error::AudioError;
using te_types::channels::ChannelLayout;

// Single-precision value nearest to 1/sqrt(2).
inline constexpr float downmix_gain = 0.70710677f;

struct ChannelMatrix {
  ChannelLayout from;
  ChannelLayout to;
  // Row-major: gain of input plane j into output plane i at i * channels(from) + j.
  std::vector<float> rows;

  // The default up- and down-mix between two layouts.
  ChannelMatrix(ChannelLayout from, ChannelLayout to);
  ChannelMatrix(ChannelLayout from, ChannelLayout to, std::vector<float> rows)
      : from(from), to(to), rows(std::move(rows)) {}

  // Routing from a source's declared positions: one byte per input plane, the position index
  // it feeds or 255 for none.
  static std::expected<ChannelMatrix, AudioError> mapping(ChannelLayout from, std::span<const std::uint8_t> positions,
                                                          ChannelLayout to);

  bool is_identity() const;

  std::expected<void, AudioError> apply_into(const te_audio::block::BlockView& input,
                                             te_audio::block::BlockBuf& output) const;
};

}  // namespace te_audio::channels
