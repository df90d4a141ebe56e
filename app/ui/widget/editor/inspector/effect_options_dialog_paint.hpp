#pragma once
// Painters of the effect options dialog: the value bar, the keyframe diamond, the colour swatch and
// the palette's swatches.
#include <cairomm/context.h>

#include <cstdint>

namespace talvo::ui::editor {

// A 5-px bar across the row, centred; its left `fill` share in the accent colour.
void paintValueBar(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double fill);
// Filled when a key is there; blue when enabled and keyed, grey when enabled, dark when disabled.
void paintKeyDiamond(const Cairo::RefPtr<Cairo::Context>& cr, double size, bool keyed, bool enabled);
// The row's swatch with 3 px corners: a grey border when enabled, dark when not.
void paintColourSwatch(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, std::uint32_t argb,
                       bool enabled);
// A palette swatch with 4 px corners: the current colour's with a 2 px accent border.
void paintPaletteSwatch(const Cairo::RefPtr<Cairo::Context>& cr, double size, std::uint32_t argb, bool current);

}  // namespace talvo::ui::editor
