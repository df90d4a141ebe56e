#pragma once
// Blend modes: how a layer's colour combines with the colour below it.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace te_image::blend {

// A one-byte mode value that still reads like an enumeration: BlendMode::Screen, switch (mode).
class BlendMode {
 public:
  enum Value : std::uint8_t {
    Normal = 0,
    Add = 1,
    Multiply = 2,
    Screen = 3,
    Overlay = 4,
    Darken = 5,
    Lighten = 6,
    Dodge = 7,
    Burn = 8,
    HardLight = 9,
    SoftLight = 10,
    Difference = 11,
    Exclusion = 12,
  };
  static constexpr std::size_t count = 13;

  constexpr BlendMode() = default;
  constexpr BlendMode(Value v) : value_(v) {}  // NOLINT: implicit by design
  constexpr operator Value() const { return value_; }
  constexpr std::uint8_t code() const { return value_; }

  // Exact, case-sensitive key match; any other text gives none.
  static std::optional<BlendMode> from_key(std::string_view key);
  static std::optional<BlendMode> from_code(std::uint32_t code);
  // The document key ("hard_light").
  std::string_view key() const;
  // The variant name ("HardLight").
  std::string_view name() const;

  // The mode's function of one straight colour channel: B the backdrop, S the source.
  float apply(float backdrop, float source) const;

 private:
  Value value_ = Normal;
};

inline constexpr std::array<std::string_view, BlendMode::count> keys = {
    "normal", "add",  "multiply",   "screen",    "overlay",    "darken",   "lighten",
    "dodge",  "burn", "hard_light", "soft_light", "difference", "exclusion"};

struct Pixel {
  float r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Pixel&) const = default;
};

// Source over backdrop with a separable blend function; both premultiplied, result premultiplied.
Pixel blend(BlendMode mode, Pixel source, Pixel backdrop);

}  // namespace te_image::blend
