#pragma once
// The mixer's pictures: a strip's header line, the vertical fader, the M and S buttons and the
// automation chips.
#include <cairomm/context.h>

#include <cstdint>
#include <string>

namespace talvo::ui::editor {

inline constexpr double kStripHeaderHeight = 14;
// The label at the left (cut with an ellipsis) in its colour, the read-out at the right in a
// small monospace font.
void paintStripHeader(const Cairo::RefPtr<Cairo::Context>& cr, double width, const std::string& label,
                      std::uint32_t labelColour, const std::string& readout);
// An 8 px groove centred in the area and as tall as it, filled from the bottom to `fill` (0..1).
void paintVerticalFader(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double fill,
                        std::uint32_t colour);
// Filled in its colour with a white letter while active, dark grey with a grey letter otherwise.
void paintMiniButton(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, const std::string& letter,
                     bool active, std::uint32_t colour);
// Outlined, with bold 8 px text clipped to the box; its colour while active, greys otherwise.
void paintAutoChip(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, const std::string& text,
                   bool active, std::uint32_t colour);

}  // namespace talvo::ui::editor
