#pragma once
// The few facts about channel layouts the audio code needs, in one place.
#include <bit>
#include <cstdint>

#include <te_types/channels.hpp>

namespace te_audio::detail {

inline std::uint16_t mask_of(const te_types::channels::ChannelLayout& l) { return l.mask(); }
inline te_types::channels::ChannelLayout layout_of(std::uint16_t mask) {
  return te_types::channels::ChannelLayout::from_mask(mask);
}
inline std::uint16_t count_of(std::uint16_t mask) { return static_cast<std::uint16_t>(std::popcount(mask)); }
inline std::uint16_t count_of(const te_types::channels::ChannelLayout& l) { return count_of(mask_of(l)); }
// Plane index of position bit p within mask (bits below p that are set).
inline std::size_t plane_of(std::uint16_t mask, unsigned p) {
  return static_cast<std::size_t>(std::popcount(static_cast<std::uint16_t>(mask & ((1u << p) - 1u))));
}

}  // namespace te_audio::detail
