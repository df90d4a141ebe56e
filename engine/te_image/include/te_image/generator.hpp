#pragma once
// Colour values and pictures made by formula: flat colours, gradients, checkers, bars, noise.
#include <cstdint>
#include <string>
#include <variant>

#include "te_types/anim.hpp"
#include "te_types/fingerprint.hpp"

namespace te_image::generator {

// Four 32-bit floats, never clamped here.
struct Rgba {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;

  bool operator==(const Rgba&) const = default;

  // Appends red, green, blue, alpha as four f64 fields, each widened from f32.
  te_types::fingerprint::Fingerprinter& fingerprint(te_types::fingerprint::Fingerprinter& fp) const;
};

inline te_types::fingerprint::Fingerprinter& fingerprint(const Rgba& c, te_types::fingerprint::Fingerprinter& fp) {
  return c.fingerprint(fp);
}

// "Rgba { r: 1, g: 0, b: 0, a: 1 }"
std::string debug(const Rgba& c);

struct GeneratorSeed {
  std::uint64_t value = 0;
  // Mixes the high word q first, then p, then n.
  static std::uint64_t derive(std::uint64_t seed, std::uint64_t p, std::uint64_t q, std::uint64_t n);
};

enum class GradientDirection : std::uint8_t { Horizontal = 0, Vertical = 1, Diagonal = 2 };

struct Solid {
  Rgba colour;
};
struct Gradient {
  GradientDirection direction = GradientDirection::Horizontal;
  Rgba from;
  Rgba to;
};
struct Checker {
  std::uint32_t cell = 0;  // 0 counts as 1
  Rgba first;
  Rgba second;
};
struct Bars {};
struct Noise {
  bool gaussian = false;
  bool mono = false;
  float amount = 0.0f;
  Rgba base;
};

struct Generator {
  std::variant<Solid, Gradient, Checker, Bars, Noise> kind;

  std::uint8_t tag() const { return static_cast<std::uint8_t>(kind.index()); }

  // Pure function of its arguments: any pixel on any thread, same colour every time.
  Rgba pixel(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
             std::uint64_t seed) const;
};

}  // namespace te_image::generator

// Keyframed colours interpolate per component in 32-bit floats and fingerprint as four f64.
template <>
struct te_types::anim::ValueKind<te_image::generator::Rgba> {
  static te_image::generator::Rgba interpolate(const te_image::generator::Rgba& l, const te_image::generator::Rgba& r,
                                               double eased) noexcept {
    const float e = static_cast<float>(eased);
    return {l.r + (r.r - l.r) * e, l.g + (r.g - l.g) * e, l.b + (r.b - l.b) * e, l.a + (r.a - l.a) * e};
  }
  static void fingerprint(const te_image::generator::Rgba& v, te_types::fingerprint::Fingerprinter& fp) noexcept {
    v.fingerprint(fp);
  }
};
