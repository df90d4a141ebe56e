#pragma once
// Shared check of the planar input that the analysis builders take.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>

#include "te_audio/error.hpp"

namespace te_audio::detail {

// One plane per expected channel, all of one length; gives that length.
inline std::expected<std::size_t, error::AudioError> plane_length(std::span<const std::span<const float>> planes,
                                                                   std::uint16_t channels) {
  const auto got = static_cast<std::uint16_t>(std::min<std::size_t>(planes.size(), 65535));
  if (got != channels || planes.size() != channels)
    return std::unexpected(error::AudioError(error::WrongChannelCount{channels, got}));
  const std::size_t len = planes.empty() ? 0 : planes[0].size();
  for (const auto& p : planes)
    if (p.size() != len) return std::unexpected(error::AudioError(error::WrongLength{len, p.size()}));
  return len;
}

}  // namespace te_audio::detail
