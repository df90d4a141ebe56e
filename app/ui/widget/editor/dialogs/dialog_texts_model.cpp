#include "ui/widget/editor/dialogs/dialog_texts_model.hpp"

#include <fmt/format.h>

#include <cmath>

namespace talvo::ui::editor {

std::string wholeDbText(double db) { return fmt::format("{} dB", static_cast<long long>(std::llround(db))); }

}  // namespace talvo::ui::editor
