/*
 * Turns a bar width into the trailing items' cap: 1000 gives 1000 - 16 - 268 = 716, and 284 or
 * less gives 0.
 */
#include "ui/widget/editor/shell/editor_toolbar_bar_model.hpp"

#include <algorithm>

namespace talvo::ui::widget::editor {

double toolbarTrailingWidth(double barWidth) {
    return std::max(0.0, barWidth - 2 * kToolbarMargin - kToolbarTrailingReserve);
}

}  // namespace talvo::ui::widget::editor
