#pragma once
// The rotating gradient outline around the search bar.
#include <cairomm/context.h>

#include <array>
#include <cstdint>

namespace talvo::ui::widget::editor::feature_search {

inline constexpr std::array<std::uint32_t, 7> kBorderColours{0xFF16225C, 0xFF2E47A0, 0xFF5B8CFF, 0xFFA8C8FF,
                                                             0xFF5B8CFF, 0xFF2E47A0, 0xFF16225C};
inline constexpr double kBorderStroke = 1.6;
inline constexpr double kBorderGlowStroke = 4.6;
inline constexpr double kBorderInset = 0.8;
inline constexpr int kBorderSegments = 64;

// The sweep gradient's colour at `angle` (radians, clockwise from the right-hand side, as on screen)
// when the gradient is turned by spin × 2π.
std::uint32_t borderColourAt(double angle, double spin);

// Strokes the outline of a width × height child, shrunk by 0.8 px, with the turned sweep gradient.
// Cairo has no sweep gradient, so the outline is cut into 64 wedges round its centre, each stroked in
// its own colour; a glow above 0 first lays two wider, faint strokes under it.
void paintGradientBorder(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double spin,
                         double radius, double glow, double strokeWidth = kBorderStroke);

}  // namespace talvo::ui::widget::editor::feature_search
