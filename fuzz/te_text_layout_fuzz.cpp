// Random bytes through shape, its render form, engrave and paint. The first bytes choose the
// layout settings; the rest is the text, broken UTF-8 included.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "te_text/fonts.hpp"
#include "te_text/layout.hpp"
#include "te_text/raster.hpp"

namespace {

// The fonts are scanned on the first call only; later runs share the same catalogue.
const te_text::fonts::FontCatalogue& catalogue() {
  static const auto cat = [] {
    std::vector<std::filesystem::path> dirs{"/usr/share/fonts/truetype/dejavu"};
    return te_text::fonts::FontCatalogue::from_dirs(dirs);
  }();
  return *cat;
}

// Maps a byte to -2 up to just under 2: 0 gives -2, 128 gives 0, 192 gives 1.
double signed_unit(std::uint8_t b) { return (static_cast<int>(b) - 128) / 64.0; }

}  // namespace

// Lays out the same spec by both shaping calls, compares their glyphs, then engraves and paints
// the first result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace te_text;
  if (size < 8) return 0;
  layout::TextSpec spec;
  // The weight is a multiple of 100 from 100 to 900: byte 13 gives 100 + 4 * 100 = 500.
  spec.font = fonts::FontIdentity{data[0] & 1 ? "sans-serif" : "DejaVu Serif", static_cast<std::uint16_t>(100 + data[0] % 9 * 100),
                                  data[0] & 2 ? fonts::FontStyle::Italic : fonts::FontStyle::Normal};
  spec.size = data[1] / 1024.0;
  spec.width = data[2] / 128.0;
  spec.align = static_cast<layout::Align>(data[3] % 6);
  // Dividing by 6 first makes the direction independent of the alignment: byte 10 gives alignment
  // 4 and direction 1.
  spec.direction = static_cast<layout::Direction>(data[3] / 6 % 3);
  spec.letter_spacing = signed_unit(data[4]);
  spec.line_height = data[5] / 32.0;
  spec.kerning = data[5] & 1;
  spec.style.outline_width = (data[6] & 15) / 512.0;
  spec.style.outline_colour = {0, 0, 0, 1};
  spec.style.shadow_offset = {signed_unit(data[6]) / 64, signed_unit(data[7]) / 64};
  spec.style.shadow_blur = (data[7] & 7) / 512.0;
  spec.style.shadow_colour = {0, 0, 0, (data[7] & 8) ? 0.5f : 0.0f};
  spec.style.background_colour = {0, 0, 1, (data[7] & 16) ? 1.0f : 0.0f};
  spec.style.background_padding = (data[6] >> 4) / 256.0;
  spec.style.background_radius = (data[4] & 15) / 128.0;
  // The text starts after the eight settings bytes, so an input of exactly eight lays out an empty
  // text.
  spec.text.assign(reinterpret_cast<const char*>(data + 8), size - 8);
  const std::uint32_t w = 160 + data[2] % 64, h = 90 + data[1] % 32;
  auto shaped = layout::shape(spec, w, h, catalogue());
  auto render = layout::shape_for_render(spec, w, h, catalogue());
  if (!shaped || !render) return 0;
  // Both calls got the same spec and size, so differing glyphs are a failure.
  if (shaped->glyphs != render->glyphs) __builtin_trap();
  if (auto engraved = raster::engrave(*shaped, catalogue())) {
    (void)engraved->paint(engraved->glyph_count);
    (void)engraved->paint(1 + data[5] % 4);
  }
  return 0;
}
