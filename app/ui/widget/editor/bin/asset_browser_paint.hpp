#pragma once
// Painters of the media bin: item tiles, the add tiles, the empty hint, the header, the desktop
// drop overlay and the chip a dragged tile shows. Every text is drawn as plain text.
#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/widget/editor/bin/asset_browser_model.hpp"

namespace talvo::ui::editor {

using BinCr = Cairo::RefPtr<Cairo::Context>;

namespace bin_glyphs {
inline constexpr char32_t filmstrip = 0xF230;
inline constexpr char32_t note = 0xF39A;
inline constexpr char32_t plus = 0xF415;
inline constexpr char32_t title = 0xF5F4;
inline constexpr char32_t star = 0xF4CE;
}  // namespace bin_glyphs

inline constexpr std::uint32_t kBinAccent = 0xFF5B8CFF;
inline constexpr std::uint32_t kNoteIconColour = 0xFF78909C;  // blue-grey
inline constexpr std::uint32_t kStarColour = 0xFFFFB300;      // amber
inline constexpr std::uint32_t kTileBox = 0xFF26262C;

struct TileLook {
    std::string name;  // as shown
    std::string duration;
    bool isVideo = true;
    bool selected = false;
    std::vector<std::int32_t> tags;
    std::int32_t rating = 0;
    // The decoded thumbnail; null shows the fallback icon.
    Cairo::RefPtr<Cairo::ImageSurface> thumbnail;
    double opacity = 1;  // 0.4 while the tile is dragged
};

void paintItemTile(const BinCr& cr, const BinRect& r, const TileLook& look);
// A dashed add tile: the glyph above its label.
void paintAddTile(const BinCr& cr, const BinRect& r, char32_t glyph, const std::string& label);
void paintBinHint(const BinCr& cr, const BinRect& r, const std::string& text);
// The panel's surface, under the header's title and tools and beside the grid.
void paintBinHeaderBackground(const BinCr& cr, double width, double height);
// The hover overlay of a desktop drag: accent wash and border, the hint in a dark box.
void paintDropOverlay(const BinCr& cr, double width, double height, const std::string& text);
// The drag picture: icon and name on a dark chip with an accent border.
struct ChipSize {
    int width = 0, height = 0;
};
ChipSize dragChipSize(const std::string& name);
void paintDragChip(const BinCr& cr, bool isVideo, const std::string& name);

}  // namespace talvo::ui::editor
