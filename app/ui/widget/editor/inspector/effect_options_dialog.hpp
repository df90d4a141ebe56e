#pragma once
// The effect options dialog: one editor row per parameter of one effect of one clip, following the
// timeline and the playhead while it is open. Free of toolkit headers.
#include <cstdint>
#include <string>

#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// Completes when the dialog closes: by its close button, a click beside it, or by itself once its
// effect is gone.
pyrane::core::Task<> showEffectOptionsDialog(support::EditorContext& context, std::string clipId, std::int64_t index);

}  // namespace talvo::ui::editor
