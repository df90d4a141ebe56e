#pragma once
// Why a transition node was not built, and the texts the node factory shows for it.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <te_fx/kernel.hpp>

namespace te_transitions::refused {

using te_fx::kernel::VersionRefused;

// The region has no length (or, for sound, does not convert to samples).
struct EmptyRegion {
  bool operator==(const EmptyRegion&) const = default;
};

// A luma map whose size is not the frame's.
struct MapSize {
  std::uint32_t map_width = 0, map_height = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const MapSize&) const = default;
};

using TransitionRefused = std::variant<VersionRefused, EmptyRegion, MapSize>;

// "przejście `{id}` w wersji {given}, a ten build ma {supported}", "przejście o zerowej długości",
// "mapa luminancji o rozmiarze innym niż kadr".
std::string text(const TransitionRefused& refused, std::string_view id);

}  // namespace te_transitions::refused
