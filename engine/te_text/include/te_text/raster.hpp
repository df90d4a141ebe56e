#pragma once
// Glyph rasterising (once per text) and text painting (once per reveal count).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "te_image/generator.hpp"
#include "te_text/fonts.hpp"
#include "te_text/layout.hpp"

namespace te_text::raster {

using te_image::generator::Rgba;

// The coverage of one glyph: one byte per pixel, or four (straight RGBA) for a colour glyph.
struct Patch {
  bool colour = false;
  std::vector<std::uint8_t> data;
  std::uint32_t glyph = 0;  // position in ShapedText::glyphs
  std::int32_t x = 0;       // frame pixel of the top-left corner
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Bounds {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool operator==(const Bounds&) const = default;
};

struct Canvas {
  std::int32_t left = 0, top = 0;
  std::int32_t width = 0, height = 0;  // both above zero
  bool operator==(const Canvas&) const = default;
};

// Canvases above this many pixels are refused: each layer is several bytes per pixel.
inline constexpr std::uint64_t max_canvas_pixels = std::uint64_t{1} << 26;

struct TextImage {
  std::vector<float> pixels;  // premultiplied RGBA, row by row
  std::int32_t left = 0, top = 0;
  std::int32_t width = 0, height = 0;
};

struct Engraved {
  std::vector<Patch> fill;
  std::vector<Patch> outline;
  Rgba colour{}, outline_colour{}, shadow_colour{}, background_colour{};
  std::array<float, 2> shadow_offset{0.0f, 0.0f};
  float outline_width = 0.0f;
  float shadow_blur = 0.0f;
  float background_padding = 0.0f;
  float background_radius = 0.0f;
  std::uint32_t glyph_count = 0;
  Bounds bounds{};
  Canvas canvas{};

  // The first `visible` glyphs painted: background, shadow, outline, fill. None for 0, for a
  // canvas Size refuses or above max_canvas_pixels, or when memory runs out.
  std::optional<TextImage> paint(std::uint32_t visible) const;
};

// None when no glyph leaves ink or the canvas is empty.
std::optional<Engraved> engrave(const layout::ShapedText& text, const fonts::FontCatalogue& catalogue);

// Takes the max of each patch pixel's coverage into a width x height plane whose top-left corner
// is frame pixel (left, top); pixels outside are skipped.
void cover(std::span<float> plane, std::uint32_t width, std::uint32_t height, std::int32_t left, std::int32_t top,
           const Patch& patch);

}  // namespace te_text::raster
