#pragma once
// One row of the font list: the family's name in its own face (or the default face), with a
// highlighted background and a check mark on the current family.
#include <cairomm/context.h>

#include <optional>
#include <string>

namespace talvo::ui::editor {

struct FontRowLook {
    std::string text;                 // the family, or the default entry's label
    std::optional<std::string> face;  // the family once checked and usable
    bool current = false;
    bool hovered = false;
};

// Draws the row at (0, y), `width` wide and one row high.
void paintFontRow(const Cairo::RefPtr<Cairo::Context>& cr, const FontRowLook& row, double y, double width);

}  // namespace talvo::ui::editor
