/*
 * Computes the colour of one pixel from its position, the image size and a seed, with no state
 * changed, so pixels can be asked for in whatever order. The pattern held in kind selects the
 * branch, and noise is what remains once the other four are ruled out. Noise hashes the
 * coordinates with the seed; derive chains the same hash to fold four numbers into one seed.
 */
#include "te_image/generator.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "te_types/fingerprint.hpp"

namespace te_image::generator {

namespace {

constexpr std::uint64_t gamma = 0x9E3779B97F4A7C15ull;

// Stops short of the last step, z ^ (z >> 31), which callers apply themselves when they need the
// low bits. That step leaves the top 31 bits unchanged, so z >> 40 may be taken before or after
// it.
constexpr std::uint64_t mix(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ull;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBull;
  return z;
}

constexpr std::array<Rgba, 8> bars = {{
    {0.75f, 0.75f, 0.75f, 1.0f},
    {0.75f, 0.75f, 0.0f, 1.0f},
    {0.0f, 0.75f, 0.75f, 1.0f},
    {0.0f, 0.75f, 0.0f, 1.0f},
    {0.75f, 0.0f, 0.75f, 1.0f},
    {0.75f, 0.0f, 0.0f, 1.0f},
    {0.0f, 0.0f, 0.75f, 1.0f},
    {0.0f, 0.0f, 0.0f, 1.0f},
}};

constexpr float two_pow_m24 = 5.960464477539063e-08f;
constexpr float two_pi = 6.2831855f;

// Maps a 24-bit integer to [-1, 1): 0 gives -1 and 2^23 gives 0. A float holds 24 bits exactly.
float uniform_of(std::uint64_t top24) { return static_cast<float>(top24) * two_pow_m24 * 2.0f - 1.0f; }

}  // namespace

te_types::fingerprint::Fingerprinter& Rgba::fingerprint(te_types::fingerprint::Fingerprinter& fp) const {
  return fp.f64(static_cast<double>(r)).f64(static_cast<double>(g)).f64(static_cast<double>(b)).f64(
      static_cast<double>(a));
}

std::string debug(const Rgba& c) { return fmt::format("Rgba {{ r: {}, g: {}, b: {}, a: {} }}", c.r, c.g, c.b, c.a); }

std::uint64_t GeneratorSeed::derive(std::uint64_t s, std::uint64_t p, std::uint64_t q, std::uint64_t n) {
  std::uint64_t z = mix((s ^ q) + gamma);
  z = mix((p ^ z ^ (z >> 31)) + gamma);
  z = mix((n ^ z ^ (z >> 31)) + gamma);
  return z ^ (z >> 31);
}

Rgba Generator::pixel(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                      std::uint64_t seed) const {
  if (const auto* s = std::get_if<Solid>(&kind)) return s->colour;
  if (const auto* g = std::get_if<Gradient>(&kind)) {
    // A one-pixel side would divide by zero, so it stays at 0. With width 5, x = 2 gives 2/4 = 0.5
    // and the last column gives 1.
    const float tx = width >= 2 ? static_cast<float>(x) / static_cast<float>(width - 1) : 0.0f;
    const float ty = height >= 2 ? static_cast<float>(y) / static_cast<float>(height - 1) : 0.0f;
    float t = 0.0f;
    switch (g->direction) {
      case GradientDirection::Horizontal: t = tx; break;
      case GradientDirection::Vertical: t = ty; break;
      default: t = (tx + ty) * 0.5f; break;
    }
    return {g->from.r + t * (g->to.r - g->from.r), g->from.g + t * (g->to.g - g->from.g),
            g->from.b + t * (g->to.b - g->from.b), g->from.a + t * (g->to.a - g->from.a)};
  }
  if (const auto* c = std::get_if<Checker>(&kind)) {
    const std::uint64_t cell = std::max<std::uint32_t>(c->cell, 1);
    return ((x / cell + y / cell) % 2 == 0) ? c->first : c->second;
  }
  if (std::holds_alternative<Bars>(kind)) {
    const std::uint64_t w = std::max<std::uint32_t>(width, 1);
    // At width 1920 a bar is 240 pixels: x = 239 gives 0, x = 240 gives 1. The cap at 7 keeps an x
    // beyond the width inside the table.
    const std::uint64_t idx = std::min<std::uint64_t>(8ull * x / w, 7);
    return bars[idx];
  }
  const auto& n = std::get<Noise>(kind);
  const std::uint64_t k = ((std::uint64_t{x} << 32) | y) ^ seed;
  const std::uint64_t z = mix(k + gamma);
  const std::uint64_t u = z >> 40;
  const std::uint64_t r = z ^ (z >> 31);
  float nr, ng, nb;
  if (!n.gaussian) {
    nr = uniform_of(u);
    ng = uniform_of(mix((r ^ gamma) + gamma) >> 40);
    nb = uniform_of(mix((r ^ 0xC2B2AE3D27D4EB4Full) + gamma) >> 40);
  } else {
    // The half step keeps u1 above zero, where the logarithm would be infinite.
    const float u1 = (static_cast<float>(u) + 0.5f) * two_pow_m24;
    const float a1 = static_cast<float>(r & 0xFFFFFF) * two_pow_m24;
    const std::uint64_t w = mix((r ^ 0xD1B54A32D192ED03ull) + gamma);
    const float u2 = (static_cast<float>(w >> 40) + 0.5f) * two_pow_m24;
    const float a2 = static_cast<float>((w ^ (w >> 31)) & 0xFFFFFF) * two_pow_m24;
    // Box-Muller radius, capped at 4 so that the later factor 0.25 keeps the sample within [-1,
    // 1]; the smallest u1, 2^-25, would otherwise give about 5.9.
    const float r1 = std::min(std::sqrt(-2.0f * std::log(u1)), 4.0f);
    const float r2 = std::min(std::sqrt(-2.0f * std::log(u2)), 4.0f);
    nr = std::cos(two_pi * a1) * r1 * 0.25f;
    ng = std::sin(two_pi * a1) * r1 * 0.25f;
    nb = std::cos(two_pi * a2) * r2 * 0.25f;
  }
  if (n.mono) {
    ng = nr;
    nb = nr;
  }
  // Nothing is clamped, so channels can leave the 0 to 1 range; alpha gets no noise.
  return {n.base.r + n.amount * nr, n.base.g + n.amount * ng, n.base.b + n.amount * nb, n.base.a};
}

}  // namespace te_image::generator
