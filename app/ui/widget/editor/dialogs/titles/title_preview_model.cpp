#include "ui/widget/editor/dialogs/titles/title_preview_model.hpp"

#include <algorithm>

#include "ui/widget/editor/dialogs/titles/title_editor_dialog_model.hpp"

namespace talvo::ui::editor {

TitleOffset dragTitleText(TitleOffset offset, double dx, double dy, double scale) {
    if (!(scale > 0)) return offset;
    // The snap acts on the stored value after every event, so a slow drag away from the centre
    // stays there and a fast one (12 units in one event) leaves it.
    return {snapTitleOffset(std::clamp(offset.x + dx / scale, -kTitleFrameWidth / 2, kTitleFrameWidth / 2)),
            snapTitleOffset(std::clamp(offset.y + dy / scale, -kTitleFrameHeight / 2, kTitleFrameHeight / 2))};
}

}  // namespace talvo::ui::editor
