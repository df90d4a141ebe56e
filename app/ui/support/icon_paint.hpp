#pragma once
// Icons are glyphs of the icon font, drawn through Pango like text.
#include <cairomm/context.h>

#include <cstdint>
#include <string>

namespace talvo::ui::support {

inline constexpr const char* iconFontFamily = "Material Design Icons";

// Named glyphs of the icon font.
namespace icons {
inline constexpr char32_t alert = 0xF026;
inline constexpr char32_t alertCircle = 0xF028;
inline constexpr char32_t check = 0xF12C;
inline constexpr char32_t chevronDown = 0xF140;
inline constexpr char32_t close = 0xF156;
inline constexpr char32_t contentSave = 0xF193;
inline constexpr char32_t trash = 0xF1C0;
inline constexpr char32_t file = 0xF214;
inline constexpr char32_t folder = 0xF24B;
inline constexpr char32_t helpCircle = 0xF2D7;
inline constexpr char32_t information = 0xF2FC;
inline constexpr char32_t magnify = 0xF349;
inline constexpr char32_t pause = 0xF3E4;
inline constexpr char32_t play = 0xF40A;
inline constexpr char32_t plus = 0xF415;
inline constexpr char32_t redo = 0xF44E;
inline constexpr char32_t undo = 0xF54C;
inline constexpr char32_t windowMaximize = 0xF5AF;
inline constexpr char32_t windowMinimize = 0xF5B0;
inline constexpr char32_t windowRestore = 0xF5B2;
// The feature catalogue's glyphs.
inline constexpr char32_t audio = 0xF66A;
inline constexpr char32_t bookmark = 0xF0C0;
inline constexpr char32_t chartBar = 0xF128;
inline constexpr char32_t cog = 0xF493;
inline constexpr char32_t contentCopy = 0xF18F;
inline constexpr char32_t contentCut = 0xF190;
inline constexpr char32_t contentPaste = 0xF192;
inline constexpr char32_t film = 0xF381;
inline constexpr char32_t filmstrip = 0xF230;
inline constexpr char32_t folderMultiple = 0xF256;
inline constexpr char32_t keyboard = 0xF30C;
inline constexpr char32_t layers = 0xF328;
inline constexpr char32_t magnifyMinus = 0xF34A;
inline constexpr char32_t magnifyPlus = 0xF34B;
inline constexpr char32_t media = 0xF2F9;
inline constexpr char32_t music = 0xF387;
inline constexpr char32_t note = 0xF39A;
inline constexpr char32_t rocket = 0xF463;
inline constexpr char32_t textLines = 0xF262;
inline constexpr char32_t title = 0xF5F4;
inline constexpr char32_t tune = 0xF62E;
inline constexpr char32_t wand = 0xF068;
inline constexpr char32_t keyboardReturn = 0xF311;
inline constexpr char32_t star = 0xF4CE;
inline constexpr char32_t volumeOff = 0xF581;
}  // namespace icons

// The glyph as UTF-8 text.
std::string iconText(char32_t glyph);

// Draws `glyph` `size` px tall, centred in the square of side `size` at (x, y), in `argb`.
void paintIcon(const Cairo::RefPtr<Cairo::Context>& cr, char32_t glyph, double size, std::uint32_t argb, double x,
               double y);

// The family Pango actually draws `glyph` with (the icon font when it is installed).
std::string iconFontInUse(char32_t glyph, double size);

}  // namespace talvo::ui::support
