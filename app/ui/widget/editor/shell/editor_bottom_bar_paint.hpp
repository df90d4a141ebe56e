#pragma once
// Painters of the navigation bar: the sliding indicator and the delivery icon's gradient.
#include <cairomm/context.h>

#include <cstdint>
#include <string>

namespace talvo::ui::widget::editor {

inline constexpr std::uint32_t kNavIndicatorBox = 0xFF202228;
inline constexpr double kNavIndicatorLine = 2;
inline constexpr std::uint32_t kDeliverGradientFrom = 0xFFFF8A2A;  // orange, top left
inline constexpr std::uint32_t kDeliverGradientTo = 0xFF1E2C78;    // dark blue, bottom right

// The indicator: a dark box `width` × `height` at `opacity` with a 2-px top line in `lineColour`.
void paintNavIndicator(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double opacity,
                       std::uint32_t lineColour);

// The 2-px hover line across the top of an item.
void paintNavHoverLine(const Cairo::RefPtr<Cairo::Context>& cr, double width, std::uint32_t accent, double alpha);

// A glyph of `family` at `px`, centred in a box, filled with the diagonal orange-to-dark-blue gradient
// through the glyph's own outline.
void paintGradientGlyph(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& family, const std::string& glyph,
                        double px, double boxWidth, double boxHeight);

}  // namespace talvo::ui::widget::editor
