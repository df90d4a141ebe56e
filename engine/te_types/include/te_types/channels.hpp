#pragma once
// Speaker positions and channel layouts of audio.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace te_types::channels {

// The order is the bit number in a layout and the display order.
enum class ChannelPosition : std::uint8_t {
  FrontLeft, FrontRight, FrontCentre, Lfe, BackLeft, BackRight, SideLeft, SideRight
};
inline constexpr std::size_t position_count = 8;

std::string_view abbreviation(ChannelPosition position) noexcept;  // "FL", "LFE", ...
std::string_view document_word(ChannelPosition position) noexcept;  // "front-left", ...
std::optional<ChannelPosition> from_document_word(std::string_view word) noexcept;
std::string_view debug_name(ChannelPosition position) noexcept;  // "FrontLeft", ...
std::ostream& operator<<(std::ostream& out, ChannelPosition position);

struct ChannelLayoutError {
  friend constexpr bool operator==(ChannelLayoutError, ChannelLayoutError) noexcept = default;
};
std::string_view message(ChannelLayoutError error) noexcept;
std::ostream& operator<<(std::ostream& out, ChannelLayoutError error);

class ChannelLayout {
 public:
  static std::expected<ChannelLayout, ChannelLayoutError> from_positions(std::span<const ChannelPosition> positions) noexcept;
  static std::expected<ChannelLayout, ChannelLayoutError> from_positions(std::initializer_list<ChannelPosition> positions) noexcept {
    return from_positions(std::span<const ChannelPosition>(positions.begin(), positions.size()));
  }
  // For the engine's fixed layouts (mono, stereo, 5.1); bits above 7 are dropped.
  static constexpr ChannelLayout from_mask(std::uint16_t mask) noexcept { return ChannelLayout(mask & 0xFF); }

  constexpr std::uint16_t mask() const noexcept { return mask_; }
  constexpr bool contains(ChannelPosition p) const noexcept { return (mask_ >> static_cast<unsigned>(p)) & 1U; }
  constexpr std::size_t channel_count() const noexcept { return static_cast<std::size_t>(__builtin_popcount(mask_)); }

  friend constexpr bool operator==(ChannelLayout, ChannelLayout) noexcept = default;

 private:
  constexpr explicit ChannelLayout(std::uint16_t mask) noexcept : mask_(mask) {}
  std::uint16_t mask_ = 0;
};

std::string to_string(ChannelLayout layout);  // "FL+FR"; empty for an empty mask
std::string debug(ChannelLayout layout);      // "ChannelLayout(3)"
std::ostream& operator<<(std::ostream& out, ChannelLayout layout);

}  // namespace te_types::channels
