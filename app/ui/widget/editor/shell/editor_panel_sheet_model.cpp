#include "ui/widget/editor/shell/editor_panel_sheet_model.hpp"

#include <algorithm>
#include <cmath>

namespace talvo::ui::widget::editor {

double panelSheetHeight(double fraction, double windowHeight, double topInset) {
    // The upper bound is clamped first, so it never falls below the lower one.
    double room = windowHeight - topInset - kSheetTopClearance;
    double upper = std::isnan(room) ? kSheetMinHeight : std::clamp(room, kSheetMinHeight, kSheetMaxHeight);
    double wanted = fraction * windowHeight;
    if (std::isnan(wanted)) return kSheetMinHeight;
    return std::clamp(wanted, kSheetMinHeight, upper);
}

}  // namespace talvo::ui::widget::editor
