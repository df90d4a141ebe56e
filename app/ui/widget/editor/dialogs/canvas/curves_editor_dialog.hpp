#pragma once
// The colour-curves editor: the four tone curves of one colour-curves effect, shaped point by
// point. It touches no holder: it completes with the edited map, and the caller stores it.
#include <optional>

#include "pyrane/core/task.hpp"
#include "ui/widget/editor/dialogs/canvas/curves_editor_dialog_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

struct CurvesEditorDialog {
    // The map on Apply (empty when every channel is the identity); none on Cancel or dismissal.
    static pyrane::core::Task<std::optional<CurveMap>> show(support::EditorContext& context, CurveMap curves);
};

}  // namespace talvo::ui::editor
