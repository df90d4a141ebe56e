#pragma once
// The title editor: one title's text, font, size, colours, outline, shadow, gradient, alignment,
// position and extra objects over a live preview in which the text can be dragged.
#include <optional>

#include "bloc/editor/timeline/title_spec.hpp"
#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

class TitleEditorDialog {
public:
    // The edited title on Apply; none on Cancel or Escape. A press beside the dialog leaves it open.
    static pyrane::core::Task<std::optional<bloc::editor::timeline::TitleSpec>> show(
        support::EditorContext& context, bloc::editor::timeline::TitleSpec spec);
};

}  // namespace talvo::ui::editor
