#pragma once
// The keyboard shortcuts the Help menu lists: a fixed English text, not the key handling itself
// (the editor knows more keys than the list shows).
#include <span>
#include <string_view>

namespace talvo::ui::editor {

struct ShortcutRow {
    std::string_view keys;
    std::string_view description;
};

std::span<const ShortcutRow> shortcutRows();

}  // namespace talvo::ui::editor
