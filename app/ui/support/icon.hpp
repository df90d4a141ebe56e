#pragma once
// An icon-font glyph as a widget.
#include <cstdint>

#include "ui/support/icon_paint.hpp"

namespace Gtk {
class Label;
}

namespace talvo::ui::support {

// A Gtk::manage'd label showing `glyph` at `size` px in `argb`.
Gtk::Label* makeIcon(char32_t glyph, int size, std::uint32_t argb);
// Shows `glyph` at `size` px in `argb` on an existing label.
void setIcon(Gtk::Label& label, char32_t glyph, int size, std::uint32_t argb);

}  // namespace talvo::ui::support
