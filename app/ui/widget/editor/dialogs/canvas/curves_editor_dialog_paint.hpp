#pragma once
// The colour-curves editor's pictures: the canvas of the active channel (grid, reference
// diagonal, the curve as straight segments through its points) and a channel tab.
#include <cairomm/context.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bloc/editor/effect.hpp"

namespace talvo::ui::editor {

inline constexpr std::uint32_t kCurveBackground = 0xFF1B1B1E;
inline constexpr std::uint32_t kCurveGrid = 0xFF34343A;
inline constexpr std::uint32_t kCurveDiagonal = 0xFF9A9AA3;  // drawn at 40 %
inline constexpr std::uint32_t kCurveTabDark = 0xFF1C1C21;
inline constexpr std::uint32_t kCurveTabBorder = 0xFF3A3A42;
inline constexpr double kCurvePointRadius = 4;

namespace detail {
void paintCurve(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height,
                const std::vector<bloc::editor::CurvePoint>& points, std::uint32_t colour);
}
void paintCurveTab(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, const std::string& label,
                   std::uint32_t colour, bool active);

}  // namespace talvo::ui::editor
