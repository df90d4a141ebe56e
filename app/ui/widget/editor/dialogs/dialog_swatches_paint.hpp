#pragma once
// The small colour and toggle controls the title and subtitle dialogs share: a row of colour
// swatches with a ring on the chosen one, and the square style toggle.
#include <cairomm/context.h>
#include <pango/pango.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvo::ui::editor {

inline constexpr double kSwatchSide = 22;
inline constexpr double kSwatchGap = 6;
inline constexpr double kStyleToggleSide = 26;

// The swatch under x, or none between and beside them.
std::optional<std::size_t> swatchAt(double x, double y, std::size_t count);
// Circles left to right from (0, 0); the one equal to `selected` exactly has a thicker accent ring.
void paintSwatches(const Cairo::RefPtr<Cairo::Context>& cr, const std::vector<std::uint32_t>& colours,
                   std::optional<std::uint32_t> selected);

// Symbols drawn in place of a toggle's label, 15 px.
enum class ToggleSymbol { none, box, alignBottom, alignTop, alignCenter };

struct StyleToggleLook {
    std::string label;    // drawn at 13 px
    bool active = false;  // accent glyph, border and light fill; else grey glyph and border
    bool bold = false;
    bool italic = false;
    ToggleSymbol symbol = ToggleSymbol::none;  // replaces the label
};
// A layout of plain text (never markup) in `family` (set as a family name, never parsed) or the
// default face; the caller unrefs it.
PangoLayout* familyLayout(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text,
                          const std::optional<std::string>& family, double px, bool bold = false, bool italic = false);

// A check mark `size` px square at (x, y).
void paintCheckMark(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double size, std::uint32_t argb);
void paintStyleToggle(const Cairo::RefPtr<Cairo::Context>& cr, const StyleToggleLook& look);

}  // namespace talvo::ui::editor
