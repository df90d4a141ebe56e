#pragma once
// The ramp curve editor's picture: the speed grid on its log axis, the ramp as straight segments
// from edge to edge, and its points.
#include <cairomm/context.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ui/widget/editor/dialogs/canvas/speed_ramp_dialog_model.hpp"

namespace talvo::ui::editor {

inline constexpr std::uint32_t kRampBackground = 0xFF1B1B1E;
inline constexpr std::uint32_t kRampGrid = 0xFF2C2C32;
inline constexpr std::uint32_t kRampUnityGrid = 0xFF5F5F68;
inline constexpr std::uint32_t kRampCurve = 0xFF5B8CFF;
inline constexpr std::uint32_t kRampPointCentre = 0xFF141418;

// A grid line's label: "0.25×", "1×".
std::string rampSpeedLabel(double speed);

namespace detail {
void paintRampCurve(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, const RampPoints& points,
                    std::optional<std::size_t> dragged);
}

}  // namespace talvo::ui::editor
