#pragma once
// Painters of the effect stack: the card frame, the add and presets tiles, and the glyphs the
// cards, tiles and the options dialog use.
#include <cairomm/context.h>

#include <cstdint>

namespace talvo::ui::editor {

namespace fx_glyphs {
inline constexpr char32_t plus = 0xF415;
inline constexpr char32_t wand = 0xF068;
inline constexpr char32_t tune = 0xF62E;
inline constexpr char32_t eye = 0xF208;
inline constexpr char32_t eyeOff = 0xF209;
inline constexpr char32_t close = 0xF156;
inline constexpr char32_t chevronLeft = 0xF141;
inline constexpr char32_t chevronRight = 0xF142;
inline constexpr char32_t timeline = 0xF66E;
inline constexpr char32_t chart = 0xF12A;
inline constexpr char32_t bookmark = 0xF0C0;
inline constexpr char32_t layers = 0xF328;
inline constexpr char32_t list = 0xF279;
inline constexpr char32_t trash = 0xF1C0;
inline constexpr char32_t check = 0xF12C;
inline constexpr char32_t folder = 0xF24B;
inline constexpr char32_t play = 0xF40A;
}  // namespace fx_glyphs

inline constexpr std::uint32_t kFxAccent = 0xFF5B8CFF;
inline constexpr std::uint32_t kFxBlue = 0xFF5A8DB8;
inline constexpr std::uint32_t kFxRed = 0xFFE0726E;
inline constexpr std::uint32_t kFxCardFill = 0xFF202026;

// The card's rounded frame: the accent at half opacity when the effect is on, dark grey when off.
void paintEffectCardFrame(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, bool on);

// A tile of the row: a large glyph over a small one, centred, on the card fill.
void paintStackTile(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, char32_t big,
                    std::uint32_t bigColour, char32_t small, bool hovered);

}  // namespace talvo::ui::editor
