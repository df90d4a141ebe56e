/*
 * Translates speaker positions to and from their names and packs sets of them into a bit mask. One
 * table serves the name lookups, the word search and the text of a layout, with the enum value
 * acting as both table index and bit number.
 */
#include "te_types/channels.hpp"

#include <array>
#include <ostream>

#include "te_types/messages.hpp"

namespace te_types::channels {

namespace {
struct Names {
  std::string_view abbreviation;
  std::string_view word;
  std::string_view debug;
};
// Rows must stay in the enum's order, because they are found by position and not by a key.
constexpr std::array<Names, position_count> names = {{
    {"FL", "front-left", "FrontLeft"},
    {"FR", "front-right", "FrontRight"},
    {"FC", "front-centre", "FrontCentre"},
    {"LFE", "lfe", "Lfe"},
    {"BL", "back-left", "BackLeft"},
    {"BR", "back-right", "BackRight"},
    {"SL", "side-left", "SideLeft"},
    {"SR", "side-right", "SideRight"},
}};
// The modulo keeps an out-of-range enum value inside the table by wrapping it.
const Names& of(ChannelPosition p) noexcept { return names[static_cast<std::size_t>(p) % position_count]; }
}  // namespace

std::string_view abbreviation(ChannelPosition position) noexcept { return of(position).abbreviation; }
std::string_view document_word(ChannelPosition position) noexcept { return of(position).word; }
std::string_view debug_name(ChannelPosition position) noexcept { return of(position).debug; }

// The match is exact and case-sensitive; an unknown word gives nullopt.
std::optional<ChannelPosition> from_document_word(std::string_view word) noexcept {
  for (std::size_t i = 0; i < position_count; ++i) {
    if (names[i].word == word) {
      return static_cast<ChannelPosition>(i);
    }
  }
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, ChannelPosition position) { return out << debug_name(position); }

std::string_view message(ChannelLayoutError) noexcept { return messages::empty_channel_layout; }
std::ostream& operator<<(std::ostream& out, ChannelLayoutError error) { return out << message(error); }

// Input order is lost and duplicates merge: FrontRight, FrontLeft, FrontRight gives 2 | 1 = 3, a
// layout of two channels.
std::expected<ChannelLayout, ChannelLayoutError> ChannelLayout::from_positions(std::span<const ChannelPosition> positions) noexcept {
  if (positions.empty()) {
    return std::unexpected(ChannelLayoutError{});
  }
  std::uint16_t mask = 0;
  for (ChannelPosition p : positions) {
    mask = static_cast<std::uint16_t>(mask | (1U << (static_cast<unsigned>(p) % position_count)));
  }
  return ChannelLayout(mask);
}

std::string to_string(ChannelLayout layout) {
  std::string out;
  // Walking the bits upwards makes the text independent of how the layout was built.
  for (std::size_t i = 0; i < position_count; ++i) {
    if (layout.mask() & (1U << i)) {
      if (!out.empty()) {
        out += '+';
      }
      out += names[i].abbreviation;
    }
  }
  return out;
}

std::string debug(ChannelLayout layout) { return "ChannelLayout(" + std::to_string(layout.mask()) + ")"; }

std::ostream& operator<<(std::ostream& out, ChannelLayout layout) { return out << debug(layout); }

}  // namespace te_types::channels
