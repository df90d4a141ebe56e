#pragma once
// Text layout: resolves the font, shapes, wraps, aligns and places a text for one frame size.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "te_image/generator.hpp"
#include "te_text/error.hpp"
#include "te_text/fonts.hpp"

namespace te_text::layout {

using te_image::generator::Rgba;

inline constexpr std::size_t max_text_bytes = 8192;

enum class Align : std::uint8_t { Left, Centre, Right, Start, End, Justify };
enum class Direction : std::uint8_t { Auto, Ltr, Rtl };

std::optional<Align> align_from_word(std::string_view word) noexcept;          // "left", "centre", ...
std::optional<Direction> direction_from_word(std::string_view word) noexcept;  // "auto", "ltr", "rtl"

// Lengths are fractions of the frame: widths of the frame width, heights of the frame height.
struct TextStyle {
  double outline_width = 0.0;  // of the frame height
  Rgba outline_colour{};
  std::array<double, 2> shadow_offset{0.0, 0.0};  // of the frame width, both axes
  double shadow_blur = 0.0;                       // of the frame width
  Rgba shadow_colour{};
  Rgba background_colour{};
  double background_padding = 0.0;  // of the frame height
  double background_radius = 0.0;   // of the frame height
  bool operator==(const TextStyle&) const = default;
};

struct TextSpec {
  std::string text;
  fonts::FontIdentity font;
  double size = 0.05;                        // of the frame height
  double width = 1.0;                        // wrap width, of the frame width
  Rgba colour{1.0f, 1.0f, 1.0f, 1.0f};       // fill
  std::array<double, 2> position{0.0, 0.0};  // anchor offset from the frame centre, in frame widths
  std::array<double, 2> anchor{0.5, 0.5};    // of the block's own size
  Align align = Align::Centre;
  Direction direction = Direction::Auto;
  double line_height = 1.2;     // times the font size
  double letter_spacing = 0.0;  // times the font size
  TextStyle style{};
  bool kerning = true;

  // size, width, both shadow offsets, outline width, shadow blur, padding and radius times factor.
  TextSpec scaled(double factor) const;
  bool operator==(const TextSpec&) const = default;
};

// A face of the catalogue's database, by its position there.
using FaceKey = std::uint32_t;

// What the rasteriser needs to draw one glyph again.
struct GlyphId {
  FaceKey face = 0;
  std::uint32_t index = 0;  // glyph index in the face
  float size = 0.0f;        // pixels per em
  std::uint16_t weight = 400;
  std::uint8_t flags = 0;
  std::uint8_t bin_x = 0;  // quarter-pixel steps, 0..3
  std::uint8_t bin_y = 0;
  bool operator==(const GlyphId&) const = default;
};

struct PositionedGlyph {
  GlyphId id;
  std::int32_t x = 0;  // whole frame pixels; y is the baseline, growing downward
  std::int32_t y = 0;
  bool operator==(const PositionedGlyph&) const = default;
};

struct ShapedText {
  std::vector<PositionedGlyph> glyphs;        // line by line, visual order within a line
  std::vector<fonts::FaceDescription> faces;  // distinct faces in order of first use
  Rgba colour{}, outline_colour{}, shadow_colour{}, background_colour{};
  std::array<float, 2> shadow_offset{0.0f, 0.0f};  // pixels
  float outline_width = 0.0f;                      // pixels, never negative
  float shadow_blur = 0.0f;
  float background_padding = 0.0f;
  float background_radius = 0.0f;
  float block_width = 0.0f;
  float block_height = 0.0f;
  std::array<float, 2> origin{0.0f, 0.0f};  // block's top-left corner, frame pixels
  std::uint32_t lines = 0;
  bool rtl = false;  // the first line runs right to left
};

// Lays the TextSpec out for a width x height frame (both at least 1).
std::expected<ShapedText, error::TextError> shape(const TextSpec& spec, std::uint32_t width, std::uint32_t height,
                                                  const fonts::FontCatalogue& catalogue);

// The same glyphs for callers that keep no face list (per-frame layouts of the generators): the
// font is resolved and its file must open, but nothing is digested and `faces` stays empty.
std::expected<ShapedText, error::TextError> shape_for_render(const TextSpec& spec, std::uint32_t width,
                                                             std::uint32_t height,
                                                             const fonts::FontCatalogue& catalogue);

}  // namespace te_text::layout
