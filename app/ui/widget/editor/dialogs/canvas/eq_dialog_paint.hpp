#pragma once
// The EQ curve editor's picture: the log-frequency and gain grids, the combined response of the
// three bands and their handles.
#include <cairomm/context.h>

#include <optional>

#include "ui/widget/editor/dialogs/canvas/eq_dialog_model.hpp"

namespace talvo::ui::editor {

inline constexpr std::uint32_t kEqLowColour = 0xFF5A8DB8;
inline constexpr std::uint32_t kEqMidColour = 0xFF5B8CFF;
inline constexpr std::uint32_t kEqHighColour = 0xFFE0726E;
inline constexpr std::uint32_t kEqCurveBackground = 0xFF1B1B1E;
inline constexpr std::uint32_t kEqStrongGrid = 0xFF46464E;
inline constexpr std::uint32_t kEqFaintGrid = 0xFF2C2C32;
inline constexpr std::uint32_t kEqCurveColour = 0xFFDCDCE0;
inline constexpr std::uint32_t kEqHandleCentre = 0xFF141418;
inline constexpr double kEqCurveSamples = 120;

// A label of the frequency grid: "100", "1k", "10k".
std::string eqFreqLabel(double hz);

namespace detail {
void paintEqCurve(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, const EqValues& values,
                  std::optional<bloc::editor::EqBand> dragged);
}

}  // namespace talvo::ui::editor
